/*
 * Checks that toCodePoints decodes well-formed UTF-8, that any byte string, valid or not, survives
 * decoding and re-encoding unchanged, and that codePointCount agrees with the decoded length.
 */
#include "util/utf8.h"

#include <gtest/gtest.h>

namespace quillex {
namespace {

TEST(Utf8, DecodesToCodePointsAndBackLosslessly)
{
    // One-, two-, three- and four-byte sequences each become a single code point.
    EXPECT_EQ(toCodePoints("a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80"),
              (std::u32string{U'a', 0xE4, 0x20AC, 0x1F600}));
    // Every byte string survives the round trip, valid or not.
    const std::string samples[] = {
        "\xFF\xFE",
        "\xC3",
        "\xC3(",
        "\xE2\x82",
        "\xC0\xAF", // overlong slash
        "\xED\xA0\x80",
        "\xF4\x90\x80\x80",
        "a\x80"
        "b",
        "\xED\xB3\xBF", // encoded surrogates
    };
    for (const auto& s : samples) {
        EXPECT_EQ(fromCodePoints(toCodePoints(s)), s);
        // The count must match decoding even when malformed bytes are present.
        EXPECT_EQ(codePointCount(s), toCodePoints(s).size());
    }
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    EXPECT_EQ(fromCodePoints(toCodePoints(all)), all);
    // Bytes ascend, so no lead byte is ever followed by a continuation byte (0x80–0xBF); each of
    // the 256 bytes therefore yields exactly one code point.
    EXPECT_EQ(codePointCount(all), 256u);
}

} // namespace
} // namespace quillex
