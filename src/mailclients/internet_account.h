#pragma once

#include "mailclients/outgoing_server_record.h"
#include "platform/registry_hive.h"

#include <string>
#include <vector>

// One account of the account-manager layout that Outlook Express (per
// identity) and Outlook share: one key per account, text values for servers
// and users, DWORD login mode "SMTP Use Sicily", binary passwords.
namespace quillex {

enum class AccountManagerKind {
    OutlookExpress, // honours "POP3 Skip Account"
    Outlook,        // redirects an account even when it is switched off
};

// Redirects the account at HKEY_CURRENT_USER\accountKey to the local servers.
// True when it changed the account.
bool installInternetAccount(RegistryHive& hive, OutgoingServerRecord& record, const std::string& accountKey,
                            AccountManagerKind kind);
// Gives a redirected account its servers back. True when it changed the account.
bool deinstallInternetAccount(RegistryHive& hive, OutgoingServerRecord& record, const std::string& accountKey,
                              AccountManagerKind kind);

// Applies install or deinstall to every subkey of each key in order; a missing
// key has no accounts and is not created. changed is set as soon as an account
// changed, so that it holds also when a later account throws.
void installInternetAccounts(RegistryHive& hive, const std::vector<std::string>& accountsKeys,
                             AccountManagerKind kind, bool& changed);
void deinstallInternetAccounts(RegistryHive& hive, const std::vector<std::string>& accountsKeys,
                               AccountManagerKind kind, bool& changed);

} // namespace quillex
