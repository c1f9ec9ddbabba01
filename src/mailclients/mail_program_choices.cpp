#include "mailclients/mail_program_choices.h"

#include "mailclients/mozilla_profiles.h"
#include "mailclients/outlook_accounts.h"
#include "mailclients/outlook_express.h"
#include "mailclients/windows_mail.h"
#include "mailclients/windows_messaging.h"
#include "platform/message_box.h"

namespace quillex {
namespace {

template <class Install, class Deinstall>
void applyRow(MailProgramChoice choice, Install&& install, Deinstall&& deinstall)
{
    if (choice == MailProgramChoice::Install)
        install();
    else if (choice == MailProgramChoice::Deinstall)
        deinstall();
}

} // namespace

void applyMailProgramChoices(MailClientContext& ctx, const MailProgramChoices& choices)
{
    const bool anyChosen = [&] {
        for (MailProgramChoice c : {choices.outlookExpress, choices.outlook, choices.mozilla,
                                    choices.windowsMail, choices.windowsLiveMail})
            if (c != MailProgramChoice::Nothing)
                return true;
        return false;
    }();

    applyRow(
        choices.outlookExpress, [&] { installOEFilter(ctx); }, [&] { deinstallOEFilter(ctx); });
    applyRow(
        choices.outlook,
        [&] {
            installOutlookFilter(ctx);
            installMessagingFilter(ctx);
        },
        [&] {
            deinstallOutlookFilter(ctx);
            deinstallMessagingFilter(ctx);
        });
    applyRow(
        choices.mozilla, [&] { installMozillaFilter(ctx); }, [&] { deinstallMozillaFilter(ctx, false); });
    applyRow(
        choices.windowsMail, [&] { installWMFilter(ctx); }, [&] { deinstallWMFilter(ctx); });
    applyRow(
        choices.windowsLiveMail, [&] { installWLMFilter(ctx); }, [&] { deinstallWLMFilter(ctx); });

    if (anyChosen)
        messageBox(ctx.presenter, kChoicesAppliedNotice, kChoicesAppliedCaption, MsgKind::Information,
                   MsgButtons::Ok);
}

void deinstallAllFilters(MailClientContext& ctx)
{
    deinstallOEFilter(ctx);
    deinstallOutlookFilter(ctx);
    deinstallMessagingFilter(ctx);
    deinstallMozillaFilter(ctx, true);
    deinstallWMFilter(ctx);
    deinstallWLMFilter(ctx);
}

} // namespace quillex
