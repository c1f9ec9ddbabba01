#pragma once

#include "util/bytes.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Case and number routines for the ASCII keywords of file formats and command
// lines (switches, type names, "dword:", "hex(7)"), where only a-z and A-Z fold
// and every other byte, UTF-8 included, compares as it is.
namespace quillex {

std::string toUpperAscii(std::string_view s);
std::string toLowerAscii(std::string_view s);
bool equalsIgnoreAsciiCase(std::string_view a, std::string_view b);
bool startsWithIgnoreAsciiCase(std::string_view s, std::string_view prefix);

// The value of one hex digit (either case), or -1.
int hexDigitValue(char c);
// 1 to maxDigits hex digits and nothing else (no sign, no "0x").
std::optional<std::uint64_t> parseHexNumber(std::string_view s, std::size_t maxDigits);
// A decimal number, or one with "0x"/"0X" and hex digits, no sign, at most max.
std::optional<std::uint64_t> parseUnsigned(std::string_view s, std::uint64_t max);
// Pairs of hex digits without separators ("0A1BFF"); nothing for an odd count.
std::optional<Bytes> parseHexBytes(std::string_view s);

} // namespace quillex
