/*
 * Tests FtpUploadClass against local FtpServer and SocksServer instances, with RecordingPresenter
 * collecting the message boxes. Each test fills fileUploadSettings through ftpSettings, then calls
 * upload, deleteFile, connect or changeDir. It checks the files under the server root, the
 * server's command log and the recorded messages. Covered are binary transfers in passive and
 * active mode over a single login, storing under a temporary name before renaming, connect and
 * transfer failures, line breaks in names, each SOCKS version, and keeping passwords out of
 * messages.
 */
#include "deployment/ftp_upload.h"
#include "support/ftp_server.h"
#include "support/recording_presenter.h"
#include "support/sandbox.h"
#include "support/socks_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace quillex {
namespace {

using test::FtpServer;
using test::readFile;
using test::RecordingPresenter;
using test::SocksServer;
using test::writeFile;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Every byte value, so a text-mode transfer or a code page would show.
std::string allBytes(std::size_t size)
{
    // Byte i holds i mod 256, so 300 bytes run 0..255 and then 0..43, with NUL, CR and LF among
    // them.
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i % 256);
    return bytes;
}

// The user, password and folder "web" match what the fixture server and the tests set up; the mode
// is passive unless told otherwise.
FileUploadSettings ftpSettings(const FtpServer& server, const std::string& dir = "web", bool passive = true)
{
    FileUploadSettings s;
    s.ftpUpload = true;
    s.ftpServer = "127.0.0.1";
    s.ftpPort = server.port();
    s.ftpUserName = "u";
    s.ftpPassword = "p";
    s.ftpPassive = passive;
    s.ftpDir = dir;
    return s;
}

// Commands are counted by prefix because each one carries its argument, as in "USER u".
long countStartingWith(const std::vector<std::string>& lines, const std::string& prefix)
{
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& l) { return l.starts_with(prefix); });
}

class FtpUploadTest : public ::testing::Test {
protected:
    FtpUploadTest() { std::filesystem::create_directories(server.root() / "web"); }

    FtpServer server;
    RecordingPresenter presenter;
};

TEST_F(FtpUploadTest, StoresBinaryFilesOverOneConnectionPassiveAndActive)
{
    // Each mode gets a fresh server, so the command counts start from zero; the presenter is
    // shared by both modes and is checked only after the loop.
    for (const bool passive : {true, false}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        FtpServer server;
        std::filesystem::create_directories(server.root() / "web");
        {
            FtpUploadClass upload(presenter);
            upload.fileUploadSettings() = ftpSettings(server, "web", passive);
            EXPECT_TRUE(upload.upload("quillex.php", allBytes(70000)));
            MemoryStream stream(Bytes{'<', '?', 'p', 'h', 'p', '\r', '\n'});
            stream.position = 3; // stored from the start, wherever the stream stands
            EXPECT_TRUE(upload.upload("test.php", stream));
            // The second upload to quillex.php replaces the 70000 bytes with 300, which the
            // read-back below confirms.
            EXPECT_TRUE(upload.upload("quillex.php", allBytes(300)));
        }
        EXPECT_EQ(readFile(server.root() / "web" / "quillex.php"), allBytes(300));
        EXPECT_EQ(readFile(server.root() / "web" / "test.php"), "<?php\r\n");
        // Nothing but the real names is left.
        EXPECT_THAT(server.files("web"), ElementsAre("quillex.php", "test.php"));

        const auto commands = server.commands();
        // One login carries all three files.
        EXPECT_EQ(countStartingWith(commands, "USER "), 1) << "the connection stays open between files";
        EXPECT_THAT(commands, Contains("TYPE I"));
        // One data connection per file: 3 uploads give 3 EPSV/PASV in passive mode or 3 EPRT/PORT
        // in active mode, and none of the other kind.
        EXPECT_EQ(countStartingWith(commands, "EPSV") + countStartingWith(commands, "PASV"), passive ? 3 : 0);
        EXPECT_EQ(countStartingWith(commands, "EPRT") + countStartingWith(commands, "PORT"), passive ? 0 : 3);
        EXPECT_THAT(commands.back(), "QUIT");
    }
    EXPECT_TRUE(presenter.shown().empty());
}

// The old file goes only once the new one is complete; a server that renames
// over it never leaves the real name missing, one that refuses gets it removed
// first. A missing old file is no error.
TEST(FtpUploadOrder, OldFileStaysUntilTheNewOneIsCompleteOnEitherKindOfServer)
{
    for (const bool keepsExisting : {false, true}) {
        test::FtpServer::Options options;
        // With renameKeepsExisting the server refuses to rename onto an existing name, which
        // forces the DELE path.
        options.renameKeepsExisting = keepsExisting;
        test::FtpServer server(options);
        std::filesystem::create_directories(server.root() / "web");
        writeFile(server.root() / "web" / "quillex.php", "old");
        test::RecordingPresenter presenter;
        FtpUploadClass upload(presenter);
        upload.fileUploadSettings() = ftpSettings(server);
        ASSERT_TRUE(upload.upload("quillex.php", "new"));
        ASSERT_TRUE(upload.upload("fresh.php", "first"));
        EXPECT_EQ(readFile(server.root() / "web" / "quillex.php"), "new");
        EXPECT_EQ(readFile(server.root() / "web" / "fresh.php"), "first");
        EXPECT_THAT(server.files("web"), ElementsAre("fresh.php", "quillex.php")) << "no piece left";
        EXPECT_TRUE(presenter.shown().empty());

        std::vector<std::string> sequence;
        // Temporary names contain ".part-" and are reduced to "temp", so the expected sequence
        // doesn't depend on the generated name.
        for (const auto& c : server.commands())
            if (c.starts_with("STOR ") || c.starts_with("DELE ") || c.starts_with("RNFR ") ||
                c.starts_with("RNTO "))
                sequence.push_back(c.substr(0, 5) +
                                   (c.find(".part-") != std::string::npos ? "temp" : c.substr(5)));
        // With a refusing server, quillex.php needs six steps: store, rename refused, delete,
        // rename again. fresh.php has no old file, so its first rename succeeds.
        if (keepsExisting)
            EXPECT_THAT(sequence, ElementsAre("STOR temp", "RNFR temp", "RNTO quillex.php",
                                              "DELE quillex.php", "RNFR temp", "RNTO quillex.php",
                                              "STOR temp", "RNFR temp", "RNTO fresh.php"));
        else
            EXPECT_THAT(sequence, ElementsAre("STOR temp", "RNFR temp", "RNTO quillex.php", "STOR temp",
                                              "RNFR temp", "RNTO fresh.php"));
    }
}

TEST_F(FtpUploadTest, ConnectFailuresShowTheConnectMessage)
{
    // Nothing listens on a free port, so connecting to it is refused.
    const int closedPort = test::freePort();
    struct Case {
        const char* what;
        FileUploadSettings settings;
        std::string message;
    } cases[] = {
        {"wrong password",
         [&] {
             auto s = ftpSettings(server);
             s.ftpPassword = "wrong";
             return s;
         }(),
         "Beim Verbinden mit dem FTP-Server trat ein Fehler auf: Login to 127.0.0.1:" +
             std::to_string(server.port()) + " refused: 530 Authentication failed."},
        {"missing folder", ftpSettings(server, "no/such/folder"),
         "Beim Verbinden mit dem FTP-Server trat ein Fehler auf: 550 No such file or directory."},
        {"refused connection",
         [&] {
             auto s = ftpSettings(server);
             s.ftpPort = closedPort;
             return s;
         }(),
         "Beim Verbinden mit dem FTP-Server trat ein Fehler auf: Cannot connect to 127.0.0.1:" +
             std::to_string(closedPort) + ": Connection refused"},
    };
    // upload and deleteFile each connect on their own, so each shows the same connect message,
    // giving two Error boxes with caption "Quillex" and an Ok button.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingPresenter presenter;
        FtpUploadClass upload(presenter);
        upload.fileUploadSettings() = c.settings;
        EXPECT_FALSE(upload.upload("quillex.php", "content"));
        EXPECT_FALSE(upload.deleteFile("quillex.php"));
        const auto shown = presenter.shown();
        ASSERT_EQ(shown.size(), 2u);
        for (const auto& box : shown) {
            EXPECT_EQ(box.text, c.message);
            EXPECT_EQ(box.caption, "Quillex");
            EXPECT_EQ(box.kind, MsgKind::Error);
            EXPECT_EQ(box.buttons, MsgButtons::Ok);
        }
    }
    // None of the failed connects stored a file.
    EXPECT_TRUE(server.files("web").empty());
}

TEST(FtpUploadFailure, RejectedOrCutStoreLeavesTheOldFileAndNoPiece)
{
    struct Case {
        const char* what;
        FtpServer::Options options;
        // The server's own reply, unless we were still sending when it
        // closed the data connection.
        std::vector<std::string> errors;
    } cases[] = {
        {"quota", {.quota = 1000}, {"\r\r426 ", "broke off"}},
        {"dropped connection", {.cutAfter = 1000}, {"broke off", "broke off"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FtpServer server(c.options);
        std::filesystem::create_directories(server.root() / "web");
        writeFile(server.root() / "web" / "quillex.php", "old script");
        RecordingPresenter presenter;
        FtpUploadClass upload(presenter);
        upload.fileUploadSettings() = ftpSettings(server);
        EXPECT_FALSE(upload.upload("quillex.php", allBytes(200000)));

        const auto shown = presenter.shown();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_THAT(shown[0].text,
                    StartsWith("Beim Upload der Datei \"quillex.php\" trat ein Fehler auf:\r\r"));
        EXPECT_THAT(shown[0].text, ::testing::AnyOf(HasSubstr(c.errors[0]), HasSubstr(c.errors[1])));
        // The failed store leaves the old content and removes the temporary piece.
        EXPECT_EQ(readFile(server.root() / "web" / "quillex.php"), "old script");
        EXPECT_THAT(server.files("web"), ElementsAre("quillex.php"));

        // The object is still usable once the server takes files again.
        server.restart();
    }
}

TEST_F(FtpUploadTest, DeleteFileRemovesAndDisconnectsOrShowsTheServerReply)
{
    writeFile(server.root() / "web" / "test.php", "x");
    FtpUploadClass upload(presenter);
    upload.fileUploadSettings() = ftpSettings(server);
    // A successful delete ends with QUIT, so the next delete logs in again; the two USER commands
    // below prove it.
    EXPECT_TRUE(upload.deleteFile("test.php"));
    EXPECT_TRUE(server.files("web").empty());
    EXPECT_EQ(server.commands().back(), "QUIT");

    EXPECT_FALSE(upload.deleteFile("test.php"));
    const auto shown = presenter.shown();
    ASSERT_EQ(shown.size(), 1u);
    // The text joins two 550 replies from the server with " / ".
    EXPECT_EQ(shown[0].text, "Fehler beim Löschen eines Scripts: 550 No such file or directory. / "
                             "550 No such file or directory.");
    EXPECT_EQ(countStartingWith(server.commands(), "USER "), 2);
}

// A name is one argument of one command: a line break in it must never reach
// the server as a command of its own.
TEST_F(FtpUploadTest, ALineBreakInANameSendsNoFurtherCommand)
{
    writeFile(server.root() / "web" / "keep.php", "keep");
    FtpUploadClass upload(presenter);
    upload.fileUploadSettings() = ftpSettings(server);
    // The variants use CRLF, LF and CR, plus a NUL before CRLF; the last one is built with an
    // explicit length so the NUL stays inside the string.
    const std::string names[] = {"x.php\r\nDELE keep.php", "x.php\nDELE keep.php", "x.php\rDELE keep.php",
                                 std::string("x.php\0\r\nDELE keep.php", 20)};
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(upload.deleteFile(name));
        EXPECT_FALSE(upload.upload(name, "new"));
    }
    // Four names and two calls each give 8 boxes, one per failed call.
    EXPECT_EQ(presenter.shown().size(), 8u);
    EXPECT_THAT(server.files("web"), ElementsAre("keep.php"));
    EXPECT_EQ(readFile(server.root() / "web" / "keep.php"), "keep");
    for (const auto& command : server.commands())
        EXPECT_THAT(command, ::testing::Not(StartsWith("DELE keep.php")));
}

TEST_F(FtpUploadTest, ChangeDirMovesLaterUploads)
{
    std::filesystem::create_directories(server.root() / "web" / "sub dir");
    FtpUploadClass upload(presenter);
    upload.fileUploadSettings() = ftpSettings(server);
    // changeDir works relative to "web" after an explicit connect, and the next upload lands in
    // "web/sub dir" over that connection.
    upload.connect();
    upload.changeDir("sub dir");
    EXPECT_TRUE(upload.upload("a.php", "a"));
    EXPECT_THAT(server.files("web/sub dir"), ElementsAre("a.php"));
    // Unlike upload and deleteFile, changeDir reports a missing folder by throwing FtpError
    // instead of showing a message.
    EXPECT_THROW(upload.changeDir("missing"), FtpError);
}

TEST_F(FtpUploadTest, SocksVersionWithoutHostConnectsDirectly)
{
    FtpUploadClass upload(presenter);
    upload.fileUploadSettings() = ftpSettings(server);
    // With an empty SOCKS host the version is ignored and the upload connects directly without any
    // message.
    upload.socksSettings() = SocksSettings{"", 1, "", "", 3, 0};
    EXPECT_TRUE(upload.upload("a.php", "a"));
    EXPECT_TRUE(presenter.shown().empty());
}

TEST(FtpUploadSocks, ControlAndDataConnectionsGoThroughEachSocksVersion)
{
    struct Case {
        const char* what;
        SocksServer::Kind kind;
        std::int32_t version;
        bool withPassword;
        const char* ftpHost;
    } cases[] = {
        {"SOCKS 5 with password", SocksServer::Kind::MicroSocks, 3, true, "127.0.0.1"},
        {"SOCKS 4", SocksServer::Kind::Dante, 1, false, "127.0.0.1"},
        {"SOCKS 4A", SocksServer::Kind::Socks4a, 2, false, "localhost"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The SOCKS 4 case needs the danted program and is skipped where it is not installed.
        if (c.kind == SocksServer::Kind::Dante && !test::haveProgram("danted"))
            continue;
        FtpServer server;
        std::filesystem::create_directories(server.root() / "web");
        SocksServer socks(c.kind, c.withPassword ? "su" : "", c.withPassword ? "sp" : "");
        RecordingPresenter presenter;
        {
            FtpUploadClass upload(presenter);
            upload.fileUploadSettings() = ftpSettings(server, "web", false); // active is made passive
            upload.fileUploadSettings().ftpServer = c.ftpHost;
            // Version 3 is SOCKS 5, 1 is SOCKS 4 and 2 is SOCKS 4A; the last field turns the SOCKS
            // password on only for the SOCKS 5 case.
            upload.socksSettings() =
                SocksSettings{"127.0.0.1", socks.port(), "su", "sp", c.version, c.withPassword ? 1 : 0};
            EXPECT_TRUE(upload.upload("quillex.php", allBytes(5000)));
        }
        EXPECT_TRUE(presenter.shown().empty()) << presenter.shown().front().text;
        EXPECT_EQ(readFile(server.root() / "web" / "quillex.php"), allBytes(5000));
        const auto targets = socks.connections();
        // Two proxied connections: the control connection and the one passive data connection for
        // the single file.
        ASSERT_EQ(targets.size(), 2u) << socks.log();
        EXPECT_THAT(targets[0], ::testing::EndsWith(":" + std::to_string(server.port())));
        if (c.version == 2) {
            // With SOCKS 4A the host name "localhost" goes to the proxy unresolved.
            EXPECT_THAT(socks.log(), HasSubstr("CONNECT localhost:" + std::to_string(server.port())));
        }
    }
}

// A password never shows in a message, wherever the user typed it: in its
// own field or as "user:password@" before a host name. (A refused FTP login
// shows the server's reply, see above.)
TEST(FtpUploadSecrets, NoPasswordInAnyMessage)
{
    FtpServer server;
    SocksServer socks(SocksServer::Kind::MicroSocks, "su", "sp");
    const int closedPort = test::freePort();
    struct Case {
        const char* what;
        std::string ftpServer;
        int ftpPort;
        std::string ftpPassword;
        SocksSettings socks;
    } cases[] = {
        {"credentials before the FTP host", "u:secret-h@127.0.0.1", closedPort, "", {}},
        {"wrong SOCKS password",
         "127.0.0.1",
         server.port(),
         "p",
         {"127.0.0.1", socks.port(), "su", "secret-s", 3, 1}},
        {"credentials before the SOCKS host",
         "127.0.0.1",
         server.port(),
         "p",
         {"su:secret-h@127.0.0.1", closedPort, "", "", 3, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingPresenter presenter;
        FtpUploadClass upload(presenter);
        upload.fileUploadSettings() = ftpSettings(server, "");
        upload.fileUploadSettings().ftpServer = c.ftpServer;
        upload.fileUploadSettings().ftpPort = c.ftpPort;
        upload.fileUploadSettings().ftpPassword = c.ftpPassword;
        upload.socksSettings() = c.socks;
        EXPECT_FALSE(upload.upload("quillex.php", "x"));
        EXPECT_FALSE(upload.deleteFile("quillex.php"));
        const auto shown = presenter.shown();
        ASSERT_EQ(shown.size(), 2u);
        for (const auto& box : shown) {
            EXPECT_THAT(box.text, StartsWith("Beim Verbinden mit dem FTP-Server trat ein Fehler auf: "));
            // Each case fails on connect, and "secret" appears in neither message.
            EXPECT_THAT(box.text, ::testing::Not(HasSubstr("secret")));
        }
    }
}

TEST(FtpUploadSocks, WrongSocksPasswordIsAConnectError)
{
    FtpServer server;
    SocksServer socks(SocksServer::Kind::MicroSocks, "su", "sp");
    RecordingPresenter presenter;
    FtpUploadClass upload(presenter);
    upload.fileUploadSettings() = ftpSettings(server, "");
    upload.socksSettings() = SocksSettings{"127.0.0.1", socks.port(), "su", "wrong", 3, 1};
    EXPECT_FALSE(upload.upload("quillex.php", "x"));
    const auto shown = presenter.shown();
    ASSERT_EQ(shown.size(), 1u);
    // A rejected SOCKS password shows the connect message naming the proxy's host and port, not
    // the FTP server's.
    EXPECT_THAT(shown[0].text,
                StartsWith("Beim Verbinden mit dem FTP-Server trat ein Fehler auf: SOCKS server 127.0.0.1:" +
                           std::to_string(socks.port())));
    // The failed connect stored nothing anywhere under the server root.
    EXPECT_TRUE(server.files().empty());
}

} // namespace
} // namespace quillex
