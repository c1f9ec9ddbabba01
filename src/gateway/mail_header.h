#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillex {

// What the SMTP server needs from the header of an outgoing message.
struct MailHeaderInfo {
    std::string rawSubject;               // as written, folding removed, encoded words left as they are
    std::string decodedSubject;           // UTF-8, for log lines
    std::vector<std::string> to, cc, bcc; // addresses in lower case, in header order
};

// Reads the header block (up to the first empty line) of a message.
MailHeaderInfo parseMailHeader(std::string_view message);

// Decodes the encoded words (B and Q) of a header value into UTF-8; bytes
// outside encoded words that are not UTF-8 are read as Windows-1252.
std::string decodeHeaderText(std::string_view value);

// The addresses of an address-list header value ("A <a@b>, c@d, grp: e@f;"),
// in lower case.
std::vector<std::string> parseAddressList(std::string_view value);

} // namespace quillex
