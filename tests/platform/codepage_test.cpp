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

} // namespace
} // namespace quillex
