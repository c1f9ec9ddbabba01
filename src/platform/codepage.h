#pragma once

#include "util/bytes.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Text inside the program is UTF-8. Windows-1252 (the code page of a German
// Windows) is where the program itself turns text into bytes for peers that
// expect the "ANSI" code page; UTF-16 is where stored bytes are defined so.
namespace quillex {

// The Windows-1252 bytes of a UTF-8 text, or nothing when a character has no
// exact Windows-1252 form (no best-fit substitution) or the UTF-8 is invalid.
std::optional<std::string> utf8ToCp1252(std::string_view utf8);

// As above, but every character without an exact form becomes "?".
std::string utf8ToCp1252Lossy(std::string_view utf8);

// Every byte has a character: the five bytes the code page leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the control characters of the same value.
std::string cp1252ToUtf8(std::string_view bytes);

// UTF-8 <-> UTF-16. Invalid input becomes U+FFFD, never an exception.
std::u16string utf8ToUtf16(std::string_view utf8);
std::string utf16ToUtf8(std::u16string_view utf16);

// UTF-8 text as UTF-16LE bytes, two a code unit, as the registry and the
// enciphered passwords store text; withNul adds a terminating NUL unit.
Bytes utf16leBytes(std::string_view utf8, bool withNul = false);
// The code units of UTF-16LE bytes; an odd last byte is dropped.
std::u16string utf16leUnits(std::span<const std::uint8_t> bytes);
// UTF-16LE bytes as UTF-8 text, NUL units included, or with upToNul the text
// before the first NUL unit.
std::string fromUtf16leBytes(std::span<const std::uint8_t> bytes, bool upToNul = false);

// Bytes of unknown encoding as text: valid UTF-8 as it is, anything else as
// Windows-1252 (pure ASCII reads the same either way).
std::string bytesToUtf8(std::string_view bytes);

// The text of a file written by another program: UTF-16LE with its BOM and
// UTF-8 (with or without BOM) as they are; anything else is taken as
// Windows-1252, as older programs wrote their files.
std::string decodeTextFile(std::string_view bytes);

} // namespace quillex
