/*
 * Redirects the Internet mail services of the Windows Messaging profiles to the local server, and
 * undoes that. forEachService walks every profile, section and service key below
 * kMessagingProfiles and passes each key whose "POP3 User" can be read to installService or
 * deinstallService. A rule that returns true marks the run as changed. Both entry points run
 * inside runWithStoreNotice with the Outlook notice. Servers and users are read and written as
 * UTF-16LE binary values through readBinaryText and writeBinaryText.
 */
#include "mailclients/windows_messaging.h"

#include "mailclients/redirection.h"
#include "mailclients/registry_listing.h"
#include "mailclients/store_notice.h"
#include "platform/codepage.h"
#include "util/string_utils.h"

#include <optional>

namespace quillex {
namespace {

// "SMTP Use Auth" value that means the outgoing server asks for a login; any other value leaves
// the SMTP settings alone.
constexpr std::uint32_t kLoginRequired = 1;
// "SMTP Auth Method": the outgoing login has its own "SMTP User" and "SMTP Password".
constexpr std::uint32_t kOwnLogin = 1;

// Tells a missing value (nullopt, decided by rBin's error code) apart from a present but empty
// one, which readBinaryText cannot do because it falls back to a default.
std::optional<std::string> readPresentBinaryText(RegIniFile& reg, const std::string& name)
{
    Bytes data;
    reg.rBin(name, data, "");
    if (reg.errorCode() != 0)
        return std::nullopt;
    return fromUtf16leBytes(data, true);
}

RegIniFile serviceStore(RegistryHive& hive, const std::string& sectionKey, const std::string& service)
{
    // The area is the section key plus a trailing backslash and the section is the service name,
    // so each read and write addresses values of that one service key.
    RegIniFile reg(hive);
    reg.setArea(sectionKey + "\\");
    reg.section = service;
    return reg;
}

// Profile, section, service: a service key is an account when its "POP3 User"
// can be read.
template <class Rule> void forEachService(RegistryHive& hive, bool& changed, Rule&& rule)
{
    const std::string profiles(kMessagingProfiles);
    for (const std::string& profile : listSubKeys(hive, profiles)) {
        const std::string profileKey = subKeyPath(profiles, profile);
        for (const std::string& section : listSubKeys(hive, profileKey)) {
            const std::string sectionKey = subKeyPath(profileKey, section);
            for (const std::string& service : listSubKeys(hive, sectionKey)) {
                RegIniFile reg = serviceStore(hive, sectionKey, service);
                Bytes user;
                reg.rBin("POP3 User", user, "");
                // The "POP3 User" bytes only test readability and are read again by the rule;
                // changed is only ever set to true, so a single rewritten service is enough for
                // the notice.
                if (reg.errorCode() == 0 && rule(reg))
                    changed = true;
            }
        }
    }
}

bool installService(RegIniFile& reg)
{
    const std::string local(kLocalServer);
    // Both servers are read before anything is written. Because local is the default, a missing
    // "POP3 Server" counts as already redirected and the service is skipped.
    const std::string incoming = readBinaryText(reg, "POP3 Server", local);
    const std::string outgoing = readBinaryText(reg, "SMTP Server", local);
    // Skipping local servers keeps a second install from wrapping the user name twice.
    if (isLocalServer(incoming))
        return false;
    const std::string user = readBinaryText(reg, "POP3 User", "");
    writeBinaryText(reg, "POP3 Server", local);
    // The original incoming server is folded into the user name, so deinstallService can recover
    // both through splitRedirectedUser.
    writeBinaryText(reg, "POP3 User", redirectedUser(user, incoming));
    // Without a login the outgoing server keeps working directly.
    if (reg.rDWORD("SMTP Use Auth", 0) == kLoginRequired) {
        writeBinaryText(reg, "SMTP Server", local);
        // A login of its own keeps its user name and password: overwriting
        // them with the incoming ones would lose them for good.
        const std::optional<std::string> ownUser = reg.rDWORD("SMTP Auth Method", 0) == kOwnLogin
                                                       ? readPresentBinaryText(reg, "SMTP User")
                                                       : std::nullopt;
        if (ownUser) {
            writeBinaryText(reg, "SMTP User", redirectedUser(*ownUser, outgoing));
        } else {
            // With no login of its own, the outgoing login copies the incoming one: the password
            // is copied only when readable, and the user is redirected to the original SMTP
            // server. The method is then set to kOwnLogin, so a later install treats "SMTP User"
            // as the service's own login.
            Bytes password;
            reg.rBin("POP3 Password", password, "");
            if (reg.errorCode() == 0)
                reg.wBin("SMTP Password", password);
            writeBinaryText(reg, "SMTP User", redirectedUser(user, outgoing));
            reg.wDWORD("SMTP Auth Method", kOwnLogin);
        }
    }
    return true;
}

bool deinstallService(RegIniFile& reg)
{
    // Unlike readBinaryText, a missing "POP3 Server" counts here as not redirected, and the key is
    // reported unchanged.
    const std::optional<std::string> incoming = readPresentBinaryText(reg, "POP3 Server");
    if (!incoming || !isLocalServer(*incoming))
        return false;
    // Without an "@" the name carries no server: set to localhost by hand.
    const auto real = splitRedirectedUser(readBinaryText(reg, "POP3 User", ""));
    if (!real)
        return false;
    writeBinaryText(reg, "POP3 Server", real->server);
    writeBinaryText(reg, "POP3 User", real->user);
    if (reg.rDWORD("SMTP Use Auth", 0) == kLoginRequired &&
        posIgnoreCase(kLocalServer, readBinaryText(reg, "SMTP Server", "")) != 0) {
        // The SMTP values are restored only when "SMTP User" exists and splits into a user and a
        // server. Otherwise they stay as they are, while POP3 has already been restored and true
        // is returned.
        const std::optional<std::string> stored = readPresentBinaryText(reg, "SMTP User");
        const auto outgoing = stored ? splitRedirectedUser(*stored) : std::nullopt;
        if (outgoing) {
            writeBinaryText(reg, "SMTP User", outgoing->user);
            writeBinaryText(reg, "SMTP Server", outgoing->server);
        }
    }
    return true;
}

} // namespace

std::string readBinaryText(RegIniFile& reg, const std::string& name, const std::string& def)
{
    // A missing value yields def; a present empty value yields "".
    return readPresentBinaryText(reg, name).value_or(def);
}

void writeBinaryText(RegIniFile& reg, const std::string& name, const std::string& text)
{
    Bytes data = utf16leBytes(text, false);
    // The four zero bytes make two zero UTF-16 units. Example: "ab" becomes 4 text bytes plus 4
    // zero bytes, 8 bytes in all.
    data.insert(data.end(), 4, 0);
    reg.wBin(name, data);
}

StoreOutcome installMessagingFilter(MailClientContext& ctx)
{
    return runWithStoreNotice(ctx, outlookStoreNotice(), [&](bool& changed, bool) {
        // The callback's second flag is not used; changed reaches runWithStoreNotice through
        // forEachService.
        forEachService(ctx.hive, changed, installService);
    });
}

StoreOutcome deinstallMessagingFilter(MailClientContext& ctx)
{
    return runWithStoreNotice(ctx, outlookStoreNotice(), [&](bool& changed, bool) {
        forEachService(ctx.hive, changed, deinstallService);
    });
}

} // namespace quillex
