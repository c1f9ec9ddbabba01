#pragma once

#include "platform/registry_hive.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace quillex {

// Where a window stood and how big it was, kept in a subkey of the program key
// ("LogFileWindowPosition", ...) as the values "Left", "Top", "Width", "Height"
// and "ShowCmd". They describe the window's content area (without the frame
// the desktop draws around it) in its normal, not maximised, state; ShowCmd
// says whether it was maximised.
struct WindowPlacement {
    enum ShowCmd : std::int32_t { Normal = 1, Minimized = 2, Maximized = 3 };

    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t showCmd = Normal;

    bool operator==(const WindowPlacement&) const = default;
};

// The stored placement; nullopt when a value is missing or unusable (not a
// number, a size that is not positive), so the window keeps its own default.
// An unknown ShowCmd counts as Normal. Reading creates no key.
std::optional<WindowPlacement> loadWindowPlacement(RegistryHive& hive, std::string_view subkey);
// Writes all five values; failures are ignored like every registry write of a
// window position.
void saveWindowPlacement(RegistryHive& hive, std::string_view subkey, const WindowPlacement& placement);

} // namespace quillex
