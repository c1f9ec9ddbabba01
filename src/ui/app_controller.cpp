/*
 * Ties the widgets to the core: it builds the actions, main window, tray and credentials prompt,
 * creates AppCore with itself as the MainView, and routes every action through request signals to
 * the handlers that carry it out. Companion windows are made on first use through extraWindows. A
 * modal counter and the m_quitPending and m_quitting flags order quitting so that no dialog or
 * late request reaches freed servers. A quit during a dialog waits until runModal unwinds, and
 * once quitting has begun, show, hide and companion requests do nothing. Requests from the
 * instance socket arrive on the socket's thread and are posted through the dispatcher.
 */
#include "ui/app_controller.h"

#include "gateway/first_start_setup.h"
#include "gateway/settings_apply.h"
#include "ui/about_dialog.h"
#include "ui/app_actions.h"
#include "ui/connections_dialog.h"
#include "ui/extra_windows.h"
#include "ui/log_viewer_dialog.h"
#include "ui/main_window.h"
#include "ui/settings_dialog.h"
#include "ui/tray_icon.h"
#include "ui/welcome_wizard.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QSessionManager>
#include <QSystemTrayIcon>
#include <QTimer>

namespace quillex::ui {

// A trayAvailable given by the caller skips asking the desktop. The header's member order means
// m_prompt gets an already built dispatcher and dialog prompt, and the window and tray get the
// already built actions.
AppController::AppController(RegistryHive& hive, MessagePresenter& presenter, AppOptions options,
                             std::optional<bool> trayAvailable, QObject* parent)
    : QObject(parent), m_presenter(presenter),
      m_trayAvailable(trayAvailable.value_or(QSystemTrayIcon::isSystemTrayAvailable())),
      m_prompt(m_dispatcher, m_dialogPrompt), m_actions(std::make_unique<AppActions>()),
      m_window(std::make_unique<MainWindow>(*m_actions)), m_tray(std::make_unique<TrayIcon>(*m_actions)),
      m_autostart(presenter), m_mailClients{hive, presenter}
{
    // A prompt the caller already set for the servers is kept; otherwise credential requests go
    // through m_prompt, which passes them through the dispatcher to the dialog prompt.
    if (!options.servers.prompt)
        options.servers.prompt = &m_prompt;
    // The core is made in the body rather than the initialiser list because it needs the options
    // after the prompt default is filled in, and *this as its MainView.
    m_core = std::make_unique<AppCore>(hive, presenter, m_dispatcher, *this, std::move(options));
    connectActions();
    connect(m_window.get(), &MainWindow::closeClicked, this, &AppController::hideMainWindow);
    connect(m_window.get(), &MainWindow::minimizeClicked, this, [this] {
        // Out of the state change first; without a tray it stays minimised.
        if (m_trayAvailable)
            QTimer::singleShot(0, this, &AppController::hideMainWindow);
    });
    connect(m_window.get(), &MainWindow::shown, this, &AppController::windowShown);
    connect(m_tray.get(), &TrayIcon::showRequested, this, &AppController::showMainWindow);
    connect(m_tray.get(), &TrayIcon::hideRequested, this, &AppController::hideMainWindow);
    // When the desktop session asks to commit data, sessionEnding can cancel the logout.
    connect(qApp, &QGuiApplication::commitDataRequest, this, &AppController::sessionEnding);
}

// The socket goes first so no new request is posted. The core's quit does nothing if quit()
// already ran. The dispatcher is stopped last.
AppController::~AppController()
{
    m_instanceServer.reset();
    m_core->quit();
    m_dispatcher.stop();
}

void AppController::connectActions()
{
    connect(m_actions->settings, &QAction::triggered, this, &AppController::settingsRequested);
    connect(m_actions->currentConnections, &QAction::triggered, this, &AppController::connectionsRequested);
    connect(m_actions->logView, &QAction::triggered, this, &AppController::logRequested);
    // The help action asks for context 0, the contents page.
    connect(m_actions->help, &QAction::triggered, this, [this] { emit helpRequested(0); });
    connect(m_actions->onlineUpdate, &QAction::triggered, this, &AppController::updateRequested);
    connect(m_actions->info, &QAction::triggered, this, &AppController::aboutRequested);
    connect(m_actions->quit, &QAction::triggered, this, &AppController::quit);

    // The actions only emit request signals; these connections carry them out. That way the
    // settings dialog and the wizard can emit helpRequested with their own context id.
    connect(this, &AppController::settingsRequested, this, &AppController::openSettings);
    connect(this, &AppController::connectionsRequested, this, [this] {
        if (auto* extras = extraWindows())
            extras->showConnections();
    });
    connect(this, &AppController::logRequested, this, [this] {
        if (auto* extras = extraWindows())
            extras->showLog();
    });
    connect(this, &AppController::helpRequested, this, [this](int contextId) {
        if (auto* extras = extraWindows())
            extras->showHelp(contextId);
    });
    connect(this, &AppController::updateRequested, this, [this] {
        if (auto* extras = extraWindows())
            extras->runOnlineUpdate();
    });
    connect(this, &AppController::aboutRequested, this, [this] {
        if (auto* extras = extraWindows())
            extras->showAbout();
    });
}

ExtraWindows* AppController::extraWindows()
{
    // No companion windows while quitting or before start() has built the settings and servers;
    // callers then silently do nothing.
    if (m_quitting || !m_core->settings() || !m_core->servers())
        return nullptr;
    // Made once, on the first request, and kept until closeCompanions frees it. The help folder is
    // handed over only here, at creation.
    if (!m_extraWindows) {
        m_extraWindows = std::make_unique<ExtraWindows>(*m_core->servers(), m_core->log(), m_core->hive(),
                                                        *m_core->settings(), m_presenter);
        m_extraWindows->setHelpFolder(m_helpFolder);
    }
    return m_extraWindows.get();
}

void AppController::openSettings()
{
    // A positive m_modalRuns keeps a second settings dialog, or one over the wizard, from opening
    // while another modal run is active.
    if (m_quitting || m_modalRuns > 0 || !m_core->settings() || !m_core->servers())
        return;
    runModal([this] {
        // SettingsApply lives only for this one dialog run. A true result from the dialog
        // refreshes the statistics.
        SettingsApply apply(*m_core->settings(), m_core->log(), *m_core->servers(), m_autostart,
                            m_mailClients);
        // The upload wizard is not part of the program yet: its button stays disabled.
        if (runSettingsDialog(m_window.get(), apply, m_presenter, {},
                              [this](int contextId) { emit helpRequested(contextId); }))
            m_core->updateStatistics();
    });
}

// The counter brackets the run, and a quit() seen during it only sets m_quitPending.
void AppController::runModal(const std::function<void()>& run)
{
    ++m_modalRuns;
    run();
    --m_modalRuns;
    // The deferred quit is posted with a zero timer, so it runs from the event loop after this
    // call stack, including the dialog's caller, has unwound.
    if (m_modalRuns == 0 && m_quitPending)
        QTimer::singleShot(0, this, &AppController::quit);
}

void AppController::start()
{
    m_core->start();
    // Without a tray nothing else would make the window reachable at start.
    if (!m_trayAvailable)
        showMainWindow();
}

void AppController::listenForInstances(const std::string& socketPath)
{
    // The socket's thread only passes the request on to the UI thread.
    m_instanceServer = std::make_unique<InstanceServer>(socketPath, [this](InstanceRequest request) {
        // The request is captured by value in the task run on the UI thread; anything other than
        // Show is taken as quit.
        m_dispatcher.post([this, request] {
            if (request == InstanceRequest::Show)
                showMainWindow();
            else
                quit();
        });
    });
}

void AppController::showMainWindow()
{
    if (m_quitting)
        return;
    // The window is already on screen, so it is only brought forward.
    if (m_window->isVisible() && !m_window->isMinimized()) {
        m_window->raise();
        m_window->activateWindow();
        updateTrayItems();
        return;
    }
    // showNormal restores a minimised window; show() alone would leave it minimised.
    if (m_window->isMinimized())
        m_window->showNormal();
    else
        m_window->show();
    m_window->raise();
    m_window->activateWindow();
    updateTrayItems();
}

void AppController::hideMainWindow()
{
    if (m_quitting)
        return;
    if (!m_trayAvailable) {
        // Without a tray a hidden window could not be reached again.
        m_window->showMinimized();
        updateTrayItems();
        return;
    }
    // Clearing the minimised state first lets windowPosition report a place to save (it returns
    // nothing for a minimised window) and makes the next show come up normal.
    if (m_window->isMinimized())
        m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    m_core->saveWindowPosition();
    m_window->hide();
    updateTrayItems();
}

void AppController::quit()
{
    if (m_quitting)
        return;
    // A running modal dialog still uses the core, so the quit waits: the flag is set, the dialog
    // is closed, and runModal repeats the quit once the count reaches zero.
    if (m_modalRuns > 0) {
        m_quitPending = true;
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
        return;
    }
    // Set before the teardown, so show, hide and companion requests that arrive during it return
    // at once, and a second quit() returns at the top.
    m_quitting = true;
    m_instanceServer.reset();
    m_core->quit();
    m_dispatcher.stop();
    // The window is told it is quitting before it is closed; quitFinished is emitted last.
    m_window->setQuitting(true);
    m_window->close();
    emit quitFinished();
}

void AppController::updateTrayItems()
{
    // The tray counts the window as shown only when it is visible and not minimised.
    m_tray->setWindowShown(m_window->isVisible() && !m_window->isMinimized());
}

void AppController::windowShown()
{
    m_tray->setWindowShown(true);
    // The reminder's question must not run inside the show event.
    QTimer::singleShot(0, this, [this] {
        if (!m_quitting)
            m_core->windowShown();
    });
}

void AppController::sessionEnding(QSessionManager& manager)
{
    // A false result means the user chose to keep the program, and the cancel asks the session
    // manager not to end the session. POP3 stays off either way, because closeRequest turns it off
    // before asking.
    if (!m_core->closeRequest())
        manager.cancel();
}

void AppController::applyWindowPosition(const WindowPosition& position)
{
    // Only the top-left corner is checked, and width and height are not applied. Example: a saved
    // left of -1200 from a monitor that is now gone lies on no screen, so the window stays where
    // it was placed.
    const QPoint topLeft(position.left, position.top);
    // A place on a screen that is no longer there would hide the window.
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen->availableGeometry().contains(topLeft)) {
            m_window->move(topLeft);
            return;
        }
    }
}

std::optional<WindowPosition> AppController::windowPosition() const
{
    if (m_window->isMinimized() || m_window->isMaximized())
        return std::nullopt;
    const QPoint place = m_window->pos();
    // The state is always kNormal, since the minimised and maximised cases return nothing above.
    return WindowPosition{place.x(), place.y(), m_window->width(), m_window->height(),
                          WindowPosition::kNormal};
}

void AppController::setTitle(const std::string& title)
{
    m_window->setWindowTitle(QString::fromStdString(title));
}

void AppController::prepareTray()
{
    // The window is hidden here; without a tray, start() shows it again, and the log records why.
    m_tray->prepare();
    m_window->hide();
    if (m_trayAvailable)
        m_tray->setVisible(true);
    else
        m_core->log().writeToLog(kNoTrayLogLine);
}

void AppController::showStatus(const StatusTexts& texts)
{
    m_window->showStatus(texts);
}

void AppController::runWelcomeWizard()
{
    runModal([this] {
        // The wizard's help requests go out through the same helpRequested signal as the menu's
        // help requests.
        FirstStartSetup setup(*m_core->settings(), m_mailClients,
                              [this](int contextId) { emit helpRequested(contextId); });
        // The upload wizard is not part of the program yet: its button stays disabled.
        ui::runWelcomeWizard(m_window.get(), setup, {});
    });
}

void AppController::startOnlineUpdate()
{
    // Going through the signal lets the update run through ExtraWindows, just as the menu action
    // does.
    emit updateRequested();
}

void AppController::removeTrayIcon()
{
    m_tray->setVisible(false);
}

void AppController::closeCompanions()
{
    // The companions go before the beforeQuit hook; AppCore::quit calls this before it frees the
    // servers and settings.
    m_extraWindows.reset();
    if (m_beforeQuit)
        m_beforeQuit();
}

} // namespace quillex::ui
