#pragma once

#include <functional>

namespace quillex {

// The groups of mail programs whose running copy the redirection notices ask
// the user to end. Outlook Express, Windows Mail and Windows Live Mail count as
// one group: they share their windows.
enum class MailProgramFamily { OutlookExpress, Outlook, Mozilla };

// Whether a program of the family runs now, from the process list.
bool isMailProgramRunning(MailProgramFamily family);

// What the store operations ask; tests replace the process list with an answer.
using RunningCheck = std::function<bool(MailProgramFamily)>;

} // namespace quillex
