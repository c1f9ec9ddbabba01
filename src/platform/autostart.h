#pragma once

#include "platform/autostart_switch.h"
#include "platform/message_box.h"

#include <optional>
#include <string>
#include <vector>

// Starting the program at logon through the XDG autostart entry
// "quillex.desktop": the user's own in configHome()/autostart, a machine-wide
// one in the autostart folder of a system configuration folder (/etc/xdg).
// As the desktop does, a user's entry of the same name replaces a
// machine-wide one, and "Hidden=true" switches an entry off.
namespace quillex {

struct AutostartLocations {
    std::string userFolder;                 // ~/.config/autostart
    std::vector<std::string> systemFolders; // /etc/xdg/autostart, …
    std::string programFile;                // the command the entry starts

    static AutostartLocations platform();
};

inline constexpr const char* kAutostartEntryName = "quillex.desktop";

// The Exec value that starts program without arguments, quoted by the
// desktop-entry rules where the path needs it ("/opt/my apps/quillex" in
// double quotes) and escaped for a desktop file's string value.
std::string desktopExecValue(const std::string& program);
// The program an Exec value starts (its first word, unquoted and unescaped);
// nothing when the value is empty or its quoting is broken.
std::optional<std::string> execProgram(const std::string& execValue);

// What a desktop file's [Desktop Entry] group holds for one key (no
// localised variants); nothing when the file or the key is missing.
std::optional<std::string> desktopEntryValue(const std::string& file, const std::string& key);

class Autostart final : public AutostartSwitch {
public:
    explicit Autostart(MessagePresenter& presenter,
                       AutostartLocations locations = AutostartLocations::platform());

    // True when the entry the desktop will use starts this program: compared
    // in capitals (upper()), so an entry written by hand in other case counts.
    bool isAutoStart() const override;
    // Writes or removes the user's entry; a failure is shown as a message with
    // the system's error number and changes nothing else.
    void setAutoStart(bool enable) override;

    std::string userEntry() const;

private:
    // The entry in effect: the user's when it exists, else the first machine-wide one.
    std::optional<std::string> effectiveEntry() const;
    bool startsThisProgram(const std::string& entry) const;
    void showWriteError(int code);
    void showDeleteError(int code);

    MessagePresenter& m_presenter;
    AutostartLocations m_locations;
};

// The two messages, with their placeholders filled.
std::string autostartWriteErrorText(int code, const std::string& folder);
std::string autostartDeleteErrorText(int code, const std::string& folder);

} // namespace quillex
