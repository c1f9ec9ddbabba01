/*
 * Drives the first-start welcome wizard through its four pages with simulated clicks and keys.
 * Each test gets a fresh DesktopCore, a Thunderbird profile in that core's home, a FirstStartSetup
 * that records the help topics asked for, and an upload-wizard runner that records its input and
 * returns a fixed successful result. Some tests build a WelcomeWizard directly to check its pages
 * and buttons. Others go through run(), which hands the shown wizard to a callback during
 * ui::runWelcomeWizard. Afterwards they check the Thunderbird prefs, the presenter's messages, the
 * help topics and the stored settings.
 */
#include "dialog_input.h"
#include "grid_input.h"
#include "support/desktop_core.h"
#include "thunderbird_profile.h"
#include "ui/account_grid.h"
#include "ui/welcome_wizard.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTimer>

namespace quillex {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ui::WelcomeWizard;

// The single message the presenter is expected to show once a chosen mail program has been
// changed.
const std::string kDone = "Die Änderung(en) an den gewählten E-Mail-Programmen wurde vorgenommen.";

class WelcomeWizardTest : public ::testing::Test {
protected:
    QPushButton& button(WelcomeWizard& wizard, const char* name)
    {
        return test::child<QPushButton>(wizard, name);
    }
    void click(WelcomeWizard& wizard, const char* name)
    {
        QTest::mouseClick(&button(wizard, name), Qt::LeftButton);
    }

    // Runs the first start's wizard; user() works it while it is shown.
    void run(const std::function<void(WelcomeWizard&)>& user)
    {
        // Registered before the call below, so the callback is in place when the wizard is shown
        // during that call.
        test::whenModal<WelcomeWizard>(user);
        ui::runWelcomeWizard(nullptr, setup, wizardRunner);
    }

    test::DesktopCore core;
    test::ThunderbirdProfile thunderbird{core.home.path()};
    std::vector<int> helpShown;
    // Records each requested help topic id in order; every test that goes through run() expects 40
    // as the last entry.
    FirstStartSetup setup{core.settings, core.mailClients, [this](int id) { helpShown.push_back(id); }};
    std::vector<UploadWizardInput> wizardInputs;
    // Records each input it is called with and returns a result that saves upload settings, a
    // script URL, a password and SMTP use; ClosedAfterAnUploadWizardRun finds these values in the
    // stored settings.
    ui::UploadWizardRunner wizardRunner = [this](QWidget*, const UploadWizardInput& input) {
        wizardInputs.push_back(input);
        UploadWizardResult result;
        result.saveFileUploadSettings = true;
        result.savedFileUploadSettings.ftpServer = "ftp.web.example";
        result.domain = "https://web.example/quillex/";
        result.scriptPassword = "sicher123";
        result.smtpServerUseSMTP = true;
        return std::optional<UploadWizardResult>(result);
    };
};

TEST_F(WelcomeWizardTest, PagesButtonsAndTexts)
{
    WelcomeWizard wizard(setup);
    wizard.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wizard));
    EXPECT_EQ(wizard.windowTitle(), "Quillex - Einrichtungsassistent");
    EXPECT_EQ(test::child<QLabel>(wizard, "HeadingLabel").text(), "Willkommen bei Quillex");
    const QStringList labels = test::labelTexts(wizard);
    for (const char* text :
         {"Mit Hilfe dieses Assistenten richten Sie die wichtigsten Programmeinstellungen für Quillex ein.",
          "Klicken Sie auf \"Weiter\", um mit der Konfiguration fortzufahren.",
          "Mit Hilfe des Script-Upload-Assistenten können die notwendigen PHP-Scripte eingerichtet und auf "
          "Ihre "
          "Webseite übertragen werden.",
          "Die Erstkonfiguration ist damit abgeschlossen. ",
          "Klicken Sie auf \"Fertig stellen\", um die Einstellungen zu speichern. Klicken Sie auf "
          "\"Zurück\", um "
          "Änderungen vorzunehmen."})
        EXPECT_TRUE(labels.contains(QString::fromUtf8(text))) << text;
    EXPECT_EQ(button(wizard, "ScriptUploadWizardBtn").text(), "Script-Upload Assistenten öffnen...");
    // The wizard here is built from the setup alone, with no upload-wizard runner.
    EXPECT_FALSE(button(wizard, "ScriptUploadWizardBtn").isEnabled()) << "no upload wizard given";
    EXPECT_EQ(button(wizard, "PrevBtn").text(), "< Zurück");
    EXPECT_EQ(button(wizard, "CancelBtn").text(), "Abbrechen");

    struct Step {
        int page;
        const char* next;
        bool back;
    };
    // Back is enabled on pages 1 to 3 only, and only page 3 labels Next as the finishing button.
    const Step forward[] = {
        {0, "Weiter >", false}, {1, "Weiter >", true}, {2, "Weiter >", true}, {3, "Fertig stellen", true}};
    for (const Step& s : forward) {
        EXPECT_EQ(wizard.currentPage(), s.page);
        EXPECT_EQ(button(wizard, "NextBtn").text(), s.next) << s.page;
        EXPECT_EQ(button(wizard, "PrevBtn").isEnabled(), s.back) << s.page;
        EXPECT_FALSE(button(wizard, "CancelBtn").isEnabled()) << s.page;
        // A click on page 3 would finish and hide the wizard, so the loop stops there before
        // walking back.
        if (s.page < 3)
            click(wizard, "NextBtn");
    }
    for (int page = 2; page >= 0; --page) {
        click(wizard, "PrevBtn");
        EXPECT_EQ(wizard.currentPage(), page);
        EXPECT_EQ(button(wizard, "NextBtn").text(), "Weiter >");
        EXPECT_FALSE(button(wizard, "CancelBtn").isEnabled());
    }
    EXPECT_FALSE(button(wizard, "PrevBtn").isEnabled());
    EXPECT_TRUE(wizard.isVisible());
    // The wizard went back to page 0 without finishing, so apply() stays false.
    EXPECT_FALSE(wizard.apply());
}

// Only "Fertig stellen" sets Apply; the title bar's close button counts as
// Cancel on every page; Escape, the key of the disabled Cancel, does nothing.
TEST_F(WelcomeWizardTest, OnlyFinishingApplies)
{
    // A fresh wizard for each starting page, so the close is tried from every page in turn.
    for (int page = 0; page <= 3; ++page) {
        WelcomeWizard wizard(setup);
        wizard.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&wizard));
        for (int i = 0; i < page; ++i)
            click(wizard, "NextBtn");
        QTest::keyClick(&button(wizard, "NextBtn"), Qt::Key_Escape);
        EXPECT_TRUE(wizard.isVisible()) << "page " << page;
        wizard.close();
        EXPECT_FALSE(wizard.isVisible());
        EXPECT_EQ(wizard.result(), QDialog::Rejected);
        EXPECT_FALSE(wizard.apply()) << "page " << page;
    }
    WelcomeWizard wizard(setup);
    wizard.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wizard));
    // Three clicks reach page 3, and the fourth lands on "Fertig stellen".
    for (int i = 0; i < 4; ++i)
        click(wizard, "NextBtn");
    EXPECT_FALSE(wizard.isVisible());
    EXPECT_EQ(wizard.result(), QDialog::Accepted);
    EXPECT_TRUE(wizard.apply());
}

TEST_F(WelcomeWizardTest, TheLinkAsksForItsTopic)
{
    run([&](WelcomeWizard& wizard) {
        click(wizard, "NextBtn");
        click(wizard, "NextBtn");
        // The signal is emitted with topic 60 in the link; 40 follows in helpShown once the wizard
        // has closed.
        emit test::child<QLabel>(wizard, "AccountNote").linkActivated("help:60");
        wizard.close();
    });
    EXPECT_THAT(helpShown, ElementsAre(60, 40));
}

// Closing after a successful upload-wizard run keeps the script set-up,
// changes no mail program (though one was chosen) and opens the help; the
// caller then ends the first start.
TEST_F(WelcomeWizardTest, ClosedAfterAnUploadWizardRun)
{
    // A manual proxy in the program settings, so the check below shows that the upload wizard's
    // input does not carry it over.
    core.setProgramSettings([](ProgramSettings& s) {
        s.proxySettings = {ProxySetting::Manual, "proxy.example", 3128, "", ""};
    });
    run([&](WelcomeWizard& wizard) {
        click(wizard, "NextBtn");
        click(wizard, "ScriptUploadWizardBtn");
        // In the settings at once, before the wizard ends.
        EXPECT_EQ(core.settings.programSettings().scriptURL, "https://web.example/quillex/");
        click(wizard, "NextBtn");
        // The same cell that redirects the Thunderbird account when the wizard is finished; here
        // the wizard is closed instead, so prefs.js must stay unchanged.
        test::clickGlyph(wizard.accountGrid(), 1, 3);
        wizard.close();
    });
    ASSERT_EQ(wizardInputs.size(), 1u);
    EXPECT_EQ(wizardInputs[0].proxySettings.proxySetting, ProxySetting::NoProxy)
        << "no proxy for the upload wizard";
    EXPECT_EQ(thunderbird.content(), test::ThunderbirdProfile::kOriginal);
    EXPECT_THAT(core.presenter.shown(), IsEmpty());
    EXPECT_THAT(helpShown, ElementsAre(40));

    // firstStart only becomes false at this point, and the upload wizard's result is stored along
    // with it.
    completeFirstStart(core.settings);
    const ProgramSettings stored = core.stored();
    EXPECT_FALSE(stored.firstStart);
    EXPECT_EQ(stored.scriptURL, "https://web.example/quillex/");
    EXPECT_EQ(stored.scriptPassword, "sicher123");
    EXPECT_TRUE(stored.smtpServerUseSMTP);
    EXPECT_EQ(stored.fileUploadSettings.ftpServer, "ftp.web.example");
}

TEST_F(WelcomeWizardTest, FinishedWithEveryRowOnNothing)
{
    run([&](WelcomeWizard& wizard) {
        for (int i = 0; i < 4; ++i)
            click(wizard, "NextBtn");
    });
    EXPECT_THAT(core.presenter.shown(), IsEmpty());
    EXPECT_EQ(thunderbird.content(), test::ThunderbirdProfile::kOriginal);
    EXPECT_THAT(helpShown, ElementsAre(40));
    completeFirstStart(core.settings);
    EXPECT_FALSE(core.stored().firstStart);
}

TEST_F(WelcomeWizardTest, FinishedWithThunderbirdChosen)
{
    // If this is called, helpShown must still be empty; returning false reports the mail program
    // as not running.
    core.isRunning = [this](MailProgramFamily) {
        EXPECT_THAT(helpShown, IsEmpty()) << "help only after the mail programs";
        return false;
    };
    run([&](WelcomeWizard& wizard) {
        click(wizard, "NextBtn");
        click(wizard, "NextBtn");
        auto& grid = wizard.accountGrid();
        grid.setFocus();
        // Space on the focused grid chooses the same cell that ClosedAfterAnUploadWizardRun
        // clicks.
        test::pressSpaceOn(grid, 1, 3);
        // A way back and forth keeps the choice.
        click(wizard, "NextBtn");
        click(wizard, "PrevBtn");
        click(wizard, "NextBtn");
        click(wizard, "NextBtn");
    });
    // The file content is streamed into the failure message so a failed check shows what was
    // written.
    EXPECT_TRUE(thunderbird.redirected()) << thunderbird.content();
    ASSERT_EQ(core.presenter.shown().size(), 1u);
    EXPECT_EQ(core.presenter.shown()[0].text, kDone);
    EXPECT_THAT(helpShown, ElementsAre(40));
}

} // namespace
} // namespace quillex
