#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace quillex {

enum class Pop3Verb {
    User,
    Pass,
    Stat,
    List,
    Uidl,
    Top,
    Retr,
    Dele,
    Rset,
    Quit,
    Noop,
    Capa,
    Apop,
    Stls,
    Unknown
};

// One command line as the mail program sent it: the verb, the command word
// as written, and everything after the word and the one space that follows it.
struct Pop3Command {
    Pop3Verb verb = Pop3Verb::Unknown;
    std::string word;
    std::string argument;
};

Pop3Command parsePop3Command(std::string_view line);

// A message number or line count: optional sign and decimal digits, within
// 32 bits. Otherwise the text of the conversion error, which the mail program
// sees after "-ERR ".
std::variant<std::int32_t, std::string> parsePop3Integer(std::string_view text);

// The argument's first word, or empty.
std::string_view firstWord(std::string_view argument);

} // namespace quillex
