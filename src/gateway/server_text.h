#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quillex {

// Removes leading and trailing blanks and control characters (bytes up to
// 0x20), in place.
void trimControlsInPlace(std::string& text);
std::string trimControls(std::string_view text);

// An error text as one reply line: line ends at its end are dropped and any
// inside become blanks, so a script answer that ends in a line break cannot
// leave an extra line that the mail program would take for its next reply.
std::string oneLine(std::string_view text);

// The message shown when a local server cannot listen; protocol is "POP3"
// or "SMTP", error what went wrong.
std::string startFailureText(const std::string& protocol, const std::string& error);

// The log line of a TLS handshake that failed: peer, local port and reason.
std::string tlsFailureText(const std::string& peer, std::uint16_t port, const std::string& reason);

} // namespace quillex
