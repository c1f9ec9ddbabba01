#include "platform/codepage.h"

#include <gtest/gtest.h>

namespace quillex {
namespace {

TEST(Codepage, EveryByteRoundTripsThroughUtf8)
{
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    const std::string utf8 = cp1252ToUtf8(all);
    const auto back = utf8ToCp1252(utf8);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, all);
}

// The range where the code page differs from Latin-1, byte by byte, in both
// directions. The five unassigned bytes stand for the C1 controls of their value.
TEST(Codepage, EveryByteFrom80To9FHasItsCharacter)
{
    constexpr char32_t kExpected[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80-87
        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 88-8F
        0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90-97
        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 98-9F
    };
    for (int i = 0; i < 32; ++i) {
        const std::string byte(1, static_cast<char>(0x80 + i));
        const std::u16string unit(1, static_cast<char16_t>(kExpected[i]));
        const std::string utf8 = utf16ToUtf8(unit);
        SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << 0x80 + i);
        EXPECT_EQ(cp1252ToUtf8(byte), utf8);
        EXPECT_EQ(utf8ToCp1252(utf8), byte);
    }
}

TEST(Codepage, RepresentableOnlyWithoutSubstitution)
{
    struct Row {
        const char* utf8;
        std::optional<std::string> cp1252;
    };
    const Row rows[] = {
        {"abc", std::string("abc")},
        {"\xC3\xA4", std::string("\xE4")},     // ä
        {"\xE2\x82\xAC", std::string("\x80")}, // €
        {"\xC3\x9F", std::string("\xDF")},     // ß
        {"\xD0\x96", std::nullopt},            // Cyrillic Zhe
        {"a\xE2\x88\x9E", std::nullopt},       // ∞ has only a best-fit form
        {"\xC4\x81", std::nullopt},            // ā would best-fit to a
        {"\xFF\xFE", std::nullopt},            // invalid UTF-8
    };
    for (const auto& row : rows)
        EXPECT_EQ(utf8ToCp1252(row.utf8), row.cp1252) << row.utf8;
    EXPECT_EQ(utf8ToCp1252Lossy("x\xD0\x96y"), "x?y");
}

TEST(Codepage, Utf16RoundTripIncludingSurrogatePairs)
{
    const std::string text = "Grüße \xF0\x9F\x93\xA7 \xE2\x82\xAC";
    const std::u16string wide = utf8ToUtf16(text);
    EXPECT_EQ(wide.size(), 10u); // the envelope takes two code units
    EXPECT_EQ(utf16ToUtf8(wide), text);
    EXPECT_EQ(utf16ToUtf8(u"\xD800x"), "\xEF\xBF\xBDx"); // lone surrogate
}

// The byte form of registry strings and enciphered passwords.
TEST(Codepage, Utf16leBytes)
{
    const std::string text = "Aä\xF0\x9F\x93\xA7"; // A, ä, an envelope as a surrogate pair
    const Bytes expected = {0x41, 0x00, 0xE4, 0x00, 0x3D, 0xD8, 0xE7, 0xDC};
    EXPECT_EQ(utf16leBytes(text), expected);
    Bytes withNul = expected;
    withNul.insert(withNul.end(), {0, 0});
    EXPECT_EQ(utf16leBytes(text, true), withNul);
    EXPECT_EQ(utf16leBytes("", true), (Bytes{0, 0}));

    EXPECT_EQ(fromUtf16leBytes(expected), text);
    EXPECT_EQ(fromUtf16leBytes(withNul), text + std::string(1, '\0'));
    // Up to the first NUL: what a REG_SZ holds, whatever follows it.
    const Bytes twoParts = {0x61, 0, 0, 0, 0x62, 0, 0, 0};
    EXPECT_EQ(fromUtf16leBytes(twoParts, true), "a");
    EXPECT_EQ(fromUtf16leBytes(twoParts), std::string("a\0b\0", 4));
    EXPECT_EQ(fromUtf16leBytes(Bytes{0x61, 0, 0x62}), "a"); // an odd last byte is no unit
    EXPECT_EQ(utf16leUnits(Bytes{0x3D, 0xD8, 0x41}), std::u16string(1, u'\xD83D'));
}

TEST(Codepage, DecodeTextFileByItsMarks)
{
    const struct {
        std::string bytes;
        std::string text;
    } rows[] = {
        {{'\xFF', '\xFE', 'a', '\0', '\xE4', '\0'}, "aä"},     // UTF-16LE with BOM
        {{'\xEF', '\xBB', '\xBF', 'a', '\xC3', '\xA4'}, "aä"}, // UTF-8 with BOM
        {"a\xC3\xA4", "aä"},                                   // UTF-8
        {"a\xE4\x80", "aä€"},                                  // Windows-1252
        {"\xFF\xFE", ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(decodeTextFile(row.bytes), row.text) << row.text;
}

} // namespace
} // namespace quillex
