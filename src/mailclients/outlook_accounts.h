#pragma once

#include "mailclients/mail_client_context.h"

#include <string_view>

// The accounts of Outlook's own account manager: one key, no identities.
namespace quillex {

inline constexpr std::string_view kOutlookAccounts =
    "Software\\Microsoft\\Office\\Outlook\\OMI Account Manager\\Accounts";

StoreOutcome installOutlookFilter(MailClientContext& ctx);
StoreOutcome deinstallOutlookFilter(MailClientContext& ctx);

} // namespace quillex
