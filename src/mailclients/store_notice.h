#pragma once

#include "mailclients/mail_client_context.h"
#include "mailclients/mail_program.h"
#include "platform/message_box.h"

#include <functional>
#include <string>

namespace quillex {

// The note a store shows when it is about to change accounts while the mail
// program runs: the program keeps its old settings in memory until it starts
// again, and may write them back when it ends.
struct StoreNotice {
    MailProgramFamily family;
    std::string text;
    MsgKind kind;
    std::string program; // the name the message about a program that still runs uses
};

inline const std::string kOutlookExpressNoticeText =
    "Bitte beenden Sie Outlook Express und starten Sie es neu, damit die Änderungen an den E-Mail-Konten "
    "wirksam werden.";
inline const std::string kOutlookNoticeText =
    "Bitte beenden Sie Microsoft Outlook, damit die Änderungen an den E-Mail-Konten wirksam werden.";

// Outlook's account manager and the Windows Messaging profiles each show it.
inline StoreNotice outlookStoreNotice()
{
    return {MailProgramFamily::Outlook, kOutlookNoticeText, MsgKind::Information, kOutlookName};
}

// The error shown when a program still runs after the request to end it.
std::string stillRunningText(const std::string& program);

// Shows the request to end the program and looks again, for up to
// ctx.quitWait. True when the program still runs; the caller then changes
// nothing for it and calls sayStillRunning.
bool stillRunsAfterRequest(MailClientContext& ctx, MailProgramFamily family, const std::string& request,
                           MsgKind kind);
void sayStillRunning(MailClientContext& ctx, const std::string& program);

// A store's walk. It sets changed once it touched an account. With trial set
// it only finds out whether it would change anything: its writes to the hive
// are rolled back, and it must write nothing else (no account file).
using StoreWalk = std::function<void(bool& changed, bool trial)>;

// Runs a store's walk. A trial run first finds out whether any account would
// change; only then is the program's running state looked at. A running
// program gets the notice, and when it still runs afterwards the store is left
// as it was (ProgramStillRuns, with a message saying so). Otherwise the walk
// runs for real; an exception from it passes on, and the accounts changed
// before it stay changed.
StoreOutcome runWithStoreNotice(MailClientContext& ctx, const StoreNotice& notice, const StoreWalk& walk);

} // namespace quillex
