#pragma once

#include "platform/registry_hive.h"

#include <string>
#include <string_view>
#include <vector>

// Registration files in the format of the Windows registry editor
// ("Windows Registry Editor Version 5.00"), for export and import.
namespace quillex {

// "HKCU\a\b", "HKEY_CURRENT_USER\a\b", "HKLM\…", "HKEY_LOCAL_MACHINE\…", any case;
// a root alone is the root key. False for anything else.
bool parseRootedKey(std::string_view text, RegRoot& root, std::string& path);
// "HKEY_CURRENT_USER\a\b" (the root name alone for the root key).
std::string rootedKeyName(RegRoot root, std::string_view path);

// One value as the lines of a registration file, ending in CR LF. Long hex data
// wrap with "\" and two blanks of indent as the registry editor does.
std::string formatRegValue(const RegValue& value);

// The whole tree at root\path as registration file text (UTF-8, CR LF).
// Fails with NotFound for a missing key and with InvalidParameter (message in
// error) for a name the format cannot hold (one with a line break).
RegStatus exportRegText(RegistryHive& hive, RegRoot root, std::string_view path, std::string& text,
                        std::string& error);
// Text as the registry editor stores it: UTF-16LE with byte order mark.
std::string encodeUtf16Le(std::string_view utf8);

struct RegFileEntry {
    enum class Kind { Key, DeleteKey, Value, DeleteValue };
    Kind kind = Kind::Key;
    RegRoot root = RegRoot::CurrentUser;
    std::string path;
    RegValue value; // Value and DeleteValue (name only)
    int line = 0;   // where the entry starts, from 1
};

// Parses a registration file in UTF-16LE (with byte order mark) or UTF-8; files
// of the older "REGEDIT4" format that are not UTF-8 are read as Windows-1252.
// On a fault: false, and error names the line ("Zeile 7: …").
bool parseRegFile(std::string_view bytes, std::vector<RegFileEntry>& entries, std::string& error);

// Applies parsed entries in one transaction: all of them or, on a failure,
// none. Deleting what does not exist is no failure.
RegStatus importRegEntries(RegistryHive& hive, const std::vector<RegFileEntry>& entries, std::string& error);

} // namespace quillex
