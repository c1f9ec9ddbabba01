#include "mailclients/outlook_accounts.h"

#include "mailclients/internet_account.h"
#include "mailclients/store_notice.h"

#include <string>

namespace quillex {

void installOutlookFilter(MailClientContext& ctx)
{
    runWithStoreNotice(ctx, outlookStoreNotice(), [&](bool& changed) {
        installInternetAccounts(ctx.hive, {std::string(kOutlookAccounts)}, AccountManagerKind::Outlook,
                                changed);
    });
}

void deinstallOutlookFilter(MailClientContext& ctx)
{
    runWithStoreNotice(ctx, outlookStoreNotice(), [&](bool& changed) {
        deinstallInternetAccounts(ctx.hive, {std::string(kOutlookAccounts)}, AccountManagerKind::Outlook,
                                  changed);
    });
}

} // namespace quillex
