#pragma once

#include <string_view>

namespace quillex {

// The program's own key below HKEY_CURRENT_USER (and HKEY_LOCAL_MACHINE for
// the install path). Every value the program stores lives below it.
inline constexpr std::string_view kProgramArea = "Software\\Orvane Software\\Quillex";

} // namespace quillex
