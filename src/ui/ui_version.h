#pragma once

#include <string>

namespace quillex::ui {

// The version of the Qt library the program runs with (not the one it was built against).
std::string qtVersion();

} // namespace quillex::ui
