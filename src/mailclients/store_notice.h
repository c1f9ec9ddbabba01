#pragma once

#include "mailclients/mail_client_context.h"
#include "mailclients/mail_program.h"
#include "platform/message_box.h"

#include <functional>
#include <string>

namespace quillex {

// The note a store shows after its work when it changed accounts while the
// mail program runs: the program keeps its old settings in memory until it
// starts again.
struct StoreNotice {
    MailProgramFamily family;
    std::string text;
    MsgKind kind;
};

inline const std::string kOutlookExpressNoticeText =
    "Bitte beenden Sie Outlook Express und starten Sie es neu, damit die Änderungen an den E-Mail-Konten "
    "wirksam werden.";
inline const std::string kOutlookNoticeText =
    "Bitte beenden Sie Microsoft Outlook, damit die Änderungen an den E-Mail-Konten wirksam werden.";

// Outlook's account manager and the Windows Messaging profiles each show it.
inline StoreNotice outlookStoreNotice()
{
    return {MailProgramFamily::Outlook, kOutlookNoticeText, MsgKind::Information};
}

// Runs a store's walk, which sets changed once it touched an account, and then
// shows the notice if something changed and the program runs. An exception
// from the walk still gets the notice first (the accounts changed before it
// stay changed), then passes on.
void runWithStoreNotice(MailClientContext& ctx, const StoreNotice& notice,
                        const std::function<void(bool& changed)>& walk);

} // namespace quillex
