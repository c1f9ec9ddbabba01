/*
 * Checks the ASCII-only helpers. Case folding and the case-insensitive comparisons touch only
 * ASCII letters. The number parsers accept only exact digit strings within a bound and return
 * std::nullopt for any other input.
 */
#include "util/ascii.h"

#include <gtest/gtest.h>

namespace quillex {
namespace {

TEST(Ascii, CaseFoldsOnlyAsciiLetters)
{
    EXPECT_EQ(toUpperAscii("reg_sz äß-1"), "REG_SZ äß-1");
    EXPECT_EQ(toLowerAscii("/VE ÄÖ"), "/ve ÄÖ");
    EXPECT_TRUE(equalsIgnoreAsciiCase("HKEY_Current_User", "hkey_current_user"));
    EXPECT_FALSE(equalsIgnoreAsciiCase("ä", "Ä")); // not ASCII: compared as bytes
    EXPECT_FALSE(equalsIgnoreAsciiCase("HKCU", "HKCU\\"));
    EXPECT_TRUE(startsWithIgnoreAsciiCase("DWORD:0000", "dword:"));
    EXPECT_FALSE(startsWithIgnoreAsciiCase("dwor", "dword:"));
}

TEST(Ascii, Numbers)
{
    // Each row gives the text, the largest value allowed and the expected result. Decimal and 0x
    // or 0X hex are accepted, while signs, trailing blanks, exponents and a bare 0x are refused.
    // 4294967296 fails because it exceeds the bound 0xFFFFFFFF by one.
    const struct {
        const char* text;
        std::uint64_t max;
        std::optional<std::uint64_t> value;
    } unsignedRows[] = {
        {"0", 10, 0},
        {"4294967295", 0xFFFFFFFF, 0xFFFFFFFFu},
        {"4294967296", 0xFFFFFFFF, std::nullopt},
        {"0x1F", 0xFF, 0x1F},
        {"0XfF", 0xFF, 0xFF},
        {"0xFFFFFFFFFFFFFFFF", ~0ull, ~0ull},
        {"0x10000000000000000", ~0ull, std::nullopt}, // beyond 64 bits
        {"0x", 10, std::nullopt},
        {"", 10, std::nullopt},
        {"+1", 10, std::nullopt},
        {"-1", 10, std::nullopt},
        {"0x-1", 10, std::nullopt},
        {"1 ", 10, std::nullopt},
        {"1e3", 10000, std::nullopt},
    };
    for (const auto& row : unsignedRows)
        EXPECT_EQ(parseUnsigned(row.text, row.max), row.value) << row.text;

    // The second argument is the most hex digits allowed, so eight digits with leading zeros pass
    // and nine digits fail.
    EXPECT_EQ(parseHexNumber("0000006e", 8), 0x6Eu);
    EXPECT_EQ(parseHexNumber("1ffffffff", 8), std::nullopt); // too many digits
    EXPECT_EQ(parseHexNumber("", 8), std::nullopt);
    EXPECT_EQ(parseHexNumber("x1", 8), std::nullopt);

    EXPECT_EQ(parseHexBytes("0A1bFF"), (Bytes{0x0A, 0x1B, 0xFF}));
    EXPECT_EQ(parseHexBytes(""), Bytes{});
    // Three digits fail because every byte needs exactly two digits.
    EXPECT_EQ(parseHexBytes("ABC"), std::nullopt);
    EXPECT_EQ(parseHexBytes("0G"), std::nullopt);
    EXPECT_EQ(parseHexBytes("-1"), std::nullopt);
}

} // namespace
} // namespace quillex
