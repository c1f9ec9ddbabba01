/*
 * ASCII-only case folding and strict hex and decimal parsing; each parser gives nullopt rather
 * than a partial value when any character is out of place.
 */
#include "util/ascii.h"

#include <charconv>

namespace quillex {
namespace {

char upperOf(char c)
{
    // Only a-z is shifted; bytes of 0x80 and above fall outside that range whatever the signedness
    // of char, and pass through.
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c;
}

} // namespace

std::string toUpperAscii(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = upperOf(c);
    return out;
}

std::string toLowerAscii(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 0x20);
    return out;
}

bool equalsIgnoreAsciiCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upperOf(a[i]) != upperOf(b[i]))
            return false;
    return true;
}

bool startsWithIgnoreAsciiCase(std::string_view s, std::string_view prefix)
{
    return s.size() >= prefix.size() && equalsIgnoreAsciiCase(s.substr(0, prefix.size()), prefix);
}

int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<std::uint64_t> parseHexNumber(std::string_view s, std::size_t maxDigits)
{
    // The 16-digit cap keeps the shift from losing bits, since 16 nibbles fill exactly 64 bits.
    if (s.empty() || s.size() > maxDigits || s.size() > 16)
        return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        const int d = hexDigitValue(c);
        if (d < 0)
            return std::nullopt;
        // Each digit enters as the low nibble, so "1F" gives 0x1 and then 0x1F, which is 31.
        v = (v << 4) | static_cast<std::uint64_t>(d);
    }
    return v;
}

std::optional<std::uint64_t> parseUnsigned(std::string_view s, std::uint64_t max)
{
    // Requiring more than two characters means a bare "0x" is read as decimal: from_chars stops
    // after the 0, p is not end, and the result is nothing.
    const bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    const char* begin = s.data() + (hex ? 2 : 0);
    const char* end = s.data() + s.size();
    // from_chars takes no sign for an unsigned target, so "0x-1" fails too.
    std::uint64_t v = 0;
    const auto [p, ec] = std::from_chars(begin, end, v, hex ? 16 : 10);
    // Values beyond 64 bits already fail inside from_chars with result_out_of_range; smaller ones
    // above max fail here.
    if (ec != std::errc() || p != end || v > max)
        return std::nullopt;
    return v;
}

std::optional<Bytes> parseHexBytes(std::string_view s)
{
    // An empty string passes this check and gives empty bytes.
    if (s.size() % 2)
        return std::nullopt;
    Bytes out;
    out.reserve(s.size() / 2);
    for (std::size_t i = 0; i < s.size(); i += 2) {
        const int hi = hexDigitValue(s[i]);
        const int lo = hexDigitValue(s[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
    }
    return out;
}

} // namespace quillex
