#include "util/ascii.h"
#include "util/string_utils.h"

#include <gtest/gtest.h>

namespace quillex {
namespace {

constexpr auto kAll = ReplaceFlags::ReplaceAll;
constexpr auto kCase = ReplaceFlags::IgnoreCase;
constexpr auto kNone = ReplaceFlags::None;

TEST(PosIgnoreCase, CountsCharactersNotBytesAndFoldsUnicode)
{
    struct Row {
        const char* sub;
        const char* s;
        std::size_t pos;
    };
    const Row
        rows[] =
            {
                {"b", "abc", 2},      {"B", "abc", 2}, {"abc", "ABC", 1},
                {"x", "abc", 0},      {"", "abc", 0},  {"abc", "", 0},
                {"abcd", "abc", 0},   {"x", "äöx", 3}, // two-byte characters count once each
                {"Ä", "aä", 2},       {"Ж", "abж", 3}, {"Σ", "σ", 1},
                {"ß", "STRAßE", 5},   // ß has no single capital and is found as itself,
                {"SS", "straße", 0},  // never expanded to SS
                {"c", "a\xFF-bc", 5}, // a stray byte counts as one character
            };
    for (const auto& row : rows)
        EXPECT_EQ(posIgnoreCase(row.sub, row.s), row.pos) << row.sub << " in " << row.s;
}

TEST(ReplaceString, FlagsSelectFirstOrAllAndCase)
{
    struct Row {
        const char* source;
        const char* oldPattern;
        const char* newPattern;
        ReplaceFlags flags;
        const char* expected;
    };
    const Row rows[] = {
        {"aXbXc", "X", "--", kAll, "a--b--c"},
        {"aXbXc", "X", "--", kNone, "a--bXc"},
        {"axbXc", "X", "--", kAll, "axb--c"},
        {"axbXc", "X", "--", kCase, "a--bXc"},
        {"axbXc", "X", "--", kAll | kCase, "a--b--c"},
        // Inserted text is not searched again, so this ends.
        {"aa", "a", "aa", kAll, "aaaa"},
        {"aaa", "aa", "b", kAll, "ba"},
        {"abc", "", "x", kAll, "abc"},
        {"", "a", "x", kAll, ""},
        {"abc", "abc", "", kAll, ""},
        {"abc", "c", "", kAll, "ab"},
        // Positions are characters: multi-byte text before a match is kept whole.
        {"äXöX", "x", "-", kAll | kCase, "ä-ö-"},
        {"Straße", "STRASSE", "x", kAll | kCase, "Straße"},
        {"MÜLLER müller", "müller", "X", kAll | kCase, "X X"},
        // A stray byte survives the edit unchanged.
        {"a\xFFXb", "x", "-", kAll | kCase, "a\xFF-b"},
        {"aXb", "X", "€", kAll, "a€b"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(replaceString(row.source, row.oldPattern, row.newPattern, row.flags), row.expected)
            << row.source << " / " << row.oldPattern << " flags " << static_cast<unsigned>(row.flags);
}

TEST(ReplaceText, MapsItsBooleansOntoTheFlags)
{
    EXPECT_EQ(replaceText("aXbxc", "x", "-", false, false), "a-b-c");
    EXPECT_EQ(replaceText("aXbxc", "x", "-", true, false), "a-bxc");
    EXPECT_EQ(replaceText("aXbxc", "x", "-", false, true), "aXb-c");
    EXPECT_EQ(replaceText("axbxc", "x", "-", true, true), "a-bxc");
}

TEST(TrimAll, RemovesOnlyBlanksAnywhere)
{
    EXPECT_EQ(trimAll("  a  b  "), "ab");
    EXPECT_EQ(trimAll("a\tb\r\n"), "a\tb\r\n");
    EXPECT_EQ(trimAll("   "), "");
    EXPECT_EQ(trimAll("ä ö"), "äö");
}

TEST(Upper, AsciiAndGermanUmlautsOnly)
{
    EXPECT_EQ(upper("straße"), "STRAßE");
    EXPECT_EQ(upper("äöü"), "ÄÖÜ");
    EXPECT_EQ(upper("éàÿж"), "éàÿж");
    EXPECT_EQ(upper("abc-XYZ 09"), "ABC-XYZ 09");
    // A stray lead byte does not swallow the letter after it.
    EXPECT_EQ(upper("\xC3z"), "\xC3Z");
}

TEST(StartsWithIgnoreCase, FoldsAsciiLettersOnly)
{
    struct Row {
        const char* text;
        const char* prefix;
        bool starts;
    };
    const Row rows[] = {
        {"HTTPS://host", "https://", true},
        {"content-length: 5", "Content-Length:", true},
        {"http", "https://", false}, // shorter than the prefix
        {"anything", "", true},
        {"\xC3\xA4rger", "\xC3\x84", false}, // ä and Ä differ: no folding beyond ASCII
        {"[x", "{x", false},                 // nor between the neighbours of the letters
    };
    for (const auto& row : rows)
        EXPECT_EQ(startsWithIgnoreAsciiCase(row.text, row.prefix), row.starts)
            << row.text << " / " << row.prefix;
}

TEST(IncludeTrailingSlash, AppendsOnlyWhenMissing)
{
    EXPECT_EQ(includeTrailingSlash(""), "");
    EXPECT_EQ(includeTrailingSlash("a"), "a/");
    EXPECT_EQ(includeTrailingSlash("a/"), "a/");
    EXPECT_EQ(includeTrailingSlash("http://h/x"), "http://h/x/");
}

} // namespace
} // namespace quillex
