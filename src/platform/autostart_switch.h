#pragma once

// Whether the program starts with the user's desktop session. The settings
// take it through this interface; the desktop program backs it with the
// XDG autostart entry, tests with a fake.
namespace quillex {

class AutostartSwitch {
public:
    virtual ~AutostartSwitch() = default;
    virtual bool isAutoStart() const = 0;
    // Reports its own failures to the user.
    virtual void setAutoStart(bool enable) = 0;
};

} // namespace quillex
