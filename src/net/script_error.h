#pragma once

#include <stdexcept>

namespace quillex {

// A failed request: a transport failure, or on the gateway path a script answer
// beginning with "-ERR ". The message is meant for the user (or the mail
// program) and travels unchanged.
class ScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace quillex
