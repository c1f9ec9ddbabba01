#pragma once

#include <filesystem>
#include <span>
#include <string_view>

// Which programs run now, from the process list. This is how the program tells
// that a mail program is open: desktops give no common way to look for another
// program's windows.
namespace quillex {

// True when a process visible in procRoot runs one of the programs named.
// A name matches, without ASCII case, the process's short name (comm) or the
// last component of its first argument, with "/" or "\" as separator, so
// "outlook.exe" also finds a Windows program started under Wine.
bool isProgramRunning(std::span<const std::string_view> names,
                      const std::filesystem::path& procRoot = "/proc");

} // namespace quillex
