#pragma once

#include <string_view>

namespace quillex {

// How the local servers name themselves in their greetings.
inline constexpr std::string_view serverProductName = "Quillex 1.10";

} // namespace quillex
