/*
 * Runs a store's walk at most twice: first as a trial inside a registry transaction, then for real
 * only when the trial would touch an account and the mail program is not running or ends within
 * ctx.quitWait after the request.
 */
#include "mailclients/store_notice.h"

#include <stdexcept>
#include <thread>

namespace quillex {

std::string stillRunningText(const std::string& program)
{
    return program +
           " läuft noch. Seine E-Mail-Konten wurden nicht geändert. Bitte beenden Sie das Programm und "
           "versuchen Sie es erneut.";
}

bool stillRunsAfterRequest(MailClientContext& ctx, MailProgramFamily family, const std::string& request,
                           MsgKind kind)
{
    messageBox(ctx.presenter, request, {}, kind, MsgButtons::Ok);
    // Looks every 200 ms until the program is gone or the deadline passes; the first look comes
    // right after the box, so with a zero quitWait that one look decides.
    const auto deadline = std::chrono::steady_clock::now() + ctx.quitWait;
    for (;;) {
        if (!ctx.isRunning(family))
            return false;
        if (std::chrono::steady_clock::now() >= deadline)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

void sayStillRunning(MailClientContext& ctx, const std::string& program)
{
    messageBox(ctx.presenter, stillRunningText(program), {}, MsgKind::Error, MsgButtons::Ok);
}

StoreOutcome runWithStoreNotice(MailClientContext& ctx, const StoreNotice& notice, const StoreWalk& walk)
{
    bool wouldChange = false;
    {
        // The registry stores write value by value; the trial's writes vanish
        // with the transaction it runs in.
        RegistryHive::Transaction trial(ctx.hive);
        if (trial.status() != RegStatus::Ok)
            throw std::runtime_error("Die Konten in der Registrierung können nicht geprüft werden: " +
                                     regStatusText(trial.status()));
        walk(wouldChange, true);
    }
    // Nothing would change: no notice is shown and the running state is not even looked at.
    if (!wouldChange)
        return StoreOutcome::Done;
    if (ctx.isRunning(notice.family) && stillRunsAfterRequest(ctx, notice.family, notice.text, notice.kind)) {
        sayStillRunning(ctx, notice.program);
        return StoreOutcome::ProgramStillRuns;
    }
    bool changed = false;
    // The flag is not read afterwards: Done is returned whether or not the real walk touched an
    // account.
    walk(changed, false);
    return StoreOutcome::Done;
}

} // namespace quillex
