/*
 * Tests FtpBrowser against a local FtpServer whose root the fixture fills with a www folder
 * holding two folders, two files and a folder symlink. Each test builds a browser from accessTo,
 * opens a start folder, then navigates, lists or provokes an error. describe turns a listing into
 * "Type: name" strings and errorOf turns a thrown FtpError into its text, so every outcome is
 * compared as plain strings. Further tests cover line breaks in names, reconnecting after a server
 * restart, the NOOP keep-alive, and reaching the server through a SOCKS proxy taken from stored
 * registry settings.
 */
#include "deployment/ftp_browser.h"
#include "platform/registry_hive.h"
#include "settings/registry_settings.h"
#include "support/ftp_server.h"
#include "support/sandbox.h"
#include "support/socks_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace quillex {
namespace {

using test::FtpServer;
using test::SocksServer;
using test::writeFile;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Points at the fixture server on the loopback address as user "u"; the default password "p" is
// the one the server accepts, and a test passes another to get a refused login.
FtpAccess accessTo(const FtpServer& server, const std::string& password = "p")
{
    return FtpAccess{"127.0.0.1", server.port(), "u", password, true};
}

// Keeps the listing's order, so a Directory entry named A becomes "Directory: A" and ElementsAre
// checks the sort as well as the content.
std::vector<std::string> describe(const std::vector<FtpEntry>& entries)
{
    std::vector<std::string> out;
    for (const auto& e : entries)
        out.push_back(ftpEntryTypeCaption(e.type) + ": " + e.name);
    return out;
}

// Catches only FtpError, so any other exception still fails the test; a normal return gives "<no
// error>", which no expected message matches.
std::string errorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const FtpError& e) {
        return e.what();
    }
    return "<no error>";
}

class FtpBrowserTest : public ::testing::Test {
protected:
    FtpBrowserTest()
    {
        // The names mix cases and a blank on purpose: the expected order puts "A" before "b
        // folder" and "Readme" before "quillex.php".
        std::filesystem::create_directories(server.root() / "www" / "b folder");
        std::filesystem::create_directories(server.root() / "www" / "A");
        writeFile(server.root() / "www" / "quillex.php", "x");
        writeFile(server.root() / "www" / "Readme", "x");
        // The relative target "A" resolves inside www, so the link leads to www/A and can be
        // entered at the end of the navigation test.
        std::filesystem::create_directory_symlink("A", server.root() / "www" / "link to A");
    }

    FtpServer server;
};

TEST_F(FtpBrowserTest, OpensTheStartFolderListsSortedAndIdentifiesItself)
{
    FtpBrowser browser(accessTo(server), SocksSettings{}, {});
    browser.open("www");
    EXPECT_TRUE(browser.connected());
    EXPECT_EQ(browser.currentDirectory(), "/www");
    // Folders come first, then files, then links, each group ordered by name with upper case
    // before lower case.
    EXPECT_THAT(describe(browser.list()), ElementsAre("Directory: A", "Directory: b folder", "File: Readme",
                                                      "File: quillex.php", "Symbolic link: link to A"));
    EXPECT_THAT(server.commands(), Contains("CLNT Quillex 1.10 Winx64"));
}

TEST_F(FtpBrowserTest, MissingStartFolderOpensTheLoginFolderAndAWrongPasswordFails)
{
    FtpBrowser browser(accessTo(server), SocksSettings{}, {});
    browser.open("no such folder");
    EXPECT_EQ(browser.currentDirectory(), "/");
    EXPECT_THAT(describe(browser.list()), ElementsAre("Directory: www"));

    FtpBrowser refused(accessTo(server, "wrong"), SocksSettings{}, {});
    // The message names host and port from the access data and ends with the server's own reply.
    EXPECT_EQ(errorOf([&] { refused.open("www"); }),
              "Login to 127.0.0.1:" + std::to_string(server.port()) + " refused: 530 Authentication failed.");
    EXPECT_FALSE(refused.connected());
    // After a refused login, list does not log in again; it throws.
    EXPECT_THAT(errorOf([&] { refused.list(); }), HasSubstr("Not connected"));
}

TEST_F(FtpBrowserTest, NavigatesCreatesAndRemovesFolders)
{
    FtpBrowser browser(accessTo(server), SocksSettings{}, {});
    browser.open("");
    browser.changeDirectory("www");
    browser.changeDirectory("b folder");
    EXPECT_EQ(browser.printWorkingDirectory(), "/www/b folder");

    // Every blank is dropped, so " new  scripts " becomes "newscripts", and a name made only of
    // blanks returns false.
    EXPECT_TRUE(browser.makeDirectory(" new  scripts "));
    EXPECT_FALSE(browser.makeDirectory("   "));
    EXPECT_TRUE(std::filesystem::is_directory(server.root() / "www" / "b folder" / "newscripts"));
    EXPECT_THAT(describe(browser.list()), ElementsAre("Directory: newscripts"));
    // An existing folder is not reported by returning false but by throwing the server's 550
    // reply.
    EXPECT_THAT(errorOf([&] { browser.makeDirectory("newscripts"); }), HasSubstr("550"));
    browser.removeDirectory("newscripts");
    EXPECT_TRUE(browser.list().empty());

    EXPECT_EQ(errorOf([&] { browser.changeDirectory("missing"); }), "550 No such file or directory.");
    // A failed change of folder leaves the tracked folder where it was.
    EXPECT_EQ(browser.currentDirectory(), "/www/b folder");
    browser.changeToParent();
    browser.changeToParent();
    EXPECT_EQ(browser.currentDirectory(), "/");
    // At the top the server decides; the listing is still the top one.
    errorOf([&] { browser.changeToParent(); });
    EXPECT_EQ(browser.printWorkingDirectory(), "/");
    EXPECT_THAT(describe(browser.list()), ElementsAre("Directory: www"));

    browser.changeDirectory("www");
    browser.changeDirectory("link to A");
    // Entering a link keeps the link's own path, not the path of its target "A".
    EXPECT_EQ(browser.currentDirectory(), "/www/link to A");
}

// Names come from the user and from the server's listing; a line break in one
// must not smuggle in a command of its own.
TEST_F(FtpBrowserTest, ALineBreakInANameSendsNoFurtherCommand)
{
    FtpBrowser browser(accessTo(server), SocksSettings{}, {});
    browser.open("www\r\nRMD b folder");
    // The name with a line break is treated like a missing start folder, so the browser stays at
    // "/" and no RMD reaches the server.
    EXPECT_EQ(browser.currentDirectory(), "/");
    browser.changeDirectory("www");
    const std::string name = "new\r\nRMD b folder";
    EXPECT_THAT(errorOf([&] { browser.changeDirectory(name); }), HasSubstr("Invalid FTP command"));
    EXPECT_THAT(errorOf([&] { browser.makeDirectory(name); }), HasSubstr("Invalid FTP command"));
    EXPECT_THAT(errorOf([&] { browser.removeDirectory(name); }), HasSubstr("Invalid FTP command"));
    EXPECT_EQ(browser.currentDirectory(), "/www");
    EXPECT_TRUE(std::filesystem::is_directory(server.root() / "www" / "b folder"));
    EXPECT_THAT(server.commands(), ::testing::Not(Contains("RMD b folder")));
}

TEST_F(FtpBrowserTest, ReconnectsIntoTheSameFolderAfterTheConnectionIsLost)
{
    FtpBrowser browser(accessTo(server), SocksSettings{}, {});
    browser.open("www/b folder");
    server.restart();
    // The restart drops the control connection; list connects again, returns to /www/b folder and
    // finds it empty.
    EXPECT_TRUE(browser.list().empty());
    EXPECT_EQ(browser.printWorkingDirectory(), "/www/b folder");
    EXPECT_TRUE(browser.connected());
}

TEST_F(FtpBrowserTest, KeepAliveSendsNoopOnlyWhileSwitchedOnAndStopsAtOnce)
{
    {
        FtpBrowser browser(accessTo(server), SocksSettings{},
                           {.timeouts = {}, .keepAliveInterval = std::chrono::milliseconds(50)});
        browser.open("www");
        const auto noops = [&] {
            const auto c = server.commands();
            return std::count(c.begin(), c.end(), "NOOP");
        };
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(noops(), 0);
        browser.setKeepAlive(true);
        // waitFor polls the command log until two NOOPs have arrived.
        EXPECT_TRUE(test::waitFor([&] { return noops() >= 2; }));
        browser.setKeepAlive(false);
    }
    // A keep-alive waiting for an hour ends with its owner, not an hour later.
    FtpBrowser browser(accessTo(server), SocksSettings{},
                       {.timeouts = {}, .keepAliveInterval = std::chrono::hours(1)});
    browser.open("");
    browser.setKeepAlive(true);
}

TEST_F(FtpBrowserTest, SocksComesFromTheStoredSettings)
{
    test::IsolatedHome home;
    RegistryHive hive(home.path() / "registry.db");
    RegistrySettings settings(hive);
    SocksServer socks(SocksServer::Kind::MicroSocks, "su", "sp");
    ProgramSettings stored = settings.programSettings();
    stored.socksSettings = SocksSettings{"127.0.0.1", socks.port(), "su", "sp", 3, 1};
    settings.setProgramSettings(stored);

    // This constructor takes the SOCKS settings from the stored program settings instead of a
    // SocksSettings argument.
    FtpBrowser browser(accessTo(server), settings);
    browser.open("www");
    EXPECT_EQ(browser.list().size(), 5u);
    const auto targets = socks.connections();
    ASSERT_EQ(targets.size(), 2u); // control and one listing
    // The first proxied connection is the control connection to the FTP server's port.
    EXPECT_EQ(targets[0], "127.0.0.1:" + std::to_string(server.port()));
}

} // namespace
} // namespace quillex
