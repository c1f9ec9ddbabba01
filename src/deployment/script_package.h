#pragma once

#include "platform/folders.h"
#include "platform/message_box.h"
#include "util/bytes.h"
#include "util/memory_stream.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The package of server-side scripts that ships beside the program.
//
// Layout, all integers little-endian: a 32-bit entry count N, then N directory
// entries of 272 bytes (name length, 255 name bytes, signed 64-bit data size,
// signed 64-bit absolute data position), then the data of each entry wherever
// its directory entry says. Each entry's data is one enciphered stream under the
// package key, in either key form of the stream cipher.
namespace quillex {

inline constexpr std::string_view kScriptPackageFileName = "quillexscripts.dat";
inline constexpr std::string_view kScriptPackageKey =
    "g7)Hm2^Lq9=Tz4~Rw1+Kc8-Vn3#Yb6*Ps0@Fd5!Jx2%Ue7&Ao4_Ni9r5";

inline constexpr std::size_t kPackageCountSize = 4;
inline constexpr std::size_t kPackageEntrySize = 272;
inline constexpr std::size_t kPackageNameCapacity = 255;

// The entries of the server-side installation, in upload order.
inline constexpr std::array<std::string_view, 5> kScriptFiles = {
    "class.mailer.inc.php", "class.smtp.php", "quillex.php", "LICENSE", "pop3.class.inc.php"};

// The one entry that carries the script password.
inline constexpr std::string_view kMainScriptName = "quillex.php";
inline constexpr std::string_view kScriptPasswordPlaceholder = "\"abc\";";

// Written beside the scripts to prove that an FTP folder and a web address belong together.
inline constexpr std::string_view kTestScriptName = "quillextest.php";
inline constexpr std::string_view kTestScriptContent = "<?php print \"TEST OK\"; ?>";

// A package that cannot be opened or read, or whose directory points outside the file.
class ScriptPackageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One directory entry as stored; name holds the stored 8-bit bytes.
struct ScriptPackageDirectoryEntry {
    std::string name;
    std::int64_t size = 0;
    std::int64_t position = 0;
};

// The directory entries a search examines: at most N, and only those that lie
// wholly inside the file (a count larger than the directory is not an error).
// Throws ScriptPackageError when the file cannot be read or is too short for N.
std::vector<ScriptPackageDirectoryEntry> readScriptPackageDirectory(const std::string& packagePath);

// Fills stream with the plain content of the entry name and rewinds it.
// The entry matches when its stored name equals name lower-cased or name
// upper-cased (ASCII letters), compared exactly. Not found: an error box
// naming the lower-cased name, stream empty, false.
//
// The data is deciphered with the package key, 16-bit key form first, then the
// 8-bit form. In text mode a deciphered content loses its leading and trailing
// characters of code 0-32, counted in 16-bit units after the 16-bit key form
// and in bytes after the 8-bit one. When neither key form matches, the bytes
// behind the first 32 are passed on as they are.
//
// Throws ScriptPackageError (stream empty) when the package cannot be opened
// or read, or when the entry's size or position lie outside the file.
bool loadScriptFromPackage(
    const std::string& name, MemoryStream& stream, bool textMode, MessagePresenter& presenter,
    const std::string& packagePath = besideProgram(std::string(kScriptPackageFileName)));

// Writes the script password into the main script: the first "abc"; becomes
// the password in double quotes. Every other entry is left alone.
//
// The password is written in the bytes the script client sends for it (the
// Windows-1252 form, or UTF-8 when a character has none), so the two match
// whatever the user typed; "\", "$" and '"' are escaped, so PHP reads exactly
// those bytes from its double-quoted string and interpolates nothing. The rest
// of the script keeps its bytes.
void prepareScript(const std::string& name, MemoryStream& stream, const std::string& scriptPassword);

// The password as it stands between the double quotes of the main script.
std::string phpQuotedPasswordBytes(const std::string& scriptPassword);

struct ScriptPackageEntry {
    std::string name; // UTF-8; stored as its Windows-1252 bytes, 1 to 255 of them
    Bytes content;    // plain
};

// Writes a package with every entry enciphered in the 8-bit key form, data
// behind the directory in the entries' order. The file is written beside path
// and renamed over it, so a failure leaves whatever was there before.
// Throws ScriptPackageError for a name that cannot be stored (empty, too long,
// not Windows-1252, or one that a search would confuse with an earlier entry)
// and for a file that cannot be written.
void writeScriptPackage(const std::vector<ScriptPackageEntry>& entries, const std::string& path);

} // namespace quillex
