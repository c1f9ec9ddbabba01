/*
 * Tests how an upload-wizard result becomes a script setup and how a chosen proxy setting is
 * stored. The first test loops over save and manual-upload flag pairs and checks which FTP record
 * and script address come out. The second checks that a manual proxy with no server is stored as
 * no proxy.
 */
#include "settings/script_setup.h"

#include <gtest/gtest.h>

namespace quillex {
namespace {

// Where the results of an upload-wizard run go: the FTP data only when the
// user asked to keep them (else an empty record, not the defaults), and the
// address of the path the wizard took.
TEST(ScriptSetup, TakenFromAWizardRun)
{
    FileUploadSettings ftp;
    ftp.ftpServer = "ftp.web.example";
    ftp.ftpUserName = "ida";
    ftp.ftpPassword = "pw";
    ftp.ftpDir = "/htdocs";
    ftp.domain = "https://web.example/";

    struct Case {
        bool save;
        bool manual;
        FileUploadSettings files;
        std::string url;
    };
    // Only the third case sets manual upload, and it expects the manual address even though a
    // domain is also set, so the manual flag decides which one is used.
    for (const Case& c : {Case{true, false, ftp, "https://ftp-path.example/"},
                          Case{false, false, emptyFileUploadSettings(), "https://ftp-path.example/"},
                          Case{false, true, emptyFileUploadSettings(), "https://manual.example/"}}) {
        UploadWizardResult result;
        result.saveFileUploadSettings = c.save;
        // The saved FTP data is filled in for every case, so an empty record in the unsaved cases
        // can only come from the save flag.
        result.savedFileUploadSettings = ftp;
        result.manualUpload = c.manual;
        result.domain = "https://ftp-path.example/";
        result.manualDomain = "https://manual.example/";
        result.scriptPassword = "sicher123";
        result.smtpServerUseSMTP = true;
        const ScriptSetup setup = scriptSetupFrom(result);
        // The flags are printed with a failure so the case that broke can be told apart.
        EXPECT_EQ(setup.fileUploadSettings, c.files) << c.save << c.manual;
        EXPECT_EQ(setup.scriptURL, c.url);
        EXPECT_EQ(setup.scriptPassword, "sicher123");
        EXPECT_TRUE(setup.smtpServerUseSMTP);
    }
    // The empty record must have every upload switch off and port zero.
    const FileUploadSettings empty = emptyFileUploadSettings();
    EXPECT_FALSE(empty.useFileUpload || empty.ftpUpload || empty.ftpPassive);
    EXPECT_EQ(empty.ftpPort, 0);
}

TEST(ScriptSetup, AManualProxyWithoutServerMeansNone)
{
    struct Case {
        ProxySetting chosen;
        std::string server;
        ProxySetting stored;
    };
    // Only Manual with an empty server falls back to NoProxy. WinINet with an empty server is
    // kept, and NoProxy stays NoProxy even with a server given.
    for (const Case& c : {Case{ProxySetting::Manual, "", ProxySetting::NoProxy},
                          Case{ProxySetting::Manual, "proxy.example", ProxySetting::Manual},
                          Case{ProxySetting::WinINet, "", ProxySetting::WinINet},
                          Case{ProxySetting::NoProxy, "proxy.example", ProxySetting::NoProxy}}) {
        const ProxySettings proxy = proxyAsChosen({c.chosen, c.server, 8080, "u", "p"});
        // Server and port pass through unchanged in every case, even where the setting is
        // replaced.
        EXPECT_EQ(proxy.proxySetting, c.stored) << c.server;
        EXPECT_EQ(proxy.proxyServer, c.server);
        EXPECT_EQ(proxy.proxyPort, 8080);
    }
}

} // namespace
} // namespace quillex
