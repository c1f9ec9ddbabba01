#pragma once

#include "util/memory_stream.h"

#include <cstddef>
#include <string>

// The cipher for stored passwords and the script package: Blowfish keyed from
// the SHA-1 of a key text, chained block by block, behind a 32-byte check block
// that tells whether a stream belongs to a key. Every byte of the stored form
// is fixed, because values written by earlier versions must keep loading.
namespace quillex {

// Size of the check block that precedes every enciphered stream.
inline constexpr std::size_t kCipherCheckBlockSize = 32;

// Enciphers source's whole content in place (source is left holding the
// enciphered bytes, its position at the end) and writes the check block
// followed by those bytes into dest at dest's position. The key text is hashed
// as UTF-16LE. Always returns true.
bool encryptStream(MemoryStream& source, MemoryStream& dest, const std::string& keyText);

// As encryptStream, with the key text hashed as its Windows-1252 bytes (see
// decryptStreamAnsiKey). The script package uses this form.
bool encryptStreamAnsiKey(MemoryStream& source, MemoryStream& dest, const std::string& keyText);

// When the first 32 bytes are the check block of keyText (hashed as UTF-16LE),
// deciphers the bytes after them in place, sets the position to 32 and returns
// true. Otherwise returns false with the content unchanged and the position at 0;
// a stream shorter than 32 bytes never matches.
bool decryptStream(MemoryStream& stream, const std::string& keyText);

// As decryptStream, with the key text hashed as its Windows-1252 bytes, the
// form that older versions wrote. Characters without a Windows-1252 form
// count as "?", as the Windows conversion would make them.
bool decryptStreamAnsiKey(MemoryStream& stream, const std::string& keyText);

} // namespace quillex
