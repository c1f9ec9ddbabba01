#pragma once

#include <optional>
#include <string_view>

namespace quillex {

// Whether a command line sent to a mail server is part of an HTTP request: a
// web page can make the browser send one to a local port, with mail commands
// in its body. Returns the word that gave it away ("POST", "Host:"), or
// nothing. A Host header line counts only before the login: a mail program
// never sends one, and after a login nothing unauthenticated is possible.
std::optional<std::string_view> httpRequestWord(std::string_view line, bool loggedIn);

} // namespace quillex
