/*
 * Extracts the subject and the To, Cc and Bcc recipients from a message's header. parseMailHeader
 * unfolds the header into fields, decodes the first Subject with decodeHeaderText and runs each
 * recipient field through parseAddressList. Encoded words are base64- or Q-decoded, then converted
 * to UTF-8 by charsetToUtf8, which falls back to iconv for charsets it does not handle itself.
 */
#include "gateway/mail_header.h"

#include "gateway/base64.h"
#include "gateway/server_text.h"
#include "platform/codepage.h"
#include "util/ascii.h"
#include "util/utf8.h"

#include <iconv.h>

#include <cctype>
#include <cerrno>
#include <memory>
#include <optional>

namespace quillex {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Strips blanks, CR and LF from both ends; used on field names, values and address parts.
std::string_view trimBlanks(std::string_view text)
{
    while (!text.empty() && (isBlank(text.front()) || text.front() == '\r' || text.front() == '\n'))
        text.remove_prefix(1);
    while (!text.empty() && (isBlank(text.back()) || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// Converts text in the named charset to UTF-8, or nothing when the charset is unknown.
std::optional<std::string> charsetToUtf8(const std::string& charset, std::string_view bytes)
{
    // Names are compared in lower case for the built-in conversions, but iconv gets the charset as
    // written.
    const std::string name = toLowerAscii(charset);
    if (name == "utf-8" || name == "utf8" || name == "us-ascii")
        return bytesToUtf8(bytes);
    // ISO-8859-1 and Latin-1 names go through the same conversion as Windows-1252.
    if (name == "iso-8859-1" || name == "windows-1252" || name == "cp1252" || name == "latin1")
        return cp1252ToUtf8(bytes);
    const iconv_t cd = iconv_open("UTF-8", charset.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    std::unique_ptr<void, int (*)(iconv_t)> guard(cd, iconv_close);
    std::string in(bytes);
    // Four output bytes per input byte plus 16; running out of room (E2BIG) makes the whole
    // conversion give nothing instead of growing the buffer.
    std::string out(in.size() * 4 + 16, '\0');
    char* inPtr = in.data();
    std::size_t inLeft = in.size();
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    while (inLeft > 0) {
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1))
            break;
        // EILSEQ (invalid sequence) and EINVAL (sequence cut off at the end) each skip one byte
        // and go on; any other error ends with nothing.
        if (errno != EILSEQ && errno != EINVAL)
            return std::nullopt;
        // An unconvertible byte becomes the replacement character.
        ++inPtr, --inLeft;
        if (outLeft < 3)
            return std::nullopt;
        for (const char c : std::string_view("\xEF\xBF\xBD"))
            *outPtr++ = c, --outLeft;
    }
    out.resize(out.size() - outLeft);
    return out;
}

// Q encoding: '_' is a space and "=XY" with two hex digits is that byte; an '=' without two hex
// digits after it is kept as it is, so this never fails.
std::optional<std::string> decodeQ(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '_') {
            out.push_back(' ');
        } else if (text[i] == '=' && i + 2 < text.size() &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            // Only the two checked digits are parsed in base 16: "=3D" gives byte 61, which is
            // '='.
            out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// Decodes "=?charset?enc?text?=" starting at pos; on success sets end past it.
// The encoded text holds neither "?" nor blanks, so the word ends at the first
// "?" after its start. Looking no further than that keeps the decoding of a
// whole header linear: a search for a closing "?=" from every "=?" of a value
// that never closes one would read the rest of the value each time.
std::optional<std::string> decodeEncodedWord(std::string_view value, std::size_t pos, std::size_t& end)
{
    if (value.substr(pos, 2) != "=?")
        return std::nullopt;
    const auto q1 = value.find('?', pos + 2);
    // The encoding is one character between two '?': q1+1 holds it and q1+2 must be '?'.
    if (q1 == std::string_view::npos || q1 + 2 >= value.size() || value[q1 + 2] != '?')
        return std::nullopt;
    const std::size_t textStart = q1 + 3;
    std::size_t close = textStart;
    // Stops at the first '?' or blank; stopping on a blank means the word is not closed, so it is
    // rejected below.
    while (close < value.size() && value[close] != '?' && !isBlank(value[close]))
        ++close;
    if (close + 1 >= value.size() || value[close] != '?' || value[close + 1] != '=')
        return std::nullopt;
    std::string charset(value.substr(pos + 2, q1 - pos - 2));
    // RFC 2231 language suffix: "utf-8*de".
    charset = charset.substr(0, charset.find('*'));
    const char encoding = static_cast<char>(std::toupper(static_cast<unsigned char>(value[q1 + 1])));
    const std::string_view text = value.substr(textStart, close - textStart);
    std::optional<std::string> bytes;
    if (encoding == 'B') {
        std::string padded(text);
        // Missing padding is added, so "QQ" becomes "QQ=="; a length of 1 mod 4 still fails in
        // base64Decode, because '=' at the second place is refused.
        while (padded.size() % 4 != 0)
            padded.push_back('=');
        bytes = base64Decode(padded);
    } else if (encoding == 'Q') {
        bytes = decodeQ(text);
    }
    // An encoding letter other than B or Q, or undecodable text, rejects the word.
    if (!bytes)
        return std::nullopt;
    auto decoded = charsetToUtf8(charset, *bytes);
    // end moves past the closing "?=" only on success; otherwise the caller treats the "=?" as
    // plain text.
    if (decoded)
        end = close + 2;
    return decoded;
}

} // namespace

// Copies plain stretches through bytesToUtf8 and replaces each valid encoded word with its decoded
// text; a "=?" that does not decode stays in the plain stretch and the scan moves on one byte.
std::string decodeHeaderText(std::string_view value)
{
    std::string out;
    std::size_t pos = 0;
    std::size_t plainStart = 0;
    bool lastWasEncoded = false;
    while (pos < value.size()) {
        std::size_t end = 0;
        if (value[pos] == '=' && value.substr(pos, 2) == "=?") {
            if (auto decoded = decodeEncodedWord(value, pos, end)) {
                std::string_view between = value.substr(plainStart, pos - plainStart);
                // Blanks between two encoded words are not part of the text.
                if (!(lastWasEncoded && trimBlanks(between).empty()))
                    out += bytesToUtf8(between);
                out += *decoded;
                // The next plain stretch starts right after the closing "?=".
                pos = plainStart = end;
                lastWasEncoded = true;
                continue;
            }
        }
        ++pos;
    }
    out += bytesToUtf8(value.substr(plainStart));
    return out;
}

std::vector<std::string> parseAddressList(std::string_view value)
{
    std::vector<std::string> result;
    std::string current;   // the element so far, comments left out
    std::string bracketed; // what stood in <...>
    bool haveBracketed = false;
    bool inQuote = false, inBracket = false;
    int commentDepth = 0;
    // An element that leaves no text adds nothing, so "a@x, ," gives one address.
    const auto finish = [&] {
        std::string address = haveBracketed ? bracketed : std::string(trimBlanks(current));
        if (!haveBracketed) {
            // A bare address has no blanks; "Name address" without brackets
            // keeps the last word.
            const auto blank = address.find_last_of(" \t");
            if (blank != std::string::npos)
                address = address.substr(blank + 1);
        }
        address = std::string(trimBlanks(address));
        if (!address.empty())
            result.push_back(toLowerAscii(address));
        current.clear();
        bracketed.clear();
        haveBracketed = false;
    };
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (commentDepth > 0) {
            // A backslash skips the next character, so an escaped parenthesis leaves the nesting
            // unchanged.
            if (c == '\\')
                ++i;
            else if (c == '(')
                ++commentDepth;
            else if (c == ')')
                --commentDepth;
            continue;
        }
        if (inQuote) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inQuote = false;
            continue; // a display name is never an address
        }
        if (inBracket) {
            if (c == '>')
                inBracket = false;
            else
                bracketed.push_back(c);
            continue;
        }
        switch (c) {
        case '"':
            inQuote = true;
            // The quoted text is replaced by one blank, so words on either side stay apart.
            current.push_back(' ');
            break;
        case '(':
            commentDepth = 1;
            current.push_back(' ');
            break;
        case '<':
            inBracket = true;
            haveBracketed = true;
            bracketed.clear();
            break;
        case ':': // "group:" starts a group; what came before is its name
            current.clear();
            break;
        case ',':
        case ';':
            finish();
            break;
        default:
            current.push_back(c);
        }
    }
    finish();
    return result;
}

MailHeaderInfo parseMailHeader(std::string_view message)
{
    MailHeaderInfo info;
    // Without an empty line, the whole message is taken as header.
    std::size_t headerEnd = message.find("\r\n\r\n");
    if (headerEnd == std::string_view::npos)
        headerEnd = message.size();
    const std::string_view header = message.substr(0, headerEnd);

    // Unfold into (name, value) fields.
    std::vector<std::pair<std::string_view, std::string>> fields;
    std::size_t pos = 0;
    while (pos < header.size()) {
        std::size_t eol = header.find('\n', pos);
        if (eol == std::string_view::npos)
            eol = header.size();
        std::string_view line = header.substr(pos, eol - pos);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        pos = eol + 1;
        // A line starting with a blank continues the previous field, appended with its leading
        // blank; one before any field is dropped.
        if (!line.empty() && isBlank(line.front())) {
            if (!fields.empty())
                fields.back().second.append(line);
            continue;
        }
        const auto colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        fields.emplace_back(trimBlanks(line.substr(0, colon)), std::string(line.substr(colon + 1)));
    }

    bool haveSubject = false;
    for (const auto& [name, value] : fields) {
        // Only the first Subject counts; names match in any ASCII case.
        if (equalsIgnoreAsciiCase(name, "Subject") && !haveSubject) {
            haveSubject = true;
            info.rawSubject = std::string(trimBlanks(value));
            info.decodedSubject = decodeHeaderText(info.rawSubject);
        } else if (equalsIgnoreAsciiCase(name, "To") || equalsIgnoreAsciiCase(name, "Cc") ||
                   equalsIgnoreAsciiCase(name, "Bcc")) {
            // Several To, Cc or Bcc fields append to the same list in header order, duplicates
            // kept.
            auto& list = equalsIgnoreAsciiCase(name, "To")   ? info.to
                         : equalsIgnoreAsciiCase(name, "Cc") ? info.cc
                                                             : info.bcc;
            for (auto& address : parseAddressList(value))
                list.push_back(std::move(address));
        }
    }
    return info;
}

} // namespace quillex
