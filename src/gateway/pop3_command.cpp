/*
 * Splits one POP3 command line into its verb, the word as written and the rest, and turns number
 * arguments into 32-bit values or into the error text the client is sent.
 */
#include "gateway/pop3_command.h"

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

} // namespace

Pop3Command parsePop3Command(std::string_view line)
{
    static constexpr std::array<std::pair<std::string_view, Pop3Verb>, 14> verbs = {{
        {"USER", Pop3Verb::User},
        {"PASS", Pop3Verb::Pass},
        {"STAT", Pop3Verb::Stat},
        {"LIST", Pop3Verb::List},
        {"UIDL", Pop3Verb::Uidl},
        {"TOP", Pop3Verb::Top},
        {"RETR", Pop3Verb::Retr},
        {"DELE", Pop3Verb::Dele},
        {"RSET", Pop3Verb::Rset},
        {"QUIT", Pop3Verb::Quit},
        {"NOOP", Pop3Verb::Noop},
        {"CAPA", Pop3Verb::Capa},
        {"APOP", Pop3Verb::Apop},
        {"STLS", Pop3Verb::Stls},
    }};
    Pop3Command command;
    std::size_t end = 0;
    while (end < line.size() && !isBlank(line[end]))
        ++end;
    command.word = std::string(line.substr(0, end));
    // The argument starts right after exactly one blank, so "TOP  1 5" keeps a leading space in
    // its argument; callers go through firstWord or trimBlanks.
    if (end < line.size())
        command.argument = std::string(line.substr(end + 1));
    // Matching ignores ASCII case, so "retr" gives Retr; a word that matches no entry stays
    // Unknown, as does the empty word of a line that starts with a blank.
    for (const auto& [word, verb] : verbs)
        if (equalsIgnoreAsciiCase(command.word, word))
            command.verb = verb;
    return command;
}

std::variant<std::int32_t, std::string> parsePop3Integer(std::string_view text)
{
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    // Without a stripped '+' any sign is left to from_chars, which accepts '-' for signed types,
    // so "-3" gives -3; after a '+' a second sign is refused, so "+-3" fails.
    const bool signOk = digits.size() == text.size() || (!digits.empty() && digits.front() != '-');
    std::int32_t value = 0;
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Out-of-range text such as "2147483648" and trailing text such as "12a" both fail here and
    // fall through to the message.
    if (!digits.empty() && signOk && ec == std::errc() && ptr == digits.data() + digits.size())
        return value;
    std::string message = "'";
    message.append(text).append("' is not a valid integer value");
    return message;
}

std::string_view firstWord(std::string_view argument)
{
    std::size_t begin = 0;
    while (begin < argument.size() && isBlank(argument[begin]))
        ++begin;
    std::size_t end = begin;
    while (end < argument.size() && !isBlank(argument[end]))
        ++end;
    return argument.substr(begin, end - begin);
}

} // namespace quillex
