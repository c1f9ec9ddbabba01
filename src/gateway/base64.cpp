/*
 * Converts bytes to padded base64 and back, three bytes to four characters at a time, with each
 * character's value being its position in one shared alphabet. Decoding accepts only lengths that
 * are a multiple of four, with '=' allowed only in the last two places of the last group.
 */
#include "gateway/base64.h"

#include <cstdint>

namespace quillex {

namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int sextet(char c)
{
    const auto pos = alphabet.find(c);
    return pos == std::string_view::npos ? -1 : static_cast<int>(pos);
}

} // namespace

std::string base64Encode(std::string_view bytes)
{
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // Real bytes in this group: 3, or fewer in the final one (2 for the last group of 5
        // bytes).
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 3; ++k)
            group = group << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        // With n real bytes, the first n+1 characters carry bits and the rest are '=', so n=1
        // gives two characters and then "==".
        for (std::size_t k = 0; k < 4; ++k)
            out.push_back(k <= n ? alphabet[group >> (18 - 6 * k) & 0x3F] : '=');
    }
    return out;
}

std::optional<std::string> base64Decode(std::string_view text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        std::uint32_t group = 0;
        int padding = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const char c = text[i + k];
            // A '=' still shifts the group so the data bytes stay at the top; any later character
            // that is not '=' is refused below, because padding is then above zero.
            if (c == '=' && last && k >= 2) {
                ++padding;
                group <<= 6;
                continue;
            }
            const int value = sextet(c);
            if (value < 0 || padding > 0)
                return std::nullopt;
            group = group << 6 | static_cast<std::uint32_t>(value);
        }
        out.push_back(static_cast<char>(group >> 16 & 0xFF));
        if (padding < 2)
            out.push_back(static_cast<char>(group >> 8 & 0xFF));
        if (padding < 1)
            out.push_back(static_cast<char>(group & 0xFF));
    }
    return out;
}

} // namespace quillex
