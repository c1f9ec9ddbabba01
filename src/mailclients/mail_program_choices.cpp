/*
 * Turns the user's per-row choices into install or deinstall calls on each mail program's settings
 * store. Every call's outcome goes to one StillRunning collector, which keeps the display names of
 * programs whose store was left alone. applyMailProgramChoices shows the closing notice only when
 * a row asked for something and no store was left. deinstallAllFilters runs every deinstall in a
 * fixed order for removal of the program. Nothing here catches exceptions, so a throwing store
 * stops the remaining calls.
 */
#include "mailclients/mail_program_choices.h"

#include "mailclients/mozilla_profiles.h"
#include "mailclients/outlook_accounts.h"
#include "mailclients/outlook_express.h"
#include "mailclients/windows_mail.h"
#include "mailclients/windows_messaging.h"
#include "platform/message_box.h"

#include <algorithm>

namespace quillex {
namespace {

// Notes a row's program when one of its stores was left alone.
class StillRunning {
public:
    void note(const char* program, StoreOutcome outcome)
    {
        // The Outlook row notes two stores, so a name already listed is not added again; the
        // search compares text, not pointers.
        if (outcome == StoreOutcome::ProgramStillRuns &&
            std::find(m_programs.begin(), m_programs.end(), program) == m_programs.end())
            m_programs.emplace_back(program);
    }
    const ProgramsStillRunning& programs() const { return m_programs; }

private:
    ProgramsStillRunning m_programs;
};

template <class Install, class Deinstall>
void applyRow(MailProgramChoice choice, Install&& install, Deinstall&& deinstall)
{
    // Nothing calls neither lambda, so that row's stores are not touched at all.
    if (choice == MailProgramChoice::Install)
        install();
    else if (choice == MailProgramChoice::Deinstall)
        deinstall();
}

} // namespace

ProgramsStillRunning applyMailProgramChoices(MailClientContext& ctx, const MailProgramChoices& choices)
{
    // Decided from the choices before any row runs, so the notice depends on what was asked, not
    // on what changed.
    const bool anyChosen = [&] {
        for (MailProgramChoice c : {choices.outlookExpress, choices.outlook, choices.mozilla,
                                    choices.windowsMail, choices.windowsLiveMail})
            if (c != MailProgramChoice::Nothing)
                return true;
        return false;
    }();

    StillRunning left;
    applyRow(
        choices.outlookExpress, [&] { left.note(kOutlookExpressName, installOEFilter(ctx)); },
        [&] { left.note(kOutlookExpressName, deinstallOEFilter(ctx)); });
    applyRow(
        choices.outlook,
        [&] {
            left.note(kOutlookName, installOutlookFilter(ctx));
            // Windows Messaging is worked on even when the account manager's store was left, and
            // each outcome is noted separately.
            left.note(kOutlookName, installMessagingFilter(ctx));
        },
        [&] {
            left.note(kOutlookName, deinstallOutlookFilter(ctx));
            left.note(kOutlookName, deinstallMessagingFilter(ctx));
        });
    applyRow(
        choices.mozilla, [&] { left.note(kMozillaName, installMozillaFilter(ctx)); },
        [&] { left.note(kMozillaName, deinstallMozillaFilter(ctx, false)); });
    applyRow(
        choices.windowsMail, [&] { left.note(kWindowsMailName, installWMFilter(ctx)); },
        [&] { left.note(kWindowsMailName, deinstallWMFilter(ctx)); });
    applyRow(
        choices.windowsLiveMail, [&] { left.note(kWindowsLiveMailName, installWLMFilter(ctx)); },
        [&] { left.note(kWindowsLiveMailName, deinstallWLMFilter(ctx)); });

    // Where a program still ran its message said so; the closing notice would claim otherwise.
    if (anyChosen && left.programs().empty())
        messageBox(ctx.presenter, kChoicesAppliedNotice, kChoicesAppliedCaption, MsgKind::Information,
                   MsgButtons::Ok);
    // Names come in row order: Outlook Express, Outlook, Mozilla, Windows Mail, Windows Live Mail.
    return left.programs();
}

ProgramsStillRunning deinstallAllFilters(MailClientContext& ctx)
{
    StillRunning left;
    left.note(kOutlookExpressName, deinstallOEFilter(ctx));
    left.note(kOutlookName, deinstallOutlookFilter(ctx));
    left.note(kOutlookName, deinstallMessagingFilter(ctx));
    // Only this removal path restores the Mozilla family silently.
    left.note(kMozillaName, deinstallMozillaFilter(ctx, true));
    left.note(kWindowsMailName, deinstallWMFilter(ctx));
    left.note(kWindowsLiveMailName, deinstallWLMFilter(ctx));
    return left.programs();
}

} // namespace quillex
