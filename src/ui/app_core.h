#pragma once

// The desktop program's logic without any widget: the start and quit orders,
// the statistics texts, the update reminder and the close request. The Qt
// side (AppController) implements MainView; tests drive the core with a fake
// view. This file includes no Qt.

#include "gateway/server_lifecycle.h"
#include "settings/log_class.h"
#include "settings/registry_settings.h"
#include "settings/window_position.h"
#include "ui/gated_dispatcher.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillex::ui {

inline constexpr const char* kMainWindowPositionKey = "MainWindowPosition";
inline constexpr const char* kReady = "Bereit";
inline constexpr const char* kNotReady = "NICHT BEREIT";
inline constexpr const char* kUpdateReminderText =
    "Die letzte Ausführung des Online-Updates liegt mehr als 30 Tage zurück.\r\r"
    "Möchten Sie jetzt nachschauen ob neue Updates verfügbar sind?";
inline constexpr const char* kMailProgramConnectedText =
    "Es ist gerade ein E-Mail-Programm mit Quillex verbunden.\r\r"
    "Möchten Sie jetzt wirklich Quillex beenden?";

// The four value labels of one server's group box.
struct ServerStatusTexts {
    std::string ready;
    std::string lastAccess;
    std::string eMailCount;
    std::string bytesCount;

    bool operator==(const ServerStatusTexts&) const = default;
};

struct StatusTexts {
    ServerStatusTexts pop3;
    ServerStatusTexts smtp;

    bool operator==(const StatusTexts&) const = default;
};

// What the core asks of the window and the tray, on the UI thread.
class MainView {
public:
    virtual ~MainView() = default;
    virtual void applyWindowPosition(const WindowPosition& position) = 0;
    // Nothing while the window is minimised or maximised: such a place is not kept.
    virtual std::optional<WindowPosition> windowPosition() const = 0;
    virtual void setTitle(const std::string& title) = 0;
    // Tooltip, menu states, window hidden, icon on.
    virtual void prepareTray() = 0;
    virtual void showStatus(const StatusTexts& texts) = 0;
    virtual void runWelcomeWizard() = 0;
    // The show operation.
    virtual void showMainWindow() = 0;
    virtual void startOnlineUpdate() = 0;
    virtual void removeTrayIcon() = 0;
    // Windows that live beside the main window (help, status dialogs, an update
    // check): closed while quitting, before the servers and settings go.
    virtual void closeCompanions() = 0;
};

struct AppOptions {
    ServerOptions servers;
    SettingsEnvironment environment = SettingsEnvironment::platform();
};

class AppCore {
public:
    // Nothing starts before start(). The hive, presenter, dispatcher and view
    // must outlive the core.
    AppCore(RegistryHive& hive, MessagePresenter& presenter, Dispatcher& dispatcher, MainView& view,
            AppOptions options = {});
    // Quits when that has not happened yet.
    ~AppCore();
    AppCore(const AppCore&) = delete;
    AppCore& operator=(const AppCore&) = delete;

    // The program's real start: position, settings, title, log, servers, tray,
    // SMTP then POP3, statistics, and on the very first start the welcome
    // wizard and the window.
    void start();

    // Label texts from the settings' statistics and the servers' state.
    StatusTexts statusTexts() const;
    // Saves the statistics and refreshes the view.
    void updateStatistics();

    // Each time the window becomes visible: statistics, then the update
    // reminder when the last update lies more than 30 whole days back (Yes
    // starts the update, No stores now as the last update).
    void windowShown();
    bool updateReminderDue() const;

    // The window went to the tray: its place is kept.
    void saveWindowPosition();

    // A close request from the desktop session: stops POP3, asks when a mail
    // program is still connected to SMTP; false when the user keeps the
    // program (SMTP keeps running then).
    bool closeRequest();

    // Position, tray icon, companions closed, servers stopped and freed,
    // settings freed after them. Runs once; later calls do nothing.
    void quit();
    bool quitDone() const { return m_quitDone; }

    // Empty before start() and after quit().
    void getCurrentOpenConnections(std::vector<std::string>& lines) const;

    RegistrySettings* settings() { return m_settings.get(); }
    ServerLifecycle* servers() { return m_servers.get(); }
    LogClass& log() { return m_log; }
    RegistryHive& hive() { return m_hive; }

private:
    RegistryHive& m_hive;
    MessagePresenter& m_presenter;
    // The servers' hand-offs pass here, so quitting can finish them in time.
    GatedDispatcher m_dispatcher;
    MainView& m_view;
    AppOptions m_options;

    LogClass m_log;
    // Declared before the servers: they are freed first, so that no
    // statistics update can reach freed settings.
    std::unique_ptr<RegistrySettings> m_settings;
    std::unique_ptr<ServerLifecycle> m_servers;
    bool m_quitDone = false;
};

} // namespace quillex::ui
