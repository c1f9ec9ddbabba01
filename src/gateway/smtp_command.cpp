/*
 * Splits SMTP command lines and their arguments into parts, without any connection state.
 * parseSmtpCommand() finds the verb and the trimmed argument; the engine then hands that argument
 * to parseSmtpPath() or parseBdatArguments(). Blanks are spaces and tabs only, and all keyword
 * matching ignores ASCII case.
 */
#include "gateway/smtp_command.h"

#include "util/ascii.h"

#include <array>
#include <charconv>
#include <utility>

namespace quillex {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view skipBlanks(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    return text;
}

} // namespace

SmtpCommand parseSmtpCommand(std::string_view line)
{
    static constexpr std::array<std::pair<std::string_view, SmtpVerb>, 12> verbs = {{
        {"HELO", SmtpVerb::Helo},
        {"EHLO", SmtpVerb::Ehlo},
        {"AUTH", SmtpVerb::Auth},
        {"MAIL", SmtpVerb::Mail},
        {"RCPT", SmtpVerb::Rcpt},
        {"DATA", SmtpVerb::Data},
        {"BDAT", SmtpVerb::Bdat},
        {"RSET", SmtpVerb::Rset},
        {"NOOP", SmtpVerb::Noop},
        {"QUIT", SmtpVerb::Quit},
        {"STARTTLS", SmtpVerb::StartTls},
        {"VRFY", SmtpVerb::Vrfy},
    }};
    SmtpCommand command;
    std::size_t end = 0;
    while (end < line.size() && !isBlank(line[end]))
        ++end;
    // Example: "mail FROM:<a@b>" followed by trailing blanks gives word "mail", argument
    // "FROM:<a@b>" and verb Mail. An empty line gives an empty word and stays Unknown.
    command.word = std::string(line.substr(0, end));
    std::string_view rest = skipBlanks(line.substr(end));
    while (!rest.empty() && isBlank(rest.back()))
        rest.remove_suffix(1);
    command.argument = std::string(rest);
    // A word matching no entry leaves the verb Unknown.
    for (const auto& [word, verb] : verbs)
        if (equalsIgnoreAsciiCase(command.word, word))
            command.verb = verb;
    return command;
}

std::optional<std::string> parseSmtpPath(std::string_view argument, std::string_view prefix)
{
    if (!startsWithIgnoreAsciiCase(argument, prefix))
        return std::nullopt;
    std::string_view path = skipBlanks(argument.substr(prefix.size()));
    if (path.empty())
        return std::nullopt;
    if (path.front() == '<') {
        const auto close = path.find('>');
        if (close == std::string_view::npos)
            return std::nullopt;
        // Anything after the closing bracket, such as SIZE=, is ignored. "<>" yields an empty
        // string, not nothing.
        std::string_view address = path.substr(1, close - 1);
        // A source route "@a,@b:user@host" names the mailbox after the colon.
        if (!address.empty() && address.front() == '@') {
            const auto colon = address.find(':');
            if (colon == std::string_view::npos)
                return std::nullopt;
            // Example: "<@x,@y:u@h>" yields "u@h"; a route with no colon is refused.
            address.remove_prefix(colon + 1);
        }
        return std::string(address);
    }
    // Some programs leave out the brackets: the address runs to the first blank.
    std::size_t end = 0;
    while (end < path.size() && !isBlank(path[end]))
        ++end;
    return std::string(path.substr(0, end));
}

std::optional<BdatArguments> parseBdatArguments(std::string_view argument)
{
    BdatArguments result;
    std::size_t end = 0;
    while (end < argument.size() && !isBlank(argument[end]))
        ++end;
    const auto [ptr, ec] = std::from_chars(argument.data(), argument.data() + end, result.size);
    // Refuses an empty size, a sign or other non-digit, trailing characters as in "12x", and a
    // value too large for 64 bits.
    if (end == 0 || ec != std::errc() || ptr != argument.data() + end)
        return std::nullopt;
    const std::string_view rest = skipBlanks(argument.substr(end));
    if (rest.empty())
        return result;
    // Only LAST may follow the size: "100 LAST" sets last, while "100 MORE" is refused.
    if (equalsIgnoreAsciiCase(rest, "LAST")) {
        result.last = true;
        return result;
    }
    return std::nullopt;
}

} // namespace quillex
