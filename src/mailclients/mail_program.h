#pragma once

#include <functional>

namespace quillex {

// The groups of mail programs whose running copy the redirection notices ask
// the user to end. Outlook Express, Windows Mail and Windows Live Mail count as
// one group: they share their windows.
enum class MailProgramFamily { OutlookExpress, Outlook, Mozilla };

// The names the messages give the programs.
inline constexpr const char* kOutlookExpressName = "Outlook Express";
inline constexpr const char* kOutlookName = "Microsoft Outlook";
inline constexpr const char* kMozillaName = "Netscape/Mozilla/Thunderbird";
inline constexpr const char* kWindowsMailName = "Windows Mail";
inline constexpr const char* kWindowsLiveMailName = "Windows Live Mail";

// Whether a program of the family runs now, from the process list.
bool isMailProgramRunning(MailProgramFamily family);

// What the store operations ask; tests replace the process list with an answer.
using RunningCheck = std::function<bool(MailProgramFamily)>;

} // namespace quillex
