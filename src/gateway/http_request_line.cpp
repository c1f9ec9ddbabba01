/*
 * Recognises HTTP request lines among mail commands by a leading method word or, before login, a
 * Host header.
 */
#include "gateway/http_request_line.h"

#include "util/ascii.h"

#include <array>

namespace quillex {

std::optional<std::string_view> httpRequestWord(std::string_view line, bool loggedIn)
{
    // Request lines name their method in capitals; the header name's case is free.
    static constexpr std::array<std::string_view, 6> methods = {"GET", "POST",    "HEAD",
                                                                "PUT", "CONNECT", "OPTIONS"};
    // A method counts only in capitals and followed by a space, so "GETX /" and "get /" are not
    // matched.
    for (const auto method : methods)
        if (line.size() > method.size() && line.substr(0, method.size()) == method &&
            line[method.size()] == ' ')
            return method;
    constexpr std::string_view host = "Host:";
    if (!loggedIn && line.size() >= host.size() && equalsIgnoreAsciiCase(line.substr(0, host.size()), host))
        return host;
    return std::nullopt;
}

} // namespace quillex
