#pragma once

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

// Bytes that came from a mail program or the script, for a log line: kept
// when they are UTF-8, else read as Windows-1252.
std::string textForLog(std::string_view bytes);

// The message shown when a local server cannot listen; protocol is "POP3"
// or "SMTP", error what went wrong.
std::string startFailureText(const std::string& protocol, const std::string& error);

} // namespace quillex
