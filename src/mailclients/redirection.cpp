#include "mailclients/redirection.h"

#include "util/ascii.h"

namespace quillex {

bool isLocalServer(std::string_view server)
{
    return equalsIgnoreAsciiCase(server, kLocalServer);
}

std::string redirectedUser(std::string_view user, std::string_view server)
{
    std::string result(user);
    result += '@';
    result += server;
    return result;
}

std::optional<UserAndServer> splitRedirectedUser(std::string_view stored)
{
    const auto at = stored.rfind('@');
    if (at == std::string_view::npos)
        return std::nullopt;
    return UserAndServer{std::string(stored.substr(0, at)), std::string(stored.substr(at + 1))};
}

} // namespace quillex
