/*
 * Exercises AppController end to end through the shared ProgramSandbox's hive, presenter and
 * options. Each test builds and starts a controller, then drives it through its main window, tray
 * icon, actions and the single-instance socket. The checks cover the fixed layout of the main
 * window, how the tray's show and hide items follow window visibility, the fallback when no tray
 * is used, the second-start message, the ordered quit, actions surfacing as controller signals and
 * opening their extra windows once, and the update question asked when the window is shown.
 * Outcomes that arrive through queued events are awaited with test::processUntil.
 */
#include "platform/date_time.h"
#include "platform/instance_channel.h"
#include "ui/about_dialog.h"
#include "ui/app_actions.h"
#include "ui/app_controller.h"
#include "ui/connections_dialog.h"
#include "ui/extra_windows.h"
#include "ui/help_window.h"
#include "ui/log_viewer_dialog.h"
#include "ui/main_window.h"
#include "ui/side_bar_menu.h"
#include "ui/startup.h"
#include "ui/tray_icon.h"
#include "ui_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QToolButton>

namespace quillex::ui {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Flattens a menu's actions to their texts, with "|" for each separator, so a whole menu layout
// can be compared as one QStringList.
QStringList texts(const QList<QAction*>& actions)
{
    QStringList out;
    for (const QAction* a : actions)
        out << (a->isSeparator() ? QStringLiteral("|") : a->text());
    return out;
}

class AppControllerTest : public ::testing::Test {
protected:
    // tray chooses whether the tray icon is used; per the tests below, with a tray the window
    // starts hidden and without one it starts visible. Because start() runs here, every test
    // begins with the servers already up.
    std::unique_ptr<AppController> make(bool tray)
    {
        auto controller =
            std::make_unique<AppController>(sandbox.hive, sandbox.presenter, sandbox.options, tray);
        controller->start();
        return controller;
    }

    // Items enabled: "Anzeigen", "Minimieren".
    static std::pair<bool, bool> items(AppController& c)
    {
        // Pair order is (show item, hide item); the tests expect exactly one of them enabled, the
        // show item while the window is hidden.
        return {c.tray().showItem()->isEnabled(), c.tray().hideItem()->isEnabled()};
    }

    // Owns the hive, presenter, options, ports and log that every controller made here reads and
    // writes.
    test::ProgramSandbox sandbox;
};

TEST_F(AppControllerTest, TheWindowHasItsTitleSizeRibbonMenuAndLabels)
{
    auto c = make(true);
    MainWindow& w = c->window();
    EXPECT_EQ(w.windowTitle(), "Quillex");
    EXPECT_EQ(w.objectName(), "TMain");
    EXPECT_EQ(w.size(), QSize(MainWindow::kClientWidth, MainWindow::kClientHeight));
    // Equal minimum and maximum sizes keep the window at a fixed size.
    EXPECT_EQ(w.minimumSize(), w.maximumSize());
    EXPECT_FALSE(w.windowFlags() & Qt::WindowMaximizeButtonHint);

    EXPECT_EQ(texts(w.applicationMenu()->actions()),
              QStringList({"Logdatei einsehen...", "Bestehende Verbindungen...", "|", "Einstellungen...", "|",
                           "Online-Update...", "Hilfe zur Software", "Info...", "|", "Beenden"}));
    EXPECT_EQ(w.fileButton()->toolTip(), "Datei");
    // Collects the objectName of each tool button's default action inside the frame named
    // "RibbonGroup" plus name, so each ribbon group is checked for the actions it carries.
    const auto groupActions = [&](const char* name) {
        QStringList names;
        for (auto* b :
             w.findChild<QFrame*>(QStringLiteral("RibbonGroup") + name)->findChildren<QToolButton*>())
            names << b->defaultAction()->objectName();
        return names;
    };
    EXPECT_EQ(groupActions("Konfiguration"), QStringList({"actSettings"}));
    EXPECT_EQ(groupActions("Ansicht"), QStringList({"actCurrentConnections", "actLogView"}));
    EXPECT_EQ(groupActions("Hilfe"), QStringList({"actHelp"}));

    // Returns a group box's title with the texts of its unnamed labels only; named labels such as
    // lPOP3Ready hold live values and are checked on their own below.
    const auto captions = [&](const char* box) {
        QStringList out;
        auto* group = w.findChild<QGroupBox*>(box);
        for (auto* label : group->findChildren<QLabel*>())
            if (label->objectName().isEmpty())
                out << label->text();
        return std::make_pair(group->title(), out);
    };
    EXPECT_EQ(captions("lPOP3Box"),
              std::make_pair(
                  QString(" POP3-Server "),
                  QStringList({"Status:", "Letzter Zugriff:", "E-Mails abgerufen:", "Bytes in E-Mails:"})));
    EXPECT_EQ(captions("lSMTPBox"),
              std::make_pair(
                  QString(" SMTP-Server "),
                  QStringList({"Status:", "Letzter Zugriff:", "E-Mails versendet:", "Bytes in E-Mails:"})));
    EXPECT_EQ(w.findChild<QLabel*>("lPOP3Ready")->text(), "Bereit");
    // "-" is the last-access text before any access has happened.
    EXPECT_EQ(w.findChild<QLabel*>("lSMTPLastAccess")->text(), "-");
}

TEST_F(AppControllerTest, TheTrayItemsFollowTheWindowThroughShowHideAndClose)
{
    auto c = make(true);
    TrayIcon& tray = c->tray();
    EXPECT_EQ(tray.icon()->toolTip(), "Quillex aktiv");
    EXPECT_TRUE(tray.isVisible());
    EXPECT_EQ(tray.menu()->caption(), "Quillex");
    EXPECT_EQ(texts(tray.menu()->actions()),
              QStringList({"Anzeigen", "Minimieren", "|", "Hilfe", "Info", "Beenden"}));
    // With a tray the window starts hidden, so only "Anzeigen" is enabled at first.
    EXPECT_FALSE(c->window().isVisible());
    EXPECT_EQ(items(*c), std::make_pair(true, false));

    struct Step {
        const char* what;
        std::function<void()> act;
        bool visible;
    };
    // The steps run in order on one controller, each starting from the state the previous one
    // left; visible is the visibility expected after the step. "Anzeigen again" checks that
    // showing an already shown window keeps it shown, and the minimise button is expected to hide
    // the window rather than leave it minimised.
    const Step steps[] = {
        {"tray click", [&] { emit tray.icon()->activated(QSystemTrayIcon::Trigger); }, true},
        {"close button", [&] { c->window().close(); }, false},
        {"Anzeigen", [&] { tray.showItem()->trigger(); }, true},
        {"Anzeigen again", [&] { c->showMainWindow(); }, true},
        {"Minimieren", [&] { tray.hideItem()->trigger(); }, false},
        {"show", [&] { c->showMainWindow(); }, true},
        {"minimise button", [&] { c->window().showMinimized(); }, false},
        {"tray click after minimising", [&] { emit tray.icon()->activated(QSystemTrayIcon::Trigger); }, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        // Visibility can change through queued events, so the test waits for it; processEvents
        // then drains what is left before the minimised and item checks.
        EXPECT_TRUE(test::processUntil([&] { return c->window().isVisible() == step.visible; }));
        QApplication::processEvents();
        EXPECT_FALSE(c->window().isMinimized());
        // After every step the items mirror visibility: a shown window gives (false, true), a
        // hidden one (true, false).
        EXPECT_EQ(items(*c), std::make_pair(!step.visible, step.visible));
    }
    EXPECT_TRUE(test::portOpen(sandbox.smtpPort)); // closing never ends the program
    // At least one of the steps above stored the window position in the hive.
    EXPECT_TRUE(readWindowPosition(sandbox.hive, kMainWindowPositionKey).has_value());
}

TEST_F(AppControllerTest, WithoutATrayTheWindowIsShownAndClosingMinimisesIt)
{
    // Without a tray, closing cannot hide the window into the tray, so the test expects it
    // minimised yet still visible.
    auto c = make(false);
    EXPECT_TRUE(c->window().isVisible());
    c->window().close();
    QApplication::processEvents();
    EXPECT_TRUE(c->window().isVisible());
    EXPECT_TRUE(c->window().isMinimized());
    c->showMainWindow();
    EXPECT_FALSE(c->window().isMinimized());
    const std::string log = sandbox.logText();
    EXPECT_THAT(log, HasSubstr(kNoTrayLogLine));
    // find equal to rfind means the no-tray line was logged exactly once.
    EXPECT_EQ(log.find(kNoTrayLogLine), log.rfind(kNoTrayLogLine));
}

TEST_F(AppControllerTest, ASecondStartShowsTheMessageThenBringsTheFirstForward)
{
    auto c = make(true);
    // The socket lives in the sandbox home, so separate tests never share one.
    const std::string socket = (sandbox.home.path() / "quillex.sock").string();
    c->listenForInstances(socket);

    test::RecordingPresenter secondPresenter;
    // announceSecondStart acts as the second program: it shows its message on its own presenter
    // and, as the checks below show, makes the running instance bring its window forward.
    EXPECT_TRUE(announceSecondStart(secondPresenter, socket));
    ASSERT_EQ(secondPresenter.shown().size(), 1u);
    const auto shown = secondPresenter.shown()[0];
    EXPECT_EQ(shown.text, "Quillex läuft bereits, nutzen Sie die laufende Instanz");
    EXPECT_EQ(shown.caption, "Quillex");
    EXPECT_EQ(shown.kind, MsgKind::Error);
    EXPECT_EQ(shown.buttons, MsgButtons::Ok);
    EXPECT_TRUE(test::processUntil([&] { return c->window().isVisible(); }));
    EXPECT_EQ(items(*c), std::make_pair(false, true));
}

TEST_F(AppControllerTest, AQuitRequestOnTheSocketEndsTheProgramInItsOrder)
{
    auto c = make(true);
    const std::string socket = (sandbox.home.path() / "quillex.sock").string();
    c->listenForInstances(socket);
    bool companionsClosed = false;
    // The hook records that it ran; it must have run by the time quitFinished fires.
    c->setBeforeQuit([&] { companionsClosed = true; });
    QSignalSpy finished(c.get(), &AppController::quitFinished);

    std::string error;
    ASSERT_EQ(sendInstanceRequest(socket, InstanceRequest::Quit, error), SendResult::Delivered) << error;
    // The quit request is handled through the event loop, so the test waits for quitFinished
    // instead of checking at once.
    EXPECT_TRUE(test::processUntil([&] { return finished.count() == 1; }));
    EXPECT_TRUE(companionsClosed);
    EXPECT_FALSE(c->tray().isVisible());
    EXPECT_FALSE(test::portOpen(sandbox.smtpPort));
    EXPECT_FALSE(test::portOpen(sandbox.pop3Port));
    EXPECT_THAT(sandbox.logText(), HasSubstr("Serververbindungen beendet."));
    // After the quit the socket listener is gone, so a Show request finds no instance.
    EXPECT_EQ(sendInstanceRequest(socket, InstanceRequest::Show, error), SendResult::NoInstance);

    // "Beenden" after the end does nothing more.
    c->actions().quit->trigger();
    EXPECT_EQ(finished.count(), 1);
}

TEST_F(AppControllerTest, EveryActionArrivesAsItsSignal)
{
    auto c = make(true);
    QSignalSpy help(c.get(), &AppController::helpRequested);
    QSignalSpy about(c.get(), &AppController::aboutRequested);
    QSignalSpy update(c.get(), &AppController::updateRequested);
    QSignalSpy connections(c.get(), &AppController::connectionsRequested);
    QSignalSpy log(c.get(), &AppController::logRequested);
    QSignalSpy quit(c.get(), &AppController::quitFinished);

    AppActions& a = c->actions();
    a.help->trigger();
    a.info->trigger();
    a.onlineUpdate->trigger();
    a.currentConnections->trigger();
    a.logView->trigger();
    // The tray's items run the same actions.
    for (QAction* item : c->tray().menu()->actions())
        if (item->text() == "Hilfe" || item->text() == "Info")
            item->trigger();
    // Help and Info each count two: one from the ribbon action and one from the tray item, which
    // shows the tray items run the same actions.
    ASSERT_EQ(help.count(), 2);
    EXPECT_EQ(help.at(0).at(0).toInt(), 0);
    EXPECT_EQ(about.count(), 2);
    EXPECT_EQ(update.count(), 1);
    EXPECT_EQ(connections.count(), 1);
    EXPECT_EQ(log.count(), 1);
    EXPECT_TRUE(a.settings->isEnabled());
    EXPECT_EQ(quit.count(), 0);
    // The tray menu's last entry is "Beenden", which ends the program and emits quitFinished.
    c->tray().menu()->actions().back()->trigger(); // "Beenden"
    EXPECT_EQ(quit.count(), 1);
}

TEST_F(AppControllerTest, TheActionsOpenTheirWindowsOnceAndQuittingClosesThem)
{
    auto c = make(true);
    AppActions& a = c->actions();
    a.help->trigger();
    a.info->trigger();
    a.currentConnections->trigger();
    a.logView->trigger();
    // ExtraWindows holds the windows the actions opened; it is non-null once they have been
    // triggered.
    ExtraWindows* extras = c->extras();
    ASSERT_NE(extras, nullptr);
    ASSERT_NE(extras->help(), nullptr);
    EXPECT_TRUE(extras->help()->isVisible());
    ASSERT_NE(extras->about(), nullptr);
    ASSERT_NE(extras->connections(), nullptr);
    ASSERT_NE(extras->logViewer(), nullptr);
    EXPECT_TRUE(extras->logViewer()->isVisible());
    // A second request brings the open window forward instead of a second one.
    LogViewerDialog* logViewer = extras->logViewer();
    a.logView->trigger();
    EXPECT_EQ(extras->logViewer(), logViewer);

    // A QPointer turns null when its widget is deleted, so this shows that quitting destroyed the
    // help window rather than hiding it.
    QPointer<QWidget> help = extras->help();
    QSignalSpy finished(c.get(), &AppController::quitFinished);
    a.quit->trigger();
    EXPECT_EQ(finished.count(), 1);
    // Quitting drops the extra windows as a whole.
    EXPECT_EQ(c->extras(), nullptr);
    EXPECT_TRUE(help.isNull());
    // Nothing opens after the end.
    a.help->trigger();
    EXPECT_EQ(c->extras(), nullptr);
}

TEST_F(AppControllerTest, ShowingTheWindowAsksAboutTheUpdateAndYesStartsIt)
{
    // LastUpdate 31.5 days before now makes the reminder due, since more than 30 days have passed.
    sandbox.at("Online-Update").wFloat("LastUpdate", now() - 31.5);
    auto c = make(true);
    QSignalSpy update(c.get(), &AppController::updateRequested);
    // Queues Yes as the answer to the next question the presenter shows.
    sandbox.presenter.answerNext(MsgResult::Yes);
    c->showMainWindow();
    EXPECT_TRUE(test::processUntil([&] { return update.count() == 1; }));
    // The check runs: without an update address it points to the package manager.
    EXPECT_TRUE(test::processUntil([&] { return sandbox.presenter.shown().size() == 2; }));
    ASSERT_EQ(sandbox.presenter.shown().size(), 2u);
    EXPECT_THAT(sandbox.presenter.shown()[0].text, HasSubstr("mehr als 30 Tage zurück"));
    EXPECT_THAT(sandbox.presenter.shown()[1].text, HasSubstr("Paketverwaltung"));
}

} // namespace
} // namespace quillex::ui
