/*
 * Install and deinstall for Outlook's account manager: each runs the shared internet-account walk
 * over the one accounts key, under the Outlook notice.
 */
#include "mailclients/outlook_accounts.h"

#include "mailclients/internet_account.h"
#include "mailclients/store_notice.h"

#include <string>

namespace quillex {

StoreOutcome installOutlookFilter(MailClientContext& ctx)
{
    // The trial flag goes unused: this walk writes only to the hive, where a trial's writes are
    // rolled back by the transaction it runs in.
    return runWithStoreNotice(ctx, outlookStoreNotice(), [&](bool& changed, bool) {
        installInternetAccounts(ctx.hive, {std::string(kOutlookAccounts)}, AccountManagerKind::Outlook,
                                changed);
    });
}

StoreOutcome deinstallOutlookFilter(MailClientContext& ctx)
{
    return runWithStoreNotice(ctx, outlookStoreNotice(), [&](bool& changed, bool) {
        deinstallInternetAccounts(ctx.hive, {std::string(kOutlookAccounts)}, AccountManagerKind::Outlook,
                                  changed);
    });
}

} // namespace quillex
