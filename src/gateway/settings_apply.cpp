/*
 * Turns the settings dialog's choices into live state and back. current() gathers the stored
 * program settings plus the autostart switch's own state. apply() writes the choices into the
 * settings record in three stages, sets the log cap, the autostart switch and both server modules,
 * and saves once. It then starts any server it stopped. A server is stopped by disabling its
 * module and started again when its enabled flag is off, so the two halves of apply() must stay in
 * this order.
 */
#include "gateway/settings_apply.h"

#include "gateway/server_lifecycle.h"
#include "platform/autostart_switch.h"
#include "platform/message_box.h"
#include "settings/log_class.h"
#include "settings/registry_settings.h"

#include <exception>
#include <optional>
#include <string>

namespace quillex {

SettingsApply::SettingsApply(RegistrySettings& settings, LogClass& log, ServerLifecycle& servers,
                             AutostartSwitch& autostart, MailClientContext& mailClients)
    : m_settings(settings), m_log(log), m_servers(servers), m_autostart(autostart), m_mailClients(mailClients)
{}

SettingsChoices SettingsApply::current() const
{
    const ProgramSettings settings = m_settings.programSettings();
    SettingsChoices choices;
    choices.script = scriptSetupOf(settings);
    // Autostart comes from the switch itself, not from the settings record.
    choices.autoStart = m_autostart.isAutoStart();
    choices.pop3ServerPort = settings.pop3ServerPort;
    choices.smtpServerPort = settings.smtpServerPort;
    choices.maxLogFileSize = settings.maxLogFileSize;
    choices.proxySettings = settings.proxySettings;
    choices.socksSettings = settings.socksSettings;
    return choices;
}

void SettingsApply::apply(const SettingsChoices& choices)
{
    // Each step replaces the record as a whole: connection threads read the
    // script address and proxy under the settings' lock meanwhile.
    ProgramSettings settings = m_settings.programSettings();
    putScriptSetup(settings, choices.script);
    m_settings.setProgramSettings(settings);

    const bool autoStart = m_autostart.isAutoStart();
    if (choices.autoStart != autoStart)
        m_autostart.setAutoStart(choices.autoStart);

    settings.pop3ServerPort = choices.pop3ServerPort;
    settings.smtpServerPort = choices.smtpServerPort;
    settings.maxLogFileSize = choices.maxLogFileSize;
    m_settings.setProgramSettings(settings);
    m_log.setMaxLogFileSize(choices.maxLogFileSize);

    // Only a port change stops a server; one that failed to listen stays
    // enabled and is therefore not started again below.
    Pop3ServerModule& pop3 = m_servers.pop3();
    SmtpServerModule& smtp = m_servers.smtp();
    // Example: POP3 moves from 110 to 1110 while SMTP stays on 25. Only POP3 is disabled here, so
    // only startPop3Server() runs below.
    if (pop3.port() != choices.pop3ServerPort) {
        pop3.setEnabled(false);
        pop3.setPort(choices.pop3ServerPort);
    }
    if (smtp.port() != choices.smtpServerPort) {
        smtp.setEnabled(false);
        smtp.setPort(choices.smtpServerPort);
    }
    smtp.setSmtpServerUseSmtp(choices.script.smtpServerUseSMTP);

    settings.proxySettings = proxyAsChosen(choices.proxySettings);
    settings.socksSettings = choices.socksSettings;
    m_settings.setProgramSettings(settings);
    // The one save, made after all three stages are in the record.
    m_settings.writeProgramSettings();

    std::optional<std::string> mailProgramError;
    try {
        applyMailProgramChoices(m_mailClients, choices.mailPrograms);
    } catch (const std::exception& e) {
        mailProgramError = e.what();
    }

    // Set when either server was started, so the statistics are refreshed at most once.
    bool started = false;
    if (!smtp.enabled()) {
        m_servers.startSmtpServer();
        started = true;
    }
    if (!pop3.enabled()) {
        m_servers.startPop3Server();
        started = true;
    }
    // Whoever shows the servers' state learns of the restart.
    if (started)
        m_servers.updateStatistics();

    if (mailProgramError)
        messageBox(m_mailClients.presenter, *mailProgramError, {}, MsgKind::Error, MsgButtons::Ok);
}

} // namespace quillex
