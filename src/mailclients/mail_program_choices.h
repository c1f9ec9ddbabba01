#pragma once

#include "mailclients/mail_client_context.h"

#include <string>
#include <vector>

namespace quillex {

enum class MailProgramChoice { Nothing, Install, Deinstall };

// What the user chose per mail program, one row of the account grid each.
struct MailProgramChoices {
    MailProgramChoice outlookExpress = MailProgramChoice::Nothing;
    MailProgramChoice outlook = MailProgramChoice::Nothing; // account manager and Windows Messaging
    MailProgramChoice mozilla = MailProgramChoice::Nothing;
    MailProgramChoice windowsMail = MailProgramChoice::Nothing;
    MailProgramChoice windowsLiveMail = MailProgramChoice::Nothing;
};

inline const std::string kChoicesAppliedNotice =
    "Die Änderung(en) an den gewählten E-Mail-Programmen wurde vorgenommen.";
inline const std::string kChoicesAppliedCaption = "Quillex";

// The rows whose mail program still ran after the request to end it, so that
// their stores were left as they were, by the names the messages use; empty
// when every chosen store was worked on.
using ProgramsStillRunning = std::vector<std::string>;

// Runs the chosen operations row by row and, when any row asked for one and
// every chosen store was worked on, the closing notice. An exception from a
// store ends the run: later rows are not processed and the exception passes on.
ProgramsStillRunning applyMailProgramChoices(MailClientContext& ctx, const MailProgramChoices& choices);

// Restores every mail program, for the removal of the program. The Mozilla
// family is restored silently unless it runs; the other stores keep their notices.
ProgramsStillRunning deinstallAllFilters(MailClientContext& ctx);

} // namespace quillex
