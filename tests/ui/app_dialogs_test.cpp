// The set-up dialogs reached through the running program: the settings action
// over its own servers and autostart entry, and the welcome wizard of the
// first start.

#include "dialog_input.h"
#include "platform/autostart.h"
#include "settings/registry_settings.h"
#include "ui/about_dialog.h"
#include "ui/app_actions.h"
#include "ui/app_controller.h"
#include "ui/connections_dialog.h"
#include "ui/extra_windows.h"
#include "ui/help_window.h"
#include "ui/log_viewer_dialog.h"
#include "ui/main_window.h"
#include "ui/settings_dialog.h"
#include "ui/welcome_wizard.h"
#include "ui_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTimer>
#include <filesystem>
#include <functional>

namespace quillex::ui {
namespace {

// Counts non-overlapping matches, since each search resumes after the end of the last one; "aa" in
// "aaa" counts once.
std::size_t occurrences(const std::string& text, const std::string& what)
{
    std::size_t count = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++count;
    return count;
}

// Which widgets a modal window blocks from the user now.
class BlockedWindows final : public QObject {
public:
    // Installed on the application, the filter sees WindowBlocked and WindowUnblocked for every
    // widget; it returns false so those events still reach their targets.
    BlockedWindows() { qApp->installEventFilter(this); }
    ~BlockedWindows() override { qApp->removeEventFilter(this); }
    bool blocked(QObject* widget) const { return m_blocked.contains(widget); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::WindowBlocked)
            m_blocked.insert(watched);
        else if (event->type() == QEvent::WindowUnblocked)
            m_blocked.remove(watched);
        return false;
    }

private:
    QSet<QObject*> m_blocked;
};

class AppDialogsTest : public ::testing::Test {
protected:
    std::unique_ptr<AppController> make()
    {
        auto controller =
            std::make_unique<AppController>(sandbox.hive, sandbox.presenter, sandbox.options, true);
        // The help folder is set before start() because a first start opens the help while
        // starting.
        controller->setHelpFolder(QStringLiteral(QUILLEX_SOURCE_DIR "/help"));
        controller->start();
        return controller;
    }

    // The settings action with the autostart box clicked, then OK.
    void toggleAutostart(AppController& c)
    {
        // Registered before the trigger, since the dialog runs modally inside trigger() and the
        // callback has to act on it from there.
        test::whenModal<SettingsDialog>([](SettingsDialog& dialog) {
            test::clickGlyphOf(test::child<QCheckBox>(dialog, "AutostartChkBox"));
            QTest::mouseClick(&test::child<QPushButton>(dialog, "OKBtn"), Qt::LeftButton);
        });
        c.actions().settings->trigger();
    }

    ProgramSettings stored()
    {
        // A fresh RegistrySettings shows what the program saved in the hive.
        RegistrySettings probe(sandbox.hive);
        probe.readProgramSettings();
        return probe.programSettings();
    }

    test::ProgramSandbox sandbox;
};

TEST_F(AppDialogsTest, TheSettingsActionRestartsAReportedServerOfTheRunningProgram)
{
    auto c = make();
    ASSERT_TRUE(c->actions().settings->isEnabled());
    ASSERT_TRUE(test::portOpen(sandbox.pop3Port));
    const int newPop3 = test::freePort();
    // Created before the dialog opens so it records the WindowBlocked events the dialog causes.
    BlockedWindows blocked;
    bool shown = false;
    test::whenModal<SettingsDialog>([&](SettingsDialog& dialog) {
        shown = true;
        auto& pop3 = test::child<QSpinBox>(dialog, "POP3PortEdit");
        EXPECT_EQ(pop3.value(), sandbox.pop3Port);
        // The upload wizard is not offered yet.
        EXPECT_FALSE(test::child<QPushButton>(dialog, "ScriptUploadWizardBtn").isEnabled());
        // Its Help button reaches the program's help window, which takes
        // clicks while the dialog is up.
        QTest::mouseClick(&test::child<QPushButton>(dialog, "HelpBtn"), Qt::LeftButton);
        // extras() can be null while no extra window has been opened yet.
        HelpWindow* help = c->extras() ? c->extras()->help() : nullptr;
        ASSERT_NE(help, nullptr);
        EXPECT_TRUE(help->isVisible());
        EXPECT_FALSE(blocked.blocked(help));
        test::typeOver(pop3, QString::number(newPop3));
        QTest::mouseClick(&test::child<QPushButton>(dialog, "OKBtn"), Qt::LeftButton);
    });
    c->actions().settings->trigger();
    ASSERT_TRUE(shown);

    // Only POP3 moves: its new port is open, its old one closed, and SMTP keeps its port.
    EXPECT_TRUE(test::portOpen(newPop3));
    EXPECT_FALSE(test::portOpen(sandbox.pop3Port));
    EXPECT_TRUE(test::portOpen(sandbox.smtpPort)) << "SMTP keeps running";
    EXPECT_EQ(c->core().servers()->pop3().port(), newPop3);
    EXPECT_EQ(stored().pop3ServerPort, newPop3);
    // Started at the program's start and again after OK; SMTP only once.
    const std::string log = sandbox.logText();
    EXPECT_EQ(occurrences(log, "POP3-Server erfolgreich gestartet."), 2u) << log;
    EXPECT_EQ(occurrences(log, "Versuche SMTP-Server zu starten..."), 1u) << log;
    ASSERT_NE(c->extras(), nullptr);
    ASSERT_NE(c->extras()->help(), nullptr);
    // The settings dialog's Help button opened the help at the settings page.
    EXPECT_EQ(c->extras()->help()->currentPage(), "einstellungen.html");
    EXPECT_EQ(c->core().statusTexts().pop3.ready, kReady);
}

TEST_F(AppDialogsTest, AutostartIsSwitchedOnAndOffThroughTheSettingsDialog)
{
    auto c = make();
    // The entry lies in the platform's per-user autostart folder.
    const std::filesystem::path entry =
        std::filesystem::path(AutostartLocations::platform().userFolder) / kAutostartEntryName;
    ASSERT_FALSE(std::filesystem::exists(entry));

    toggleAutostart(*c);
    ASSERT_TRUE(std::filesystem::exists(entry));
    const auto exec = desktopEntryValue(entry.string(), "Exec");
    ASSERT_TRUE(exec.has_value());
    // The entry's Exec line starts the program file the platform reports.
    EXPECT_EQ(execProgram(*exec), AutostartLocations::platform().programFile);
    EXPECT_TRUE(Autostart(sandbox.presenter).isAutoStart());

    // The dialog opens with the box as the entry on disk says.
    test::whenModal<SettingsDialog>([](SettingsDialog& dialog) {
        EXPECT_TRUE(test::child<QCheckBox>(dialog, "AutostartChkBox").isChecked());
        // Rejecting closes the dialog without changing the autostart entry.
        dialog.reject();
    });
    c->actions().settings->trigger();

    toggleAutostart(*c);
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_FALSE(Autostart(sandbox.presenter).isAutoStart());
    // Neither toggle showed any message.
    EXPECT_TRUE(sandbox.presenter.shown().empty());
}

TEST_F(AppDialogsTest, TheFirstStartRunsTheWelcomeWizardThenTheHelpAndIsOverOnDisk)
{
    sandbox.common().deleteValue("FirstStart");
    bool shown = false;
    test::whenModal<WelcomeWizard>([&](WelcomeWizard& wizard) {
        shown = true;
        // The servers run while the wizard is up.
        EXPECT_TRUE(test::portOpen(sandbox.pop3Port));
        EXPECT_FALSE(test::child<QPushButton>(wizard, "ScriptUploadWizardBtn").isEnabled());
        // Clicks Next four times with every choice left as the wizard opened it.
        for (int page = 0; page < 4; ++page)
            QTest::mouseClick(&test::child<QPushButton>(wizard, "NextBtn"), Qt::LeftButton);
    });
    auto c = make();
    ASSERT_TRUE(shown);

    ASSERT_NE(c->extras(), nullptr);
    HelpWindow* help = c->extras()->help();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(help->currentPage(), "erste-schritte.html");
    EXPECT_TRUE(c->window().isVisible());
    // Finishing the wizard stores FirstStart as false on disk.
    EXPECT_FALSE(stored().firstStart);
    EXPECT_TRUE(sandbox.presenter.shown().empty()) << "every row on \"Nichts\": no notice";

    // The next start is no first start.
    c.reset();
    bool again = false;
    // If a wizard opened modally during make(), this timer would fire inside its modal loop and
    // see it as the active modal widget.
    QTimer::singleShot(0, [&] { again = qobject_cast<WelcomeWizard*>(QApplication::activeModalWidget()); });
    auto next = make();
    // Runs the timer now in case no modal loop has run it yet.
    QApplication::processEvents();
    EXPECT_FALSE(again);
}

TEST_F(AppDialogsTest, ClosingTheWelcomeWizardStillOpensTheHelp)
{
    sandbox.common().wBool("FirstStart", true);
    // Closing the wizard instead of finishing it still opens the help and ends the first start.
    test::whenModal<WelcomeWizard>([](WelcomeWizard& wizard) { wizard.close(); });
    auto c = make();
    ASSERT_NE(c->extras(), nullptr);
    ASSERT_NE(c->extras()->help(), nullptr);
    EXPECT_EQ(c->extras()->help()->currentPage(), "erste-schritte.html");
    EXPECT_FALSE(stored().firstStart);
}

// A quit request while the settings dialog is up closes it first: nothing
// it would change is freed under it.
TEST_F(AppDialogsTest, AQuitRequestWhileTheSettingsDialogIsUpClosesItThenQuits)
{
    auto c = make();
    QSignalSpy finished(c.get(), &AppController::quitFinished);
    // The quit is requested from inside the modal dialog's callback; quitFinished is awaited once
    // trigger() has returned.
    test::whenModal<SettingsDialog>([&](SettingsDialog&) { c->quit(); });
    c->actions().settings->trigger();
    EXPECT_TRUE(test::processUntil([&] { return finished.count() == 1; }));
    EXPECT_FALSE(test::portOpen(sandbox.pop3Port));
}

} // namespace
} // namespace quillex::ui
