#pragma once

#include "platform/registry_hive.h"

#include <cstdint>
#include <optional>
#include <string>

namespace quillex {

// A window's place on the screen as kept under a subkey of the program key
// ("MainWindowPosition", "LogFileWindowPosition"): "Left", "Top", "Width",
// "Height" and "ShowCmd". They describe the window's content area (without
// the frame the desktop draws around it) in its normal, not maximised, state;
// ShowCmd says whether it was maximised.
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

// The stored position; nothing when a value is missing or unusable (not a
// number, a size that is not positive: the first start), so the window keeps
// its own default. A missing or unknown ShowCmd counts as normal. Reading
// creates no key.
std::optional<WindowPosition> readWindowPosition(RegistryHive& hive, const std::string& subkey);
// Writes all five values; failures are ignored like every write of a window
// position.
void writeWindowPosition(RegistryHive& hive, const std::string& subkey, const WindowPosition& position);

} // namespace quillex
