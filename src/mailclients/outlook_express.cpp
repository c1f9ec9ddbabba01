/*
 * Reads the Outlook Express identities from the hive and turns them into the ordered list of
 * accounts keys that install and deinstall walk. Each walk builds a fresh OutlookExpress inside
 * its lambda, so the trial run and the real run each read the identities anew. The keys then go to
 * the shared internet-account code under the Outlook Express error notice.
 */
#include "mailclients/outlook_express.h"

#include "mailclients/internet_account.h"
#include "mailclients/registry_listing.h"
#include "mailclients/store_notice.h"
#include "util/ascii.h"

namespace quillex {

OutlookExpress::OutlookExpress(RegistryHive& hive)
{
    // A missing default id becomes empty, so no identity with a non-empty name matches it, and
    // every identity then gets its own key before the shared one.
    m_defaultUserId = readKeyText(hive, kIdentitiesKey, "Default User ID").value_or("");
    for (std::string& name : listSubKeys(hive, kIdentitiesKey)) {
        const std::string key = subKeyPath(kIdentitiesKey, name);
        OEIdentity identity;
        identity.userId = readKeyText(hive, key, "User ID").value_or("");
        identity.userName = readKeyText(hive, key, "Username").value_or("");
        // The name is moved in only after its last use in building the key path above.
        identity.key = std::move(name);
        m_identities.push_back(std::move(identity));
    }
}

std::vector<std::string> OutlookExpress::accountKeys() const
{
    const std::string shared(kAccountManagerAccounts);
    std::vector<std::string> keys;
    for (const OEIdentity& identity : m_identities) {
        // For an identity subkey "{A1}" this gives "Identities\{A1}\Software\Microsoft\Internet
        // Account Manager\Accounts".
        const std::string own = subKeyPath(subKeyPath(kIdentitiesKey, identity.key), kAccountManagerAccounts);
        // Key names compare without case in the registry, so the id does too.
        if (equalsIgnoreAsciiCase(identity.key, m_defaultUserId)) {
            keys.push_back(shared);
            keys.push_back(own);
        } else {
            keys.push_back(own);
            keys.push_back(shared);
        }
    }
    return keys;
}

namespace {

StoreNotice outlookExpressNotice()
{
    return {MailProgramFamily::OutlookExpress, kOutlookExpressNoticeText, MsgKind::Error,
            kOutlookExpressName};
}

} // namespace

StoreOutcome installOEFilter(MailClientContext& ctx)
{
    return runWithStoreNotice(ctx, outlookExpressNotice(), [&](bool& changed, bool) {
        const OutlookExpress oe(ctx.hive);
        installInternetAccounts(ctx.hive, oe.accountKeys(), AccountManagerKind::OutlookExpress, changed);
    });
}

StoreOutcome deinstallOEFilter(MailClientContext& ctx)
{
    return runWithStoreNotice(ctx, outlookExpressNotice(), [&](bool& changed, bool) {
        const OutlookExpress oe(ctx.hive);
        deinstallInternetAccounts(ctx.hive, oe.accountKeys(), AccountManagerKind::OutlookExpress, changed);
    });
}

} // namespace quillex
