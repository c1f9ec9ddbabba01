#pragma once

#include <optional>
#include <stop_token>
#include <string>

namespace quillex {

struct Credentials {
    std::string userName;
    std::string password;
};

// Asks the user for the user name and password of a web space that answered
// 401. Called on a connection thread; an implementation with a UI runs the
// dialog on the UI thread and blocks only the caller. Nothing means Cancel.
//
// cancel is requested when the request is aborted (a server stopping): the
// caller must not be kept waiting then, so a question not yet on screen is
// dropped and the answer is Cancel.
class CredentialsPrompt {
public:
    virtual ~CredentialsPrompt() = default;
    virtual std::optional<Credentials> ask(const std::string& url, std::stop_token cancel) = 0;
};

// The answer of a program without windows: always Cancel.
class CancellingPrompt final : public CredentialsPrompt {
public:
    std::optional<Credentials> ask(const std::string&, std::stop_token) override { return std::nullopt; }
};

} // namespace quillex
