// The settings action from the user's clicks to the running servers, the
// stored settings and a Thunderbird profile: the dialog only collects, the
// OK sequence behind it changes things.

#include "dialog_input.h"
#include "grid_input.h"
#include "support/desktop_core.h"
#include "thunderbird_profile.h"
#include "ui/account_grid.h"
#include "ui/settings_dialog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

namespace quillex {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// The notice the OK sequence shows after it has changed a chosen mail program. The first test
// expects it as the last presented message. The untouched-OK test expects no message at all.
const std::string kDone = "Die Änderung(en) an den gewählten E-Mail-Programmen wurde vorgenommen.";

// Each test gets its own DesktopCore, started in SetUp, and a profile fixture rooted in that
// core's home directory.
class SettingsActionTest : public ::testing::Test {
protected:
    void SetUp() override { core.start(); }

    // Runs the settings action; user() works the dialog while it is shown.
    bool runAction(const std::function<void(ui::SettingsDialog&)>& user,
                   const ui::UploadWizardRunner& wizard = {})
    {
        // The hook is registered before runSettingsDialog is called. The clicks must happen while
        // the dialog is shown, and the call returns only after it has closed.
        test::whenModal<ui::SettingsDialog>(user);
        // The result is true for OK and false for Cancel, as the tests assert. Each help request
        // is appended to helpShown with its context id.
        return ui::runSettingsDialog(nullptr, *core.apply, core.presenter, wizard,
                                     [this](int id) { helpShown.push_back(id); });
    }

    // Clicks the tab at its centre instead of setting the index, so the switch goes through the
    // tab bar. The tests use page 1 for the wizard button and page 2 for the account grid.
    static void showPage(ui::SettingsDialog& dialog, int page)
    {
        QTabBar* bar = test::child<QTabWidget>(dialog, "PC").tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(page).center());
    }
    static void clickOk(ui::SettingsDialog& dialog)
    {
        QTest::mouseClick(&test::child<QWidget>(dialog, "OKBtn"), Qt::LeftButton);
    }

    test::DesktopCore core;
    // The profile lies under the core's home path. Until something is changed, its content equals
    // ThunderbirdProfile::kOriginal.
    test::ThunderbirdProfile thunderbird{core.home.path()};
    std::vector<int> helpShown;
};

// One OK applies three edits at once: autostart is ticked, POP3 moves to a free port, and cell (1,
// 3) of the account grid is checked.
TEST_F(SettingsActionTest, OkWithANewPop3PortAutostartAndThunderbirdChosen)
{
    // Both ports are read before the action. This lets the test show later that SMTP kept its port
    // and that the old POP3 port was closed.
    const int smtpPort = core.servers->smtp().port(), oldPop3 = core.servers->pop3().port();
    const int newPop3 = test::freePort();
    // Sets the point that logSinceMark reads from, so only lines written by this action are
    // checked.
    core.markLog();
    const bool ok = runAction([&](ui::SettingsDialog& dialog) {
        QTest::mouseClick(&test::child<QCheckBox>(dialog, "AutostartChkBox"), Qt::LeftButton);
        auto& pop3 = test::child<QSpinBox>(dialog, "POP3PortEdit");
        test::typeOver(pop3, QString::number(newPop3));
        showPage(dialog, 2);
        // The assertions tie this grid cell to the profile being redirected and backed up.
        test::clickGlyph(test::child<ui::AccountGrid>(dialog, "POP3ServerInst"), 1, 3);
        // The help click reaches the lambda in runAction. ElementsAre(95) below expects exactly
        // one request, with context 95.
        QTest::mouseClick(&test::child<QWidget>(dialog, "HelpBtn"), Qt::LeftButton);
        clickOk(dialog);
    });
    ASSERT_TRUE(ok);

    // Autostart was applied exactly once, with true, after the click toggled the checkbox on.
    EXPECT_EQ(core.autostart.calls, std::vector<bool>{true});
    EXPECT_TRUE(core.servers->pop3().active());
    EXPECT_TRUE(test::portOpen(newPop3));
    // The old port no longer listens, so POP3 moved to the new port rather than opening a second
    // one.
    EXPECT_FALSE(test::portOpen(oldPop3));
    EXPECT_TRUE(core.servers->smtp().active());
    EXPECT_EQ(core.servers->smtp().port(), smtpPort);
    const auto log = core.logSinceMark();
    EXPECT_THAT(log, Contains("POP3-Server erfolgreich gestartet."));
    // SMTP was left alone: its port is unchanged and no start attempt appears in the log since the
    // mark.
    EXPECT_THAT(log, Not(Contains("Versuche SMTP-Server zu starten...")));
    EXPECT_EQ(core.stored().pop3ServerPort, newPop3);

    EXPECT_TRUE(thunderbird.redirected()) << thunderbird.content();
    EXPECT_TRUE(thunderbird.backedUp());
    ASSERT_FALSE(core.presenter.shown().empty());
    EXPECT_EQ(core.presenter.shown().back().text, kDone);
    EXPECT_EQ(core.presenter.shown().back().caption, "Quillex");
    EXPECT_THAT(helpShown, ElementsAre(95));
}

// OK without touching anything changes no mail program, shows no notice and
// leaves both servers running.
TEST_F(SettingsActionTest, OkUntouchedChangesNothing)
{
    // Snapshot of the settings before the action, compared with what is stored at the end.
    const ProgramSettings before = core.settings.programSettings();
    core.markLog();
    ASSERT_TRUE(runAction([&](ui::SettingsDialog& dialog) { clickOk(dialog); }));
    EXPECT_EQ(thunderbird.content(), test::ThunderbirdProfile::kOriginal);
    EXPECT_FALSE(thunderbird.backedUp());
    EXPECT_THAT(core.presenter.shown(), IsEmpty());
    EXPECT_THAT(core.autostart.calls, IsEmpty());
    // No line logged since the mark mentions "Server", so no server was stopped or started.
    for (const std::string& line : core.logSinceMark())
        EXPECT_EQ(line.find("Server"), std::string::npos) << line;
    EXPECT_TRUE(core.servers->pop3().active());
    EXPECT_TRUE(core.servers->smtp().active());
    ProgramSettings stored = core.stored();
    stored.lastUpdate = before.lastUpdate; // saved with the resolution of the store
    EXPECT_EQ(stored, before);
}

// The same edits as in the first test, then Cancel. The port, the server, the log, the stored
// tree, the profile and autostart must all stay as they were.
TEST_F(SettingsActionTest, CancelChangesNothing)
{
    const int oldPop3 = core.servers->pop3().port();
    // The whole Common tree is compared as text, so any value written by Cancel would show up.
    const std::string storedBefore = core.storedTree("Software\\Orvane Software\\Quillex\\Common");
    core.markLog();
    const bool ok = runAction([&](ui::SettingsDialog& dialog) {
        QTest::mouseClick(&test::child<QCheckBox>(dialog, "AutostartChkBox"), Qt::LeftButton);
        test::typeOver(test::child<QSpinBox>(dialog, "POP3PortEdit"), QString::number(test::freePort()));
        showPage(dialog, 2);
        test::clickGlyph(test::child<ui::AccountGrid>(dialog, "POP3ServerInst"), 1, 3);
        QTest::mouseClick(&test::child<QWidget>(dialog, "CancelBtn"), Qt::LeftButton);
    });
    EXPECT_FALSE(ok);
    EXPECT_EQ(core.servers->pop3().port(), oldPop3);
    EXPECT_TRUE(core.servers->pop3().active());
    EXPECT_THAT(core.logSinceMark(), IsEmpty());
    EXPECT_EQ(core.storedTree("Software\\Orvane Software\\Quillex\\Common"), storedBefore);
    EXPECT_EQ(thunderbird.content(), test::ThunderbirdProfile::kOriginal);
    EXPECT_THAT(core.autostart.calls, IsEmpty());
}

// A wizard run along the manual path keeps no FTP data: OK erases the
// stored ones, Cancel (confirmed) keeps them.
TEST_F(SettingsActionTest, AWizardRunWithoutFtpDataErasesTheStoredOnesOnlyWithOk)
{
    // Stored FTP data is written first, so the wizard can see it and the test can observe whether
    // it is erased.
    core.setProgramSettings([](ProgramSettings& s) {
        s.fileUploadSettings.ftpServer = "ftp.web.example";
        s.fileUploadSettings.ftpUserName = "ida";
        s.fileUploadSettings.ftpPassword = "ftp-geheim";
    });
    core.settings.writeProgramSettings();
    // The runner checks that it receives the stored FTP server. It then returns a manual-upload
    // result with a domain and a script password but no FTP fields.
    const ui::UploadWizardRunner manualRun = [](QWidget*, const UploadWizardInput& input) {
        EXPECT_EQ(input.script.fileUploadSettings.ftpServer, "ftp.web.example");
        UploadWizardResult result;
        result.manualUpload = true;
        result.manualDomain = "https://web.example/manuell/";
        result.scriptPassword = "sicher123";
        return std::optional<UploadWizardResult>(result);
    };
    auto runWizard = [](ui::SettingsDialog& dialog) {
        showPage(dialog, 1);
        QTest::mouseClick(&test::child<QWidget>(dialog, "ScriptUploadWizardBtn"), Qt::LeftButton);
    };

    // Queued before the first run, so the confirmation raised by Cancel after a wizard run is
    // answered Yes.
    core.presenter.answerNext(MsgResult::Yes); // throw the wizard's results away
    EXPECT_FALSE(runAction(
        [&](ui::SettingsDialog& dialog) {
            runWizard(dialog);
            QTest::mouseClick(&test::child<QWidget>(dialog, "CancelBtn"), Qt::LeftButton);
        },
        manualRun));
    // After the confirmed Cancel, the stored password and the in-memory scriptURL are unchanged.
    EXPECT_EQ(core.stored().fileUploadSettings.ftpPassword, "ftp-geheim");
    EXPECT_EQ(core.settings.programSettings().scriptURL, "");

    EXPECT_TRUE(runAction(
        [&](ui::SettingsDialog& dialog) {
            runWizard(dialog);
            clickOk(dialog);
        },
        manualRun));
    // Read back from the store, the FTP fields are empty except the port, which loads as 21 from a
    // stored 0. In memory they equal emptyFileUploadSettings exactly.
    const ProgramSettings stored = core.stored();
    FileUploadSettings expected = emptyFileUploadSettings();
    expected.ftpPort = 21; // a stored port 0 loads as the default
    EXPECT_EQ(stored.fileUploadSettings, expected);
    EXPECT_EQ(core.settings.programSettings().fileUploadSettings, emptyFileUploadSettings());
    EXPECT_EQ(stored.scriptURL, "https://web.example/manuell/");
    EXPECT_EQ(stored.scriptPassword, "sicher123");
    // The script connection already uses the URL chosen in the wizard.
    EXPECT_EQ(core.settings.scriptConnection().scriptURL, "https://web.example/manuell/");
}

} // namespace
} // namespace quillex
