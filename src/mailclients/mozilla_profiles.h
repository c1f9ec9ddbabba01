#pragma once

#include "mailclients/mail_client_context.h"

#include <filesystem>
#include <string>
#include <vector>

namespace quillex {

// The Mozilla family (Thunderbird, SeaMonkey/Mozilla, Netscape) lists its
// profiles in a profiles.ini per program; each profile folder holds prefs.js.

struct MozillaKind {
    std::string name;             // "Thunderbird", "Mozilla", "Netscape"
    std::filesystem::path folder; // where its profiles.ini lives
};
// The kinds in the order they are processed, with the user's folders.
std::vector<MozillaKind> mozillaKinds();

struct MozillaProfile {
    std::string kind;
    std::filesystem::path folder;
};
// The existing profile folders of every kind whose profiles.ini exists, kind
// by kind in the order of mozillaKinds(), each in the order of its
// "Profile0", "Profile1", ... sections up to the first without Name or Path;
// a folder listed more than once only where it comes first.
std::vector<MozillaProfile> findMozillaProfiles();

// Redirect or restore the accounts of one profile. Both first keep a copy of
// prefs.js as prefs.js.quillex (rewritten on every run) and write prefs.js only
// when a line changed. True when prefs.js was written. A prefs.js that cannot
// be read, or a copy that cannot be written, leaves the profile alone; a
// prefs.js that cannot be written throws std::runtime_error.
bool installPrefsFile(const std::filesystem::path& profileFolder);
bool deinstallPrefsFile(const std::filesystem::path& profileFolder);

// Every profile of every kind. Before anything is touched, a running program
// of the family gets a notice asking the user to end it; without any
// profiles.ini the user is told to set up the program by hand. Silent mode
// shows neither.
StoreOutcome installMozillaFilter(MailClientContext& ctx);
StoreOutcome deinstallMozillaFilter(MailClientContext& ctx, bool silent);

} // namespace quillex
