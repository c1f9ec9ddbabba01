/*
 * Holds references to the application's services and opens the extra windows on request. The help
 * window and the update checker are made on first use and kept, while the three dialogs go through
 * SingleWindow, which makes one only when none is open and lets it delete itself on close. The
 * destructor deletes whatever dialog is still open before the references it was given can go.
 */
#include "ui/extra_windows.h"

#include "platform/registry_hive.h"
#include "settings/log_class.h"
#include "ui/about_dialog.h"
#include "ui/connections_dialog.h"
#include "ui/help_window.h"
#include "ui/log_viewer_dialog.h"
#include "ui/online_update.h"

namespace quillex::ui {

ExtraWindows::ExtraWindows(ServerLifecycle& servers, LogClass& log, RegistryHive& hive,
                           RegistrySettings& settings, MessagePresenter& presenter, QObject* parent)
    : QObject(parent), m_servers(servers), m_log(log), m_hive(hive), m_settings(settings),
      m_presenter(presenter)
{}

ExtraWindows::~ExtraWindows()
{
    // The dialogs read the servers and the log, which may go right after this.
    for (QWidget* open :
         std::initializer_list<QWidget*>{m_connections.current(), m_logViewer.current(), m_about.current()})
        delete open;
}

void ExtraWindows::showHelp(int context)
{
    // The folder is read only here, so setHelpFolder after the first help request has no effect.
    if (!m_help)
        m_help = std::make_unique<HelpWindow>(m_helpFolder);
    m_help->showContext(context);
}

void ExtraWindows::showAbout()
{
    m_about.open([this] {
        // Each dialog is made without a parent, so it lives until it closes or this object is
        // destroyed.
        return new AboutDialog(aboutFacts(m_log.dataPath() + "quillex.log", m_hive.file().string()));
    });
}

void ExtraWindows::showConnections()
{
    m_connections.open([this] { return new ConnectionsDialog(m_servers); });
}

void ExtraWindows::showLog()
{
    m_logViewer.open([this] { return new LogViewerDialog(m_log, m_hive); });
}

void ExtraWindows::runOnlineUpdate()
{
    // One OnlineUpdate is kept, and start() runs again on each request.
    if (!m_update)
        m_update = std::make_unique<OnlineUpdate>(m_settings, m_presenter);
    m_update->start();
}

} // namespace quillex::ui
