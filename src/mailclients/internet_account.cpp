#include "mailclients/internet_account.h"

#include "mailclients/redirection.h"
#include "mailclients/registry_listing.h"
#include "platform/reg_file.h"
#include "settings/reg_ini_file.h"
#include "util/string_utils.h"

#include <optional>

namespace quillex {
namespace {

constexpr std::uint32_t kLoginWithIncomingAccount = 2;
constexpr std::uint32_t kLoginOfItsOwn = 3;

RegIniFile accountStore(RegistryHive& hive, const std::string& accountKey)
{
    RegIniFile reg(hive);
    const auto cut = accountKey.rfind('\\');
    reg.setArea(accountKey.substr(0, cut + 1));
    reg.section = accountKey.substr(cut + 1);
    return reg;
}

// A text value, or nullopt when it is not there: the rules must tell a missing
// user name from an empty one.
std::optional<std::string> readPresent(RegIniFile& reg, const std::string& name)
{
    std::string text = reg.rStr(name, "");
    if (reg.errorCode() != 0)
        return std::nullopt;
    return text;
}

// The note of a replaced outgoing server is kept under the account's full key
// name, which stays the same from install to deinstall.
std::string recordId(const std::string& accountKey)
{
    return rootedKeyName(RegRoot::CurrentUser, accountKey);
}

// Hotmail accounts (web mail) and accounts with nothing to send or fetch
// through are none of ours.
bool isHotmail(RegIniFile& reg)
{
    return reg.rStr("HTTPMail Friendly Name", "") == "Hotmail";
}

bool isEmptyAccount(RegIniFile& reg)
{
    return reg.rStr("POP3 Password2", "").empty() && reg.rStr("POP3 Server", "").empty() &&
           reg.rStr("SMTP Server", "").empty();
}

bool isSwitchedOff(RegIniFile& reg)
{
    return reg.rDWORD("POP3 Skip Account", 0) == 1;
}

bool mentionsLocalServer(const std::string& server)
{
    return posIgnoreCase(kLocalServer, server) != 0;
}

} // namespace

bool installInternetAccount(RegistryHive& hive, OutgoingServerRecord& record, const std::string& accountKey,
                            AccountManagerKind kind)
{
    RegIniFile reg = accountStore(hive, accountKey);
    if (isHotmail(reg) || isEmptyAccount(reg))
        return false;
    if (kind == AccountManagerKind::OutlookExpress && isSwitchedOff(reg))
        return false;
    // An account without an incoming server (IMAP, news, directory) reads as
    // already redirected and is passed over.
    const std::string incoming = reg.rStr("POP3 Server", std::string(kLocalServer));
    const std::optional<std::string> outgoingValue = readPresent(reg, "SMTP Server");
    const std::string outgoing = outgoingValue.value_or(std::string(kLocalServer));
    if (isLocalServer(incoming))
        return false;
    // The real user name would be lost without a value to carry it.
    const std::optional<std::string> user = readPresent(reg, "POP3 User Name");
    if (!user)
        return false;
    const std::uint32_t mode = reg.rDWORD("SMTP Use Sicily", 0);
    std::optional<std::string> outgoingUser;
    if (mode == kLoginOfItsOwn)
        outgoingUser = readPresent(reg, "SMTP User Name");
    // A login of its own without a user name has no place for the real
    // outgoing server: that side keeps sending directly.
    const bool outgoingStays = mode == kLoginOfItsOwn && !outgoingUser;

    reg.wStr("POP3 Server", std::string(kLocalServer));
    if (!outgoingStays)
        reg.wStr("SMTP Server", std::string(kLocalServer));
    reg.wStr("POP3 User Name", redirectedUser(*user, incoming));
    if (mode == kLoginWithIncomingAccount) {
        // The local server needs the login in the outgoing user name, so the
        // account gets a login of its own with the incoming password.
        Bytes password;
        reg.rBin("POP3 Password2", password, "");
        if (reg.errorCode() == 0)
            reg.wBin("SMTP Password2", password);
        reg.wStr("SMTP User Name", redirectedUser(*user, outgoing));
        reg.wDWORD("SMTP Use Sicily", kLoginOfItsOwn);
    } else if (mode == kLoginOfItsOwn) {
        if (outgoingUser)
            reg.wStr("SMTP User Name", redirectedUser(*outgoingUser, outgoing));
    } else if (outgoingValue) {
        record.remember(recordId(accountKey), *outgoingValue);
    }
    return true;
}

bool deinstallInternetAccount(RegistryHive& hive, OutgoingServerRecord& record, const std::string& accountKey,
                              AccountManagerKind kind)
{
    RegIniFile reg = accountStore(hive, accountKey);
    if (isHotmail(reg))
        return false;
    if (kind == AccountManagerKind::OutlookExpress && (isSwitchedOff(reg) || isEmptyAccount(reg)))
        return false;
    const std::optional<std::string> incoming = readPresent(reg, "POP3 Server");
    if (!incoming || !isLocalServer(*incoming))
        return false;
    // Without an "@" the name carries no server: set to localhost by hand.
    const auto real = splitRedirectedUser(reg.rStr("POP3 User Name", ""));
    if (!real)
        return false;
    reg.wStr("POP3 Server", real->server);
    reg.wStr("POP3 User Name", real->user);

    const std::optional<std::string> noted = record.take(recordId(accountKey));
    const bool outgoingLocal = mentionsLocalServer(reg.rStr("SMTP Server", ""));
    if (reg.rDWORD("SMTP Use Sicily", 0) == kLoginOfItsOwn && outgoingLocal) {
        const std::optional<std::string> stored = readPresent(reg, "SMTP User Name");
        const auto outgoing = stored ? splitRedirectedUser(*stored) : std::nullopt;
        if (outgoing) {
            reg.wStr("SMTP User Name", outgoing->user);
            reg.wStr("SMTP Server", outgoing->server);
        }
    } else if (noted && outgoingLocal) {
        // A server changed by hand since install stays as the user set it.
        reg.wStr("SMTP Server", *noted);
    }
    return true;
}

namespace {

template <class Rule>
void forEachAccount(RegistryHive& hive, const std::vector<std::string>& accountsKeys, bool& changed,
                    Rule&& rule)
{
    for (const std::string& accounts : accountsKeys)
        for (const std::string& name : listSubKeys(hive, accounts))
            if (rule(subKeyPath(accounts, name)))
                changed = true;
}

} // namespace

void installInternetAccounts(RegistryHive& hive, const std::vector<std::string>& accountsKeys,
                             AccountManagerKind kind, bool& changed)
{
    OutgoingServerRecord record(hive);
    forEachAccount(hive, accountsKeys, changed, [&](const std::string& account) {
        return installInternetAccount(hive, record, account, kind);
    });
}

void deinstallInternetAccounts(RegistryHive& hive, const std::vector<std::string>& accountsKeys,
                               AccountManagerKind kind, bool& changed)
{
    OutgoingServerRecord record(hive);
    forEachAccount(hive, accountsKeys, changed, [&](const std::string& account) {
        return deinstallInternetAccount(hive, record, account, kind);
    });
}

} // namespace quillex
