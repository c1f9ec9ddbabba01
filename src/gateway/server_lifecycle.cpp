/*
 * Builds both server modules from the settings and options, starts and stops them with log lines
 * and message boxes, and adds the counters their connections report to the saved statistics. The
 * ServerContext handed to the modules captures the settings and the log by reference and names
 * this object as the statistics receiver, so all of these must outlive the modules. Listen
 * addresses are read again at each start, so a change in the settings takes effect on the next
 * start without rebuilding the modules.
 */
#include "gateway/server_lifecycle.h"

#include "platform/date_time.h"
#include "settings/log_class.h"
#include "settings/registry_settings.h"

namespace quillex {

ServerLifecycle::ServerLifecycle(RegistrySettings& settings, LogClass& log, Dispatcher& dispatcher,
                                 MessagePresenter& presenter, const ServerOptions& options)
    : m_settings(settings), m_log(log), m_presenter(presenter), m_listenOverride(options.listenAddresses)
{
    ServerContext context;
    // Captured by reference: the lambda writes through the LogClass given to the constructor, not
    // a copy.
    context.log = [&log](const std::string& line) { log.writeToLog(line); };
    context.scriptConnection = [&settings] { return settings.scriptConnection(); };
    context.dispatcher = &dispatcher;
    context.statistics = this;
    context.presenter = &presenter;
    context.prompt = options.prompt;
    context.tlsFiles = options.tlsFiles;
    // Already usable here: m_settings and m_listenOverride were set in the initializer list before
    // the body runs.
    context.listenAddresses = listenAddresses();
    context.limits = options.limits;
    m_pop3 = std::make_unique<Pop3ServerModule>(context);
    m_smtp = std::make_unique<SmtpServerModule>(context);

    // Of these values, only the POP3 port is read from the settings again later, in
    // startPop3Server().
    const ProgramSettings programSettings = settings.programSettings();
    m_pop3->setPort(programSettings.pop3ServerPort);
    m_pop3->setTlsPort(options.pop3TlsPort);
    m_smtp->setPort(programSettings.smtpServerPort);
    m_smtp->setSubmissionPort(options.smtpSubmissionPort);
    m_smtp->setTlsPort(options.smtpTlsPort);
    m_smtp->setSmtpServerUseSmtp(programSettings.smtpServerUseSMTP);
}

ServerLifecycle::~ServerLifecycle()
{
    // The modules stop their connections first; what those hand over after
    // this is dropped with the dispatcher's queue.
    m_pop3.reset();
    m_smtp.reset();
}

void ServerLifecycle::log(const std::string& line)
{
    m_log.writeToLog(line);
}

std::vector<std::string> ServerLifecycle::listenAddresses() const
{
    return m_listenOverride.empty() ? parseListenAddresses(m_settings.programSettings().listenAddresses)
                                    : m_listenOverride;
}

void ServerLifecycle::startSmtpServer()
{
    log("Versuche SMTP-Server zu starten...");
    try {
        m_smtp->setListenAddresses(listenAddresses());
        m_smtp->setEnabled(true);
        // A module may report itself inactive without throwing; that case gets only the failure
        // log line and no message box.
        log(m_smtp->active() ? "SMTP-Server erfolgreich gestartet."
                             : "SMTP-Server nicht erfolgreich gestartet.");
    } catch (const std::exception& e) {
        log("SMTP-Server nicht erfolgreich gestartet.");
        messageBox(m_presenter,
                   "Konnte SMTP-Server nicht starten, Meldung: \"" + std::string(e.what()) + "\"", {},
                   MsgKind::Error, MsgButtons::Ok);
    }
}

void ServerLifecycle::startPop3Server()
{
    log("Versuche POP3-Server zu starten...");
    try {
        // Reread at each start, so a POP3 port changed in the configuration applies without
        // rebuilding the module; the SMTP start has no such step.
        m_pop3->setPort(m_settings.programSettings().pop3ServerPort);
        m_pop3->setListenAddresses(listenAddresses());
        m_pop3->setEnabled(true);
        log(m_pop3->active() ? "POP3-Server erfolgreich gestartet."
                             : "POP3-Server nicht erfolgreich gestartet.");
    } catch (const std::exception& e) {
        messageBox(m_presenter,
                   "Konnte POP3-Server nicht starten, Meldung: \"" + std::string(e.what()) +
                       "\"\r\rStellen Sie in der Konfiguration einen anderen Port ein.",
                   {}, MsgKind::Error, MsgButtons::Ok);
        log("POP3-Server nicht erfolgreich gestartet.");
    }
}

void ServerLifecycle::disconnect()
{
    log("Beende alle Serververbindungen...");
    m_pop3->setEnabled(false);
    log("POP3-Server wurde heruntergefahren.");
    log("SMTP-Server wird heruntergefahren...");
    m_smtp->setEnabled(false);
    log("SMTP-Server wurde heruntergefahren.");
    log("Serververbindungen beendet.");
}

void ServerLifecycle::incPop3Statistic(TimePoint lastAccess, std::int64_t mailCount, std::int64_t byteCount)
{
    Statistics& statistics = m_settings.statistics();
    statistics.pop3LastAccess = fromTimePoint(lastAccess);
    // Counts add up across calls, while the last access time is simply replaced.
    statistics.pop3EMailCount += static_cast<std::int32_t>(mailCount);
    statistics.pop3ByteCount += byteCount;
    updateStatistics();
}

void ServerLifecycle::incSmtpStatistic(TimePoint lastAccess, std::int64_t mailCount, std::int64_t byteCount)
{
    Statistics& statistics = m_settings.statistics();
    statistics.smtpLastAccess = fromTimePoint(lastAccess);
    statistics.smtpEMailCount += static_cast<std::int32_t>(mailCount);
    statistics.smtpByteCount += byteCount;
    updateStatistics();
}

void ServerLifecycle::updateStatistics()
{
    // Saved on every report and before the callback, so whoever the callback notifies finds the
    // new figures already stored.
    m_settings.writeStatistics();
    if (m_onStatisticsChanged)
        m_onStatisticsChanged();
}

void ServerLifecycle::getCurrentOpenConnections(std::vector<std::string>& lines) const
{
    // Cleared first, so the caller's vector ends up holding only the current connections.
    lines.clear();
    m_pop3->getCurrentOpenConnections(lines);
    m_smtp->getCurrentOpenConnections(lines);
}

} // namespace quillex
