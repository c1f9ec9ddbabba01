/*
 * Converts between UTF-8 bytes and code point strings: each byte that is not part of a valid
 * sequence becomes 0xDC00 plus the byte and turns back into that same byte on output, so
 * toCodePoints followed by fromCodePoints reproduces the input.
 */
#include "util/utf8.h"

namespace quillex {
namespace {

constexpr char32_t kEscapeBase = 0xDC00;

void append(std::string& out, char32_t cp)
{
    // Only 0xDC80 to 0xDCFF are escapes, because bytes below 0x80 always decode; decodeUtf8At
    // rejects surrogates, so no decoded character falls in this range.
    if (cp >= kEscapeBase + 0x80 && cp <= kEscapeBase + 0xFF)
        out += static_cast<char>(cp - kEscapeBase);
    else
        appendUtf8(out, cp);
}

} // namespace

std::pair<char32_t, std::size_t> decodeUtf8At(std::string_view s, std::size_t pos)
{
    // pos must lie inside s; a returned length of 0 marks an invalid sequence.
    const auto b0 = static_cast<unsigned char>(s[pos]);
    if (b0 < 0x80)
        return {b0, 1};
    std::size_t len = 0;
    char32_t cp = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        cp = b0 & 0x07;
    } else {
        return {0, 0};
    }
    // A sequence cut off by the end of the text is invalid.
    if (s.size() - pos < len)
        return {0, 0};
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(s[pos + i]);
        if ((b & 0xC0) != 0x80)
            return {0, 0};
        // For C3 A9, cp starts as 0x03, then (0x03 << 6) | 0x29 gives 0xE9, with length 2.
        cp = (cp << 6) | (b & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    // Overlong forms fail the minimum for their length: C0 80 decodes to 0, which is below 0x80.
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return {0, 0};
    return {cp, len};
}

void appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::u32string toCodePoints(std::string_view utf8)
{
    std::u32string out;
    // Each byte yields at most one code point, so the byte count bounds the result.
    out.reserve(utf8.size());
    for (std::size_t pos = 0; pos < utf8.size();) {
        const auto [cp, len] = decodeUtf8At(utf8, pos);
        if (len == 0) {
            out += kEscapeBase + static_cast<unsigned char>(utf8[pos]);
            ++pos;
        } else {
            out += cp;
            pos += len;
        }
    }
    return out;
}

std::string fromCodePoints(std::u32string_view codePoints)
{
    std::string out;
    out.reserve(codePoints.size());
    for (const char32_t cp : codePoints)
        append(out, cp);
    return out;
}

bool isValidUtf8(std::string_view bytes)
{
    for (std::size_t pos = 0; pos < bytes.size();) {
        const std::size_t len = decodeUtf8At(bytes, pos).second;
        if (len == 0)
            return false;
        pos += len;
    }
    return true;
}

std::size_t codePointCount(std::string_view utf8)
{
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < utf8.size(); ++count) {
        const std::size_t len = decodeUtf8At(utf8, pos).second;
        // An invalid byte counts as one character, matching the escape toCodePoints makes for it.
        pos += len == 0 ? 1 : len;
    }
    return count;
}

} // namespace quillex
