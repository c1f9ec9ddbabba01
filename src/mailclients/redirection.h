#pragma once

#include <optional>
#include <string>
#include <string_view>

// The redirected form of an account, shared by every store: the incoming (and
// where handled the outgoing) server is "localhost" and the real server rides
// in the user name as user@server. Nothing else records what was changed.
namespace quillex {

inline constexpr std::string_view kLocalServer = "localhost";

// "localhost" in any letter case: the test every store uses to tell a
// redirected account.
bool isLocalServer(std::string_view server);

// user + "@" + server: the user name the local servers expect.
std::string redirectedUser(std::string_view user, std::string_view server);

struct UserAndServer {
    std::string user;   // before the last "@"
    std::string server; // after it
};

// Splits a redirected user name at its last "@", so a user name with an "@"
// of its own comes back whole. Without any "@" there is nothing to give back
// (the account was set to "localhost" by hand, not by install): nullopt, and
// the caller leaves the account alone.
std::optional<UserAndServer> splitRedirectedUser(std::string_view stored);

} // namespace quillex
