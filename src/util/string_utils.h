#pragma once

#include <string>
#include <string_view>

// Small string routines shared by every layer. Text is UTF-8; positions are
// 1-based counts of characters (code points), 0 meaning "not found".
namespace quillex {

// Position of the first occurrence of sub in s, both upper-cased with the
// full Unicode simple case mapping; 0 when absent or when sub is empty.
std::size_t posIgnoreCase(std::string_view sub, std::string_view s);

enum class ReplaceFlags : unsigned {
    None = 0,
    ReplaceAll = 1u << 0,
    IgnoreCase = 1u << 1,
};

constexpr ReplaceFlags operator|(ReplaceFlags a, ReplaceFlags b)
{
    return static_cast<ReplaceFlags>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

constexpr bool hasFlag(ReplaceFlags set, ReplaceFlags flag)
{
    return (static_cast<unsigned>(set) & static_cast<unsigned>(flag)) != 0;
}

// Replaces the first (or with ReplaceAll every) occurrence of oldPattern.
// Inserted text is never searched again; an empty oldPattern finds nothing.
std::string replaceString(std::string_view source, std::string_view oldPattern, std::string_view newPattern,
                          ReplaceFlags flags);

// replaceString with ReplaceAll unless firstOnly, and IgnoreCase unless caseSensitive.
std::string replaceText(std::string_view source, std::string_view oldText, std::string_view newText,
                        bool firstOnly, bool caseSensitive);

// Removes every blank (code 32) anywhere in s; tabs and other white space stay.
std::string trimAll(std::string_view s);

// a-z to A-Z and ä, ö, ü to Ä, Ö, Ü; everything else, ß included, stays.
std::string upper(std::string_view s);

// Appends "/" unless s is empty or already ends in one.
std::string includeTrailingSlash(std::string_view s);

} // namespace quillex
