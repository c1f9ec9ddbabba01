#pragma once

#include "mailclients/mail_client_context.h"
#include "settings/reg_ini_file.h"

#include <string>
#include <string_view>

// The Internet mail services of the Windows Messaging profiles that Outlook
// uses: one key per service, three levels below the profiles key (profile,
// section, service), servers and users as UTF-16LE text in binary values.
namespace quillex {

inline constexpr std::string_view kMessagingProfiles =
    "Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows Messaging Subsystem\\Profiles";

// The binary value as UTF-16LE text up to its first zero unit; def when the
// value cannot be read.
std::string readBinaryText(RegIniFile& reg, const std::string& name, const std::string& def);
// The text as UTF-16LE followed by two zero units (four zero bytes), as binary data.
void writeBinaryText(RegIniFile& reg, const std::string& name, const std::string& text);

StoreOutcome installMessagingFilter(MailClientContext& ctx);
StoreOutcome deinstallMessagingFilter(MailClientContext& ctx);

} // namespace quillex
