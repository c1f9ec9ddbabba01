#include "mailclients/outlook_accounts.h"

#include "mailclients/internet_account.h"
#include "mailclients/store_notice.h"

#include <string>

namespace quillex {
namespace {

StoreNotice outlookNotice()
{
    return {MailProgramFamily::Outlook, kOutlookNoticeText, MsgKind::Information};
}

} // namespace

void installOutlookFilter(MailClientContext& ctx)
{
    runWithStoreNotice(ctx, outlookNotice(), [&](bool& changed) {
        installInternetAccounts(ctx.hive, {std::string(kOutlookAccounts)}, AccountManagerKind::Outlook,
                                changed);
    });
}

void deinstallOutlookFilter(MailClientContext& ctx)
{
    runWithStoreNotice(ctx, outlookNotice(), [&](bool& changed) {
        deinstallInternetAccounts(ctx.hive, {std::string(kOutlookAccounts)}, AccountManagerKind::Outlook,
                                  changed);
    });
}

} // namespace quillex
