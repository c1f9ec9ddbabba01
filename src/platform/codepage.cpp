/*
 * Converts text between UTF-8, Windows-1252, and UTF-16 code units or little-endian bytes.
 * Windows-1252 differs from Latin-1 only in bytes 0x80 to 0x9F, so one 32-entry table serves both
 * directions: cp1252ToUtf8 indexes it and cp1252Byte searches it. UTF-8 is read one code point at
 * a time through nextCodePoint, which turns each invalid byte into U+FFFD. The UTF-16 byte
 * functions build on the code-unit ones, and decodeTextFile picks a decoder from the byte order
 * mark.
 */
#include "platform/codepage.h"

#include "util/utf8.h"

#include <array>

namespace quillex {
namespace {

// Code points of the bytes 0x80..0x9F; the rest of the code page equals Latin-1.
constexpr std::array<char16_t, 32> kHighTable = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

std::optional<char> cp1252Byte(char32_t cp)
{
    // ASCII and U+00A0 to U+00FF are their own byte; for example, U+00E4 becomes 0xE4. Code points
    // from U+0080 to U+009F get a byte only if the table lists them.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
        return static_cast<char>(cp);
    for (std::size_t i = 0; i < kHighTable.size(); ++i)
        if (kHighTable[i] == cp)
            return static_cast<char>(0x80 + i);
    return std::nullopt;
}

// Decodes one code point at pos and advances; an invalid sequence yields
// U+FFFD, consumes one byte and clears valid.
char32_t nextCodePoint(std::string_view s, std::size_t& pos, bool& valid)
{
    const auto [cp, len] = decodeUtf8At(s, pos);
    if (len == 0) {
        ++pos;
        valid = false;
        return 0xFFFD;
    }
    pos += len;
    return cp;
}

// With lossy, a character without an exact byte becomes "?"; without, the
// whole conversion fails.
std::optional<std::string> toCp1252(std::string_view utf8, bool lossy)
{
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t pos = 0; pos < utf8.size();) {
        bool valid = true;
        const char32_t cp = nextCodePoint(utf8, pos, valid);
        // An invalid sequence never gets a byte, so lossy output holds one "?" for each invalid
        // byte.
        const auto byte = valid ? cp1252Byte(cp) : std::nullopt;
        if (!byte && !lossy)
            return std::nullopt;
        out += byte.value_or('?');
    }
    return out;
}

} // namespace

std::optional<std::string> utf8ToCp1252(std::string_view utf8)
{
    return toCp1252(utf8, false);
}

std::string utf8ToCp1252Lossy(std::string_view utf8)
{
    // The dereference is sound because the lossy conversion never returns nothing.
    return *toCp1252(utf8, true);
}

std::string cp1252ToUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        const char32_t cp = (b >= 0x80 && b < 0xA0) ? kHighTable[b - 0x80] : b;
        appendUtf8(out, cp);
    }
    return out;
}

std::u16string utf8ToUtf16(std::string_view utf8)
{
    std::u16string out;
    out.reserve(utf8.size());
    for (std::size_t pos = 0; pos < utf8.size();) {
        bool valid = true;
        const char32_t cp = nextCodePoint(utf8, pos, valid);
        // For example, U+1F600 is 0xF600 above 0x10000. Its upper ten bits, 0x3D, give 0xD83D, and
        // its lower ten bits, 0x200, give 0xDE00. Invalid input arrives here already as U+FFFD.
        if (cp >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string utf16ToUtf8(std::u16string_view utf16)
{
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char32_t cp = utf16[i];
        // A high surrogate joins only with a low surrogate that directly follows it. Any other
        // surrogate becomes U+FFFD.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        appendUtf8(out, cp);
    }
    return out;
}

Bytes utf16leBytes(std::string_view utf8, bool withNul)
{
    const std::u16string units = utf8ToUtf16(utf8);
    Bytes out;
    out.reserve(units.size() * 2 + 2);
    for (const char16_t u : units) {
        out.push_back(static_cast<std::uint8_t>(u & 0xFF));
        out.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    if (withNul)
        out.insert(out.end(), {0, 0});
    return out;
}

std::u16string utf16leUnits(std::span<const std::uint8_t> bytes)
{
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        units.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
    return units;
}

std::string fromUtf16leBytes(std::span<const std::uint8_t> bytes, bool upToNul)
{
    std::u16string units = utf16leUnits(bytes);
    if (const auto nul = units.find(u'\0'); upToNul && nul != std::u16string::npos)
        units.resize(nul);
    return utf16ToUtf8(units);
}

std::string bytesToUtf8(std::string_view bytes)
{
    return isValidUtf8(bytes) ? std::string(bytes) : cp1252ToUtf8(bytes);
}

std::string decodeTextFile(std::string_view bytes)
{
    // The UTF-16LE mark is checked first; its two bytes are dropped and the rest is decoded as
    // UTF-16LE. A UTF-8 mark is stripped before the validity check, so it never turns into
    // Windows-1252 characters.
    if (bytes.starts_with("\xFF\xFE")) {
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
        return fromUtf16leBytes({data + 2, bytes.size() - 2});
    }
    if (bytes.starts_with("\xEF\xBB\xBF"))
        bytes.remove_prefix(3);
    return bytesToUtf8(bytes);
}

} // namespace quillex
