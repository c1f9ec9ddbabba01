#pragma once

#include "mailclients/mail_client_context.h"

#include <string>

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

// Runs the chosen operations row by row and, when any row asked for one, the
// closing notice. An exception from a store ends the run: later rows are not
// processed and the exception passes on.
void applyMailProgramChoices(MailClientContext& ctx, const MailProgramChoices& choices);

// Restores every mail program, for the removal of the program. The Mozilla
// family is restored silently; the other stores keep their notices.
void deinstallAllFilters(MailClientContext& ctx);

} // namespace quillex
