#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillex {

enum class SmtpVerb { Helo, Ehlo, Auth, Mail, Rcpt, Data, Bdat, Rset, Noop, Quit, StartTls, Vrfy, Unknown };

// One command line: the verb, the command word as written, and the text after
// the word and the blanks that follow it.
struct SmtpCommand {
    SmtpVerb verb = SmtpVerb::Unknown;
    std::string word;
    std::string argument;
};

SmtpCommand parseSmtpCommand(std::string_view line);

// The address of "FROM:<a@b> params" (prefix "FROM:") or "TO:<a@b>" (prefix
// "TO:"), without the angle brackets; "<>" gives an empty address. Nothing
// when the argument does not have that form.
std::optional<std::string> parseSmtpPath(std::string_view argument, std::string_view prefix);

// "BDAT <size> [LAST]".
struct BdatArguments {
    std::uint64_t size = 0;
    bool last = false;
};
std::optional<BdatArguments> parseBdatArguments(std::string_view argument);

} // namespace quillex
