#pragma once

#include "ui/bring_to_front.h"

#include <QObject>
#include <QPointer>
#include <memory>

namespace quillex {
class LogClass;
class MessagePresenter;
class RegistryHive;
class RegistrySettings;
class ServerLifecycle;
} // namespace quillex

namespace quillex::ui {

class AboutDialog;
class ConnectionsDialog;
class HelpWindow;
class LogViewerDialog;
class OnlineUpdate;

// What the application connects its help, about, update, connections and
// log requests to: each slot opens its window, or brings the open one to the
// front. Everything passed in must outlive this object; destroying it closes
// the help and the dialogs and ends an update check in flight.
class ExtraWindows : public QObject {
    Q_OBJECT
public:
    ExtraWindows(ServerLifecycle& servers, LogClass& log, RegistryHive& hive, RegistrySettings& settings,
                 MessagePresenter& presenter, QObject* parent = nullptr);
    ~ExtraWindows() override;

    // The help folder; HelpWindow::defaultFolder() unless set before the first help request.
    void setHelpFolder(const QString& folder) { m_helpFolder = folder; }

    HelpWindow* help() const { return m_help.get(); }
    ConnectionsDialog* connections() const { return m_connections.current(); }
    LogViewerDialog* logViewer() const { return m_logViewer.current(); }
    AboutDialog* about() const { return m_about.current(); }
    OnlineUpdate* onlineUpdate() const { return m_update.get(); }

public slots:
    // 0: the contents.
    void showHelp(int context);
    void showAbout();
    void showConnections();
    void showLog();
    void runOnlineUpdate();

private:
    ServerLifecycle& m_servers;
    LogClass& m_log;
    RegistryHive& m_hive;
    RegistrySettings& m_settings;
    MessagePresenter& m_presenter;
    QString m_helpFolder;
    std::unique_ptr<HelpWindow> m_help;
    SingleWindow<ConnectionsDialog> m_connections;
    SingleWindow<LogViewerDialog> m_logViewer;
    SingleWindow<AboutDialog> m_about;
    std::unique_ptr<OnlineUpdate> m_update;
};

} // namespace quillex::ui
