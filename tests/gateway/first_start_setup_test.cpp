/*
 * Tests FirstStartSetup, which is built on the desktop core's settings and mail clients and gets a
 * callback for opening help pages. It hands the upload wizard its input, drawn from the settings,
 * and takes the wizard's result back into the settings. finish() then applies the chosen
 * mail-program changes and opens help page 40. The tests check that the wizard always goes without
 * an HTTP proxy, that closing keeps the wizard's script set-up but changes no mail program, and
 * that the help opens after the mail programs have been handled, even when that step fails.
 */
#include "support/desktop_core.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

namespace quillex {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::string kDone = "Die Änderung(en) an den gewählten E-Mail-Programmen wurde vorgenommen.";

// core and helpShown are declared before setup, so they are constructed first and setup can take
// references to them.
class FirstStartSetupTest : public ::testing::Test {
protected:
    test::DesktopCore core;
    std::vector<int> helpShown;
    // Each help page that setup opens is recorded by its id.
    FirstStartSetup setup{core.settings, core.mailClients, [this](int id) { helpShown.push_back(id); }};

    // A wizard result that saves FTP upload settings. domain and manualDomain differ so the test
    // can see which one becomes the script URL.
    static UploadWizardResult ftpRun()
    {
        UploadWizardResult result;
        result.saveFileUploadSettings = true;
        result.savedFileUploadSettings.ftpServer = "ftp.web.example";
        result.savedFileUploadSettings.ftpUserName = "ida";
        result.savedFileUploadSettings.ftpDir = "/htdocs/quillex";
        result.domain = "https://web.example/quillex/";
        result.manualDomain = "https://elsewhere.example/";
        result.scriptPassword = "sicher123";
        result.smtpServerUseSMTP = true;
        return result;
    }
};

// The upload wizard started from here goes out directly, whatever proxy the
// settings name; the SOCKS server is handed on.
TEST_F(FirstStartSetupTest, TheUploadWizardGetsNoProxy)
{
    core.setProgramSettings([](ProgramSettings& s) {
        // A manual proxy with credentials; the wizard input must drop it all the same.
        s.proxySettings = {ProxySetting::Manual, "proxy.example", 3128, "u", "p"};
        s.socksSettings = {"socks.example", 1080, "", "", 3, 0};
        s.scriptURL = "https://web.example/old/";
    });
    const UploadWizardInput input = setup.uploadWizardInput();
    // The proxy type is reset to NoProxy and the server name is cleared, while the SOCKS host and
    // the script URL are passed on unchanged.
    EXPECT_EQ(input.proxySettings.proxySetting, ProxySetting::NoProxy);
    EXPECT_TRUE(input.proxySettings.proxyServer.empty());
    EXPECT_EQ(input.socksSettings.host, "socks.example");
    EXPECT_EQ(input.script.scriptURL, "https://web.example/old/");
}

// Closing the wizard after a successful upload-wizard run keeps the script
// set-up (in memory at once, saved by completeFirstStart()), changes no
// mail program and still opens the help.
TEST_F(FirstStartSetupTest, ClosedAfterAWizardRunKeepsTheScriptSetUpAndChangesNoMailProgram)
{
    core.importMailFixture("outlook_express.reg");
    // Snapshot of the stored mail-program tree, used to prove later that it was left unchanged.
    const std::string before = core.storedTree("Identities");
    setup.takeUploadWizardResult(ftpRun());
    // The script URL is taken from domain, not manualDomain.
    EXPECT_EQ(core.settings.programSettings().scriptURL, "https://web.example/quillex/");
    EXPECT_EQ(core.settings.scriptConnection().scriptPassword, "sicher123");

    MailProgramChoices chosen;
    chosen.outlookExpress = MailProgramChoice::Install;
    // false marks the wizard as closed rather than finished, so the Install choice is not carried
    // out.
    setup.finish(false, chosen);
    EXPECT_EQ(core.storedTree("Identities"), before);
    EXPECT_THAT(core.presenter.shown(), IsEmpty());
    EXPECT_THAT(helpShown, ElementsAre(40));

    // Still true, because only completeFirstStart() clears the flag and stores the script settings
    // kept in memory.
    EXPECT_TRUE(core.stored().firstStart);
    completeFirstStart(core.settings);
    const ProgramSettings stored = core.stored();
    EXPECT_FALSE(stored.firstStart);
    EXPECT_EQ(stored.scriptURL, "https://web.example/quillex/");
    EXPECT_EQ(stored.scriptPassword, "sicher123");
    EXPECT_TRUE(stored.smtpServerUseSMTP);
    EXPECT_EQ(stored.fileUploadSettings.ftpServer, "ftp.web.example");
}

TEST_F(FirstStartSetupTest, FinishedWithEveryRowOnNothingShowsNoNotice)
{
    // Empty choices mean no mail program is touched, so no message is shown, but the help still
    // opens.
    setup.finish(true, MailProgramChoices{});
    EXPECT_THAT(core.presenter.shown(), IsEmpty());
    EXPECT_THAT(helpShown, ElementsAre(40));
}

TEST_F(FirstStartSetupTest, FinishedWithAChoiceChangesTheMailProgramThenOpensTheHelp)
{
    core.importMailFixture("outlook_express.reg");
    MailProgramChoices chosen;
    chosen.outlookExpress = MailProgramChoice::Install;
    // The help list is checked from inside isRunning, which proves the mail programs are handled
    // before the help opens.
    core.isRunning = [this](MailProgramFamily) {
        EXPECT_THAT(helpShown, IsEmpty()); // the help comes after the mail programs
        return false;
    };
    setup.finish(true, chosen);
    EXPECT_THAT(core.messageTexts(), ElementsAre(kDone));
    EXPECT_THAT(helpShown, ElementsAre(40));
}

TEST_F(FirstStartSetupTest, AFailingStoreIsShownAndTheHelpStillOpens)
{
    core.importMailFixture("outlook_express.reg");
    // The exception's text becomes the message shown to the user, and the help still opens after
    // it.
    core.isRunning = [](MailProgramFamily) -> bool { throw std::runtime_error("process list unreadable"); };
    MailProgramChoices chosen;
    chosen.outlookExpress = MailProgramChoice::Install;
    setup.finish(true, chosen);
    // Only the exception's text is shown; the done notice does not appear.
    EXPECT_THAT(core.messageTexts(), ElementsAre("process list unreadable"));
    EXPECT_THAT(helpShown, ElementsAre(40));
}

} // namespace
} // namespace quillex
