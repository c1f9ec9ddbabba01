#pragma once

#include <stdexcept>

namespace quillex {

// A failure on the gateway path: a script answer beginning with "-ERR ", or a
// transport failure. The message travels unchanged to the mail program.
class ScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace quillex
