#pragma once

#include "mailclients/mail_client_context.h"
#include "mailclients/mail_program_choices.h"
#include "settings/program_settings.h"
#include "settings/script_setup.h"

#include <cstdint>

namespace quillex {

class AutostartSwitch;
class LogClass;
class RegistrySettings;
class ServerLifecycle;

// Everything the settings dialog edits, as it hands it back on OK.
struct SettingsChoices {
    ScriptSetup script;
    bool autoStart = false;
    std::int32_t pop3ServerPort = 110;
    std::int32_t smtpServerPort = 25;
    std::int32_t maxLogFileSize = 1; // megabytes
    ProxySettings proxySettings;     // as the controls stand; stored through proxyAsChosen()
    SocksSettings socksSettings;
    MailProgramChoices mailPrograms; // every row on "Nothing" when the dialog opens
};

// What the settings dialog's OK changes, without the dialog: the caller fills
// the dialog from current() and hands what came back to apply(). Runs on the
// thread that owns the servers; the servers keep running meanwhile unless a
// port changed.
class SettingsApply {
public:
    SettingsApply(RegistrySettings& settings, LogClass& log, ServerLifecycle& servers,
                  AutostartSwitch& autostart, MailClientContext& mailClients);

    SettingsChoices current() const;

    // In this order: script set-up; autostart switched only when it changes;
    // ports and log size stored, the log's cap set at once; a server whose
    // port changed stopped and given the new port; the SMTP mode handed to
    // the SMTP server; proxy and SOCKS stored and everything saved; the mail
    // programs changed; a stopped server started again, SMTP first.
    //
    // A mail-program store that fails ends the mail-program changes; its error
    // is shown after the stopped servers were started again, so a failure
    // there never leaves a server off.
    void apply(const SettingsChoices& choices);

private:
    RegistrySettings& m_settings;
    LogClass& m_log;
    ServerLifecycle& m_servers;
    AutostartSwitch& m_autostart;
    MailClientContext& m_mailClients;
};

} // namespace quillex
