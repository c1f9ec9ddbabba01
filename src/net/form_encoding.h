#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillex {

// The bytes of a value the program wrote itself (settings, dialogs): the
// Windows-1252 form when every character has one, otherwise the UTF-8 as it is.
// Scripts on the web space were written for the code page, so it comes first.
std::string programTextBytes(std::string_view utf8);

// One form value in the encoding the script expects: a space becomes "+",
// letters, digits and harmless punctuation stay, everything else becomes %XX.
// Works on bytes, so every value 0-255 survives.
std::string formEncode(std::string_view bytes);
void appendFormEncoded(std::string& out, std::string_view bytes);

// An application/x-www-form-urlencoded body. Fields keep the order in which
// they were first added; adding an empty value removes the field, because the
// script treats a missing field and an empty one alike and empty pairs only
// confuse older scripts.
class UrlEncodedForm {
public:
    static constexpr std::string_view contentType = "application/x-www-form-urlencoded";

    // A value from the program's own text (UTF-8), see programTextBytes().
    void addText(std::string_view name, std::string_view utf8);
    // A value relayed from a mail program: bytes, sent exactly as they are.
    void addBytes(std::string_view name, std::string_view bytes);

    bool empty() const { return m_pairs.empty(); }
    // The body as pieces to be sent one after another ("NAME=value", "&", ...),
    // so a large message is not copied once more into one string.
    std::vector<std::string_view> pieces() const;
    std::string body() const;

private:
    struct Pair {
        std::string name;
        std::string encoded; // "NAME=" followed by the encoded value
    };
    std::vector<Pair> m_pairs;
};

} // namespace quillex
