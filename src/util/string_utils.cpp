#include "util/string_utils.h"

#include "util/utf8.h"

#include <locale.h>

#include <cwctype>

namespace quillex {
namespace {

// The C.UTF-8 locale carries the full simple case mapping of Unicode,
// independent of the user's locale, so matching does not vary with LANG.
locale_t caseMappingLocale()
{
    static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    return loc;
}

char32_t upperCodePoint(char32_t cp)
{
    if (cp < 0x80)
        return (cp >= 'a' && cp <= 'z') ? cp - 0x20 : cp;
    if (const locale_t loc = caseMappingLocale())
        return static_cast<char32_t>(towupper_l(static_cast<wint_t>(cp), loc));
    // Without that locale, at least Latin-1 (ß and ÿ have no single upper form here).
    if (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7)
        return cp - 0x20;
    return cp;
}

std::u32string upperCodePoints(std::u32string s)
{
    for (char32_t& cp : s)
        cp = upperCodePoint(cp);
    return s;
}

} // namespace

std::size_t posIgnoreCase(std::string_view sub, std::string_view s)
{
    if (sub.empty())
        return 0;
    const std::size_t found = upperCodePoints(toCodePoints(s)).find(upperCodePoints(toCodePoints(sub)));
    return found == std::u32string::npos ? 0 : found + 1;
}

std::string replaceString(std::string_view source, std::string_view oldPattern, std::string_view newPattern,
                          ReplaceFlags flags)
{
    if (source.empty() || oldPattern.empty())
        return std::string(source);
    const bool ignoreCase = hasFlag(flags, ReplaceFlags::IgnoreCase);
    const std::u32string text = toCodePoints(source);
    const std::u32string oldText = toCodePoints(oldPattern);
    // Upper-casing maps one code point to one, so positions in the folded
    // copy are positions in the original.
    const std::u32string haystack = ignoreCase ? upperCodePoints(text) : text;
    const std::u32string needle = ignoreCase ? upperCodePoints(oldText) : oldText;

    std::string result;
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t p = haystack.find(needle, from);
        if (p == std::u32string::npos)
            break;
        result += fromCodePoints(std::u32string_view(text).substr(from, p - from));
        result += newPattern;
        from = p + needle.size();
        if (!hasFlag(flags, ReplaceFlags::ReplaceAll))
            break;
    }
    result += fromCodePoints(std::u32string_view(text).substr(from));
    return result;
}

std::string replaceText(std::string_view source, std::string_view oldText, std::string_view newText,
                        bool firstOnly, bool caseSensitive)
{
    ReplaceFlags flags = ReplaceFlags::None;
    if (!firstOnly)
        flags = flags | ReplaceFlags::ReplaceAll;
    if (!caseSensitive)
        flags = flags | ReplaceFlags::IgnoreCase;
    return replaceString(source, oldText, newText, flags);
}

std::string trimAll(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (const char c : s)
        if (c != ' ')
            out += c;
    return out;
}

std::string upper(std::string_view s)
{
    std::string out(s);
    for (std::size_t i = 0; i < out.size(); ++i) {
        char& c = out[i];
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 0x20);
        } else if (c == '\xC3' && i + 1 < out.size()) {
            // ä ö ü are C3 A4, C3 B6, C3 BC; their capitals lie 0x20 lower.
            // Only a continuation byte can follow; anything else is left alone.
            char& next = out[i + 1];
            if (next == '\xA4' || next == '\xB6' || next == '\xBC') {
                next = static_cast<char>(next - 0x20);
                ++i;
            }
        }
    }
    return out;
}

std::string includeTrailingSlash(std::string_view s)
{
    std::string out(s);
    if (!out.empty() && out.back() != '/')
        out += '/';
    return out;
}
} // namespace quillex
