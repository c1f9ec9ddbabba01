#pragma once

#include <string>
#include <string_view>
#include <utility>

// Code-point view of UTF-8 text for routines that count characters. Decoding
// is lossless: a byte that is not part of a valid sequence becomes the lone
// surrogate U+DC00 + byte (never produced by valid UTF-8) and is written back
// as that same byte, so text with stray bytes survives an edit unchanged.
namespace quillex {

std::u32string toCodePoints(std::string_view utf8);
std::string fromCodePoints(std::u32string_view codePoints);

// Strict decoding of the sequence at pos: the code point and its length, or
// length 0 when the bytes there are not a valid, shortest-form sequence.
std::pair<char32_t, std::size_t> decodeUtf8At(std::string_view utf8, std::size_t pos);
// Appends the UTF-8 form of a code point.
void appendUtf8(std::string& out, char32_t codePoint);

// True when every byte belongs to a valid, shortest-form sequence.
bool isValidUtf8(std::string_view bytes);

// Number of characters, counted as toCodePoints() counts them.
std::size_t codePointCount(std::string_view utf8);

} // namespace quillex
