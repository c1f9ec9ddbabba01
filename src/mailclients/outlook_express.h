#pragma once

#include "mailclients/mail_client_context.h"
#include "platform/registry_hive.h"

#include <string>
#include <string_view>
#include <vector>

namespace quillex {

inline constexpr std::string_view kAccountManagerAccounts =
    "Software\\Microsoft\\Internet Account Manager\\Accounts";
inline constexpr std::string_view kIdentitiesKey = "Identities";

struct OEIdentity {
    std::string key; // the subkey name below "Identities"
    std::string userId;
    std::string userName;
};

// The identities of Outlook Express, read once when made. Each identity may
// keep accounts of its own besides the shared ones.
class OutlookExpress {
public:
    explicit OutlookExpress(RegistryHive& hive);

    const std::string& defaultUserId() const { return m_defaultUserId; }
    const std::vector<OEIdentity>& identities() const { return m_identities; }

    // The accounts keys to visit, in order: per identity its own and the shared
    // key, the shared one first for the default identity. Here, as on the NT
    // family, both are visited, so the shared key comes once per identity.
    std::vector<std::string> accountKeys() const;

private:
    std::string m_defaultUserId;
    std::vector<OEIdentity> m_identities;
};

StoreOutcome installOEFilter(MailClientContext& ctx);
StoreOutcome deinstallOEFilter(MailClientContext& ctx);

} // namespace quillex
