/*
 * Runs the program's lifecycle without widgets. start() restores the saved place, loads the
 * settings, sets up the log and servers, and runs the first-start wizard. The status texts are
 * built from the settings' statistics and each server's state, and windowShown triggers the update
 * reminder. closeRequest and quit stop the servers in a fixed order. Every UI call goes through
 * MainView, and the servers' hand-offs go through the gated dispatcher, which quit drains before
 * it frees the servers and then the settings.
 */
#include "ui/app_core.h"

#include "gateway/first_start_setup.h"
#include "platform/date_time.h"
#include "util/byte_size.h"

#include <cmath>

namespace quillex::ui {
namespace {

ServerStatusTexts serverTexts(bool ready, DateTime lastAccess, std::int32_t eMailCount, std::int64_t bytes)
{
    // A last access of 0 means never and shows "-". Example: (false, 0, 0, 0) gives kNotReady,
    // "-", "0" and the formatted zero byte count.
    return {ready ? kReady : kNotReady, lastAccess == 0 ? "-" : formatDateTime(lastAccess),
            std::to_string(eMailCount), formatByteSize(bytes, false)};
}

} // namespace

AppCore::AppCore(RegistryHive& hive, MessagePresenter& presenter, Dispatcher& dispatcher, MainView& view,
                 AppOptions options)
    : m_hive(hive), m_presenter(presenter), m_dispatcher(dispatcher), m_view(view),
      m_options(std::move(options))
{}

AppCore::~AppCore()
{
    quit();
}

void AppCore::start()
{
    // The place is read from the hive directly, before the settings object exists.
    if (const auto position = readWindowPosition(m_hive, kMainWindowPositionKey))
        m_view.applyWindowPosition(*position);
    m_settings = std::make_unique<RegistrySettings>(m_hive, &m_presenter, m_options.environment);
    m_settings->readProgramSettings();
    m_view.setTitle("Quillex");
    // The log gets its data path and size limit before the servers, which write to it, are built.
    m_log.setDataPath(m_settings->getDataPath());
    m_log.setMaxLogFileSize(m_settings->programSettings().maxLogFileSize);
    // The modules get the log, their ports and the SMTP mode here.
    m_servers =
        std::make_unique<ServerLifecycle>(*m_settings, m_log, m_dispatcher, m_presenter, m_options.servers);
    // The handler is registered before the servers start, so their first statistics change already
    // reaches the view.
    m_servers->setOnStatisticsChanged([this] { m_view.showStatus(statusTexts()); });
    m_view.prepareTray();
    m_servers->startSmtpServer();
    m_servers->startPop3Server();
    updateStatistics();
    // On the first start the wizard runs, completeFirstStart records that it ran, and the window
    // is shown even when a tray exists.
    if (m_settings->programSettings().firstStart) {
        m_view.runWelcomeWizard();
        completeFirstStart(*m_settings);
        m_view.showMainWindow();
    }
}

StatusTexts AppCore::statusTexts() const
{
    // Before start() both boxes show not ready with zero counters.
    if (!m_settings)
        return {serverTexts(false, 0, 0, 0), serverTexts(false, 0, 0, 0)};
    const Statistics& s = m_settings->statistics();
    // A server counts as ready only when it is both enabled and active.
    const bool pop3Ready = m_servers && m_servers->pop3().enabled() && m_servers->pop3().active();
    const bool smtpReady = m_servers && m_servers->smtp().enabled() && m_servers->smtp().active();
    return {serverTexts(pop3Ready, s.pop3LastAccess, s.pop3EMailCount, s.pop3ByteCount),
            serverTexts(smtpReady, s.smtpLastAccess, s.smtpEMailCount, s.smtpByteCount)};
}

void AppCore::updateStatistics()
{
    if (m_servers)
        m_servers->updateStatistics(); // saves, then shows through the handler
    else
        m_view.showStatus(statusTexts());
}

bool AppCore::updateReminderDue() const
{
    if (!m_settings)
        return false;
    // The difference is a number of days with a fraction. Because of floor, 30.9 days gives 30 and
    // is not due, while 31.0 is due.
    const double days = m_options.environment.now() - m_settings->programSettings().lastUpdate;
    return std::floor(days) > 30;
}

void AppCore::windowShown()
{
    updateStatistics();
    if (!updateReminderDue())
        return;
    // On Yes the update starts and the stored date is left as it is.
    if (messageBox(m_presenter, kUpdateReminderText, "Quillex", MsgKind::Confirmation, MsgButtons::YesNo) ==
        MsgResult::Yes) {
        m_view.startOnlineUpdate();
        return;
    }
    // On No, now is stored, so the reminder returns only after another 31 whole days.
    ProgramSettings settings = m_settings->programSettings();
    settings.lastUpdate = m_options.environment.now();
    m_settings->setProgramSettings(settings);
    m_settings->writeProgramSettings();
}

void AppCore::saveWindowPosition()
{
    if (const auto position = m_view.windowPosition())
        writeWindowPosition(m_hive, kMainWindowPositionKey, *position);
}

bool AppCore::closeRequest()
{
    if (!m_servers)
        return true;
    // POP3 is stopped before the question and stays stopped even if the user keeps the program.
    m_servers->pop3().setEnabled(false);
    SmtpServerModule& smtp = m_servers->smtp();
    // The question is asked only while SMTP is enabled and has open connections; otherwise SMTP is
    // stopped without asking.
    if (smtp.getOpenConnections() > 0 && smtp.enabled() &&
        messageBox(m_presenter, kMailProgramConnectedText, {}, MsgKind::Confirmation, MsgButtons::YesNo) ==
            MsgResult::No)
        return false;
    smtp.setEnabled(false);
    return true;
}

void AppCore::quit()
{
    if (m_quitDone)
        return;
    // The flag is set first so a nested call from the view during teardown returns at once.
    m_quitDone = true;
    saveWindowPosition();
    m_view.removeTrayIcon();
    // Help, status dialogs and an update check in flight read the servers and
    // the settings: they go before either is freed.
    m_view.closeCompanions();
    if (m_servers) {
        m_servers->disconnect();
        m_servers->pop3().setEnabled(false);
        m_servers->smtp().setEnabled(false);
        // The counters of the connections just cut are still added and saved.
        m_dispatcher.drainAndClose();
        // The log is told to quit only after the drained hand-offs have written their last lines.
        m_log.requestQuit();
        m_servers.reset();
    }
    // The settings go last, because the drained hand-offs and the server teardown may still use
    // them.
    m_settings.reset();
}

void AppCore::getCurrentOpenConnections(std::vector<std::string>& lines) const
{
    lines.clear();
    if (m_servers)
        m_servers->getCurrentOpenConnections(lines);
}

} // namespace quillex::ui
