/*
 * Tests ExtraWindows, which opens the log viewer, connections, about and help windows on request,
 * keeps one of each, and closes them when it is destroyed. Owner builds the collaborators the way
 * the application holds them, in an isolated home directory. The second test runs the online
 * update with no address configured and expects one message, sent through the presenter, that
 * points to the package manager.
 */
#include "gateway/server_lifecycle.h"
#include "platform/event_loop_dispatcher.h"
#include "settings/log_class.h"
#include "settings/registry_settings.h"
#include "support/recording_presenter.h"
#include "support/sandbox.h"
#include "ui/about_dialog.h"
#include "ui/connections_dialog.h"
#include "ui/extra_windows.h"
#include "ui/help_window.h"
#include "ui/log_viewer_dialog.h"
#include "ui/online_update.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

namespace quillex::ui {
namespace {

// The program's long-lived objects, as the application owns them.
struct Owner {
    // The hive's file lies in the isolated home, which is declared first and so already exists
    // when the hive is built; the settings are read before the log gets its data path.
    Owner() : hive(home.path() / "registry.db"), settings(hive, &presenter)
    {
        settings.readProgramSettings();
        log.setDataPath((home.path() / "data").string());
    }

    test::IsolatedHome home;
    RegistryHive hive;
    test::RecordingPresenter presenter;
    RegistrySettings settings;
    LogClass log;
    EventLoopDispatcher dispatcher;
    // Declared last, because it takes references to the settings, log, dispatcher and presenter
    // declared above it.
    ServerLifecycle servers{settings, log, dispatcher, presenter, ServerOptions{}};
};

TEST(ExtraWindows, EachRequestOpensOneWindowAndBringsItBack)
{
    Owner owner;
    auto windows =
        std::make_unique<ExtraWindows>(owner.servers, owner.log, owner.hive, owner.settings, owner.presenter);
    windows->setHelpFolder(QStringLiteral(QUILLEX_SOURCE_DIR "/help"));

    windows->showLog();
    LogViewerDialog* viewer = windows->logViewer();
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->isVisible());
    windows->showLog();
    EXPECT_EQ(windows->logViewer(), viewer);

    windows->showConnections();
    ConnectionsDialog* connections = windows->connections();
    ASSERT_NE(connections, nullptr);
    windows->showConnections();
    EXPECT_EQ(windows->connections(), connections);
    EXPECT_TRUE(connections->refreshing());

    windows->showAbout();
    ASSERT_NE(windows->about(), nullptr);

    // Context 61 opens scripte.html; context 0 reuses the same help window and goes back to
    // index.html.
    windows->showHelp(61);
    HelpWindow* help = windows->help();
    EXPECT_EQ(help->currentPage().toStdString(), "scripte.html");
    windows->showHelp(0);
    EXPECT_EQ(windows->help(), help);
    EXPECT_EQ(help->currentPage().toStdString(), "index.html");

    // A closed viewer is gone; the next request makes a fresh one.
    viewer->close();
    // The closed viewer is removed through the event loop, so the test waits until the pointer
    // reads null.
    ASSERT_TRUE(QTest::qWaitFor([&] { return windows->logViewer() == nullptr; }));
    windows->showLog();
    EXPECT_NE(windows->logViewer(), nullptr);

    // Quitting closes whatever is open.
    QPointer<QWidget> open[] = {windows->logViewer(), windows->connections(), windows->about(),
                                windows->help()};
    windows.reset();
    for (const auto& window : open)
        EXPECT_TRUE(window.isNull());
}

TEST(ExtraWindows, OnlineUpdateWithoutAnAddressPointsToThePackageManager)
{
    Owner owner;
    ExtraWindows windows(owner.servers, owner.log, owner.hive, owner.settings, owner.presenter);
    windows.runOnlineUpdate();
    // The spy attaches to the update object that runOnlineUpdate has just started.
    QSignalSpy finished(windows.onlineUpdate(), &OnlineUpdate::finished);
    ASSERT_TRUE(finished.wait(10000));
    // Exactly one message, and its text names the package manager ("Paketverwaltung").
    ASSERT_EQ(owner.presenter.shown().size(), 1u);
    EXPECT_NE(owner.presenter.shown()[0].text.find("Paketverwaltung"), std::string::npos);
}

} // namespace
} // namespace quillex::ui
