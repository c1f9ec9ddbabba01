#pragma once

#include "platform/registry_hive.h"

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

// "quillexctl reg": query, add, delete, export and import in the syntax of
// the Windows reg tool, on the hive file given.
namespace quillex {

// args are the words after "reg". Returns the exit code: 0 success, 1 failure
// (with a German message on err). Questions (overwrite? delete?) are asked on
// out and answered from in. The hive is opened only when a command needs it.
int runRegCommand(const std::vector<std::string>& args, const std::filesystem::path& hiveFile,
                  std::ostream& out, std::ostream& err, std::istream& in);

// The data of a value as the command line gives them, for /t type and /d data.
// Nothing for data that do not fit the type; error says why.
std::optional<Bytes> regDataFromText(RegType type, const std::string& text, std::string& error);
// The data as a query shows them: text, 0x-hex numbers, hex digits.
std::string regDataToText(const RegValue& value);
// "REG_SZ", "REG_DWORD", …; the number in hex for a type without a name.
std::string regTypeName(RegType type);
std::optional<RegType> regTypeFromName(const std::string& name);

} // namespace quillex
