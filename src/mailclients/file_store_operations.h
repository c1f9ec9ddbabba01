#pragma once

#include "mailclients/mail_client_context.h"

// The stores that keep their accounts in files: the Mozilla family's prefs.js
// and the account files of Windows Mail and Windows Live Mail.
namespace quillex {

void installMozillaFilter(MailClientContext& ctx);
// silent: no notice at all, for the restore at program removal.
void deinstallMozillaFilter(MailClientContext& ctx, bool silent);
void installWMFilter(MailClientContext& ctx);
void deinstallWMFilter(MailClientContext& ctx);
void installWLMFilter(MailClientContext& ctx);
void deinstallWLMFilter(MailClientContext& ctx);

} // namespace quillex
