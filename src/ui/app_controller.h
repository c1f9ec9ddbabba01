#pragma once

#include "mailclients/mail_client_context.h"
#include "platform/autostart.h"
#include "platform/dispatched_prompt.h"
#include "platform/instance_channel.h"
#include "ui/app_core.h"
#include "ui/credentials_dialog.h"
#include "ui/qt_dispatcher.h"

#include <QObject>
#include <functional>
#include <memory>
#include <optional>

class QSessionManager;

namespace quillex::ui {

class AppActions;
class ExtraWindows;
class MainWindow;
class TrayIcon;

inline constexpr const char* kNoTrayLogLine =
    "Kein Infobereich (Tray) auf dem Desktop: Das Hauptfenster bleibt erreichbar und wird beim Schließen "
    "minimiert.";

// Puts the program together: the core with its servers, the main window,
// the tray, the message boxes, the credentials prompt and the instance
// socket. Every action of the window and the tray ends up here, and here
// alone are they connected to what carries them out.
class AppController final : public QObject, public MainView {
    Q_OBJECT
public:
    // trayAvailable: nothing asks the desktop.
    AppController(RegistryHive& hive, MessagePresenter& presenter, AppOptions options = {},
                  std::optional<bool> trayAvailable = std::nullopt, QObject* parent = nullptr);
    ~AppController() override;

    // The program's start (AppCore::start); without a tray the window is shown.
    void start();
    // Takes second starts and quit requests from the socket; throws when it
    // cannot listen.
    void listenForInstances(const std::string& socketPath);

    // The show and hide operations.
    void showMainWindow() override;
    void hideMainWindow();
    // Ends the program: the quit order, then quitFinished.
    void quit();

    // Runs as the last step of quitting, for windows beside the main window.
    void setBeforeQuit(std::function<void()> beforeQuit) { m_beforeQuit = std::move(beforeQuit); }

    // Where the help window finds its pages; HelpWindow::defaultFolder() unless set before start().
    void setHelpFolder(const QString& folder) { m_helpFolder = folder; }

    bool trayAvailable() const { return m_trayAvailable; }
    AppCore& core() { return *m_core; }
    AppActions& actions() { return *m_actions; }
    MainWindow& window() { return *m_window; }
    TrayIcon& tray() { return *m_tray; }
    // Null before start() and after quitting.
    ExtraWindows* extras() const { return m_extraWindows.get(); }

signals:
    void settingsRequested();
    void connectionsRequested();
    void logRequested();
    void helpRequested(int contextId); // 0: the contents
    void updateRequested();
    void aboutRequested();
    void quitFinished();

private:
    // MainView
    void applyWindowPosition(const WindowPosition& position) override;
    std::optional<WindowPosition> windowPosition() const override;
    void setTitle(const std::string& title) override;
    void prepareTray() override;
    void showStatus(const StatusTexts& texts) override;
    void runWelcomeWizard() override;
    void startOnlineUpdate() override;
    void removeTrayIcon() override;
    void closeCompanions() override;

    void connectActions();
    void updateTrayItems();
    void windowShown();
    void sessionEnding(QSessionManager& manager);

    // The settings dialog over the running servers; its OK applies at once.
    void openSettings();
    // Runs a modal dialog of the program's own. A quit request that comes
    // meanwhile closes the dialog and quits once it has returned, so nothing
    // it changes is freed under it.
    void runModal(const std::function<void()>& run);
    // Help, about box, status dialogs and the update check, made on first use
    // once the servers and settings exist.
    ExtraWindows* extraWindows();

    MessagePresenter& m_presenter;
    bool m_trayAvailable;
    QtDispatcher m_dispatcher;
    DialogCredentialsPrompt m_dialogPrompt;
    DispatchedPrompt m_prompt;
    std::unique_ptr<AppActions> m_actions;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<TrayIcon> m_tray;
    std::unique_ptr<AppCore> m_core;
    std::unique_ptr<InstanceServer> m_instanceServer;
    std::unique_ptr<ExtraWindows> m_extraWindows;
    Autostart m_autostart;
    MailClientContext m_mailClients;
    std::function<void()> m_beforeQuit;
    QString m_helpFolder;
    int m_modalRuns = 0;
    bool m_quitPending = false;
    bool m_quitting = false;
};

} // namespace quillex::ui
