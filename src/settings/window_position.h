#pragma once

#include "platform/registry_hive.h"

#include <cstdint>
#include <optional>
#include <string>

namespace quillex {

// A window's place on the screen as kept under a subkey of the program key
// ("MainWindowPosition", "LogFileWindowPosition"): "Left", "Top", "Width",
// "Height" and "ShowCmd".
struct WindowPosition {
    // The values ShowCmd takes.
    static constexpr std::int32_t kNormal = 1;
    static constexpr std::int32_t kMinimized = 2;
    static constexpr std::int32_t kMaximized = 3;

    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t showCmd = kNormal;

    bool operator==(const WindowPosition&) const = default;
};

// Nothing when the subkey holds no complete position (the first start) or a
// size that is not positive.
std::optional<WindowPosition> readWindowPosition(RegistryHive& hive, const std::string& subkey);
void writeWindowPosition(RegistryHive& hive, const std::string& subkey, const WindowPosition& position);

} // namespace quillex
