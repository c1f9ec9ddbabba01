#include "deployment/ftp_upload.h"
#include "net/script_error.h"
#include "support/handshake_reset_server.h"
#include "support/http_proxy.h"
#include "support/php_server.h"
#include "support/process.h"
#include "support/recording_presenter.h"
#include "support/sandbox.h"
#include "support/scoped_env.h"
#include "support/scoped_trust.h"
#include "support/tls_tunnel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace quillex {
namespace {

using test::HandshakeResetServer;
using test::HttpProxy;
using test::PhpServer;
using test::readFile;
using test::RecordingPresenter;
using test::TempDir;
using test::TlsTunnel;
using test::writeFile;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

std::string allBytes()
{
    std::string bytes(256 * 4, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i % 256);
    return bytes;
}

std::vector<std::string> filesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The upload script in a web root of its own, beside a script that answers
// what the test says and counts its calls.
class UploadScriptTest : public ::testing::Test {
protected:
    UploadScriptTest()
    {
        std::filesystem::copy_file(std::string(QUILLEX_SOURCE_DIR) + "/server/upload.php",
                                   web / "upload.php");
        writeFile(web / "answer.php",
                  "<?php\n"
                  "file_put_contents(__DIR__ . '/../calls.txt', 'x', FILE_APPEND);\n"
                  "if (isset($_GET['status'])) http_response_code((int)$_GET['status']);\n"
                  "echo isset($_GET['say']) ? $_GET['say'] : 'OK';\n");
    }

    FileUploadSettings scriptSettings(const std::string& url) const
    {
        FileUploadSettings s;
        s.ftpUpload = false;
        s.httpUploadScript = url;
        return s;
    }

    int calls() const { return static_cast<int>(readFile(dir / "calls.txt").size()); }

    TempDir dir;
    std::filesystem::path web = [this] {
        std::filesystem::create_directories(dir / "web");
        return dir / "web";
    }();
    PhpServer php{web};
    RecordingPresenter presenter;
};

TEST_F(UploadScriptTest, PutStoresAndReplacesDeleteRemovesAndTestFetches)
{
    FtpUploadClass upload(presenter);
    upload.fileUploadSettings() = scriptSettings(php.url("/upload.php"));
    ASSERT_TRUE(upload.upload("quillex.php", "old"));
    ASSERT_TRUE(upload.upload("quillex.php", allBytes()));
    EXPECT_EQ(readFile(web / "quillex.php"), allBytes());
    EXPECT_EQ(upload.test(php.url("/quillex.php")), allBytes());
    // No temporary file stays behind.
    EXPECT_THAT(filesIn(web), ElementsAre("answer.php", "quillex.php", "upload.php"));

    EXPECT_TRUE(upload.deleteFile("quillex.php"));
    EXPECT_FALSE(std::filesystem::exists(web / "quillex.php"));
    EXPECT_TRUE(presenter.shown().empty());

    EXPECT_FALSE(upload.deleteFile("quillex.php"));
    const auto shown = presenter.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Fehler beim Löschen eines Scripts: HTTP/1.1 404 Not Found / "
                             "ERROR: no file \"quillex.php\"");
    EXPECT_EQ(shown[0].caption, "Quillex");
}

TEST_F(UploadScriptTest, ScriptRefusesNamesOutsideItsFolderAndItself)
{
    writeFile(dir / "outside.txt", "keep");
    writeFile(web / "keep.txt", "keep");
    writeFile(web / ".htaccess", "keep");
    FtpUploadClass upload(presenter);
    upload.fileUploadSettings() = scriptSettings(php.url("/upload.php"));
    // Dot files set up the web server and PHP for the whole folder.
    const std::string names[] = {"../outside.txt", "a/b.txt", "a\\b.txt", "..", "a..b", "upload.php",
                                 "UPLOAD.PHP", "", ".htaccess", ".user.ini",
                                 // what a Windows host takes for the script itself
                                 "upload.php::$DATA", "upload.php.", "upload.php "};
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(upload.deleteFile(name));
        EXPECT_FALSE(upload.upload(name, "evil"));
    }
    // PHP itself cuts an uploaded file's name at a NUL before any script
    // sees it; a field keeps it.
    EXPECT_FALSE(upload.deleteFile(std::string("keep.txt\0.php", 13)));
    const auto shown = presenter.shown();
    ASSERT_EQ(shown.size(), 2 * std::size(names) + 1);
    for (const auto& box : shown)
        EXPECT_THAT(box.text, HasSubstr("ERROR: "));
    EXPECT_EQ(readFile(dir / "outside.txt"), "keep");
    EXPECT_EQ(readFile(web / "keep.txt"), "keep");
    EXPECT_EQ(readFile(web / ".htaccess"), "keep");
    EXPECT_EQ(readFile(web / "upload.php"), readFile(std::string(QUILLEX_SOURCE_DIR) + "/server/upload.php"));
    EXPECT_THAT(filesIn(web), ElementsAre(".htaccess", "answer.php", "keep.txt", "upload.php"));
    EXPECT_THAT(filesIn(dir.path()), ElementsAre("outside.txt", "web"));
}

// A link in the script's folder is replaced or removed itself; the file it
// points to, outside the folder, is never written or removed.
TEST_F(UploadScriptTest, LinksInTheFolderNeverLeadOutOfIt)
{
    writeFile(dir / "outside.txt", "keep");
    std::filesystem::create_symlink(dir / "outside.txt", web / "put.txt");
    std::filesystem::create_symlink(dir / "outside.txt", web / "delete.txt");
    FtpUploadClass upload(presenter);
    upload.fileUploadSettings() = scriptSettings(php.url("/upload.php"));
    EXPECT_TRUE(upload.upload("put.txt", "new"));
    EXPECT_TRUE(upload.deleteFile("delete.txt"));
    EXPECT_EQ(readFile(dir / "outside.txt"), "keep");
    EXPECT_FALSE(std::filesystem::is_symlink(web / "put.txt"));
    EXPECT_EQ(readFile(web / "put.txt"), "new");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(web / "delete.txt")));
}

TEST_F(UploadScriptTest, AFailedStoreLeavesNoPieceAndTheReasonIsShown)
{
    std::filesystem::create_directories(web / "taken.php"); // a folder where the file should go
    FtpUploadClass upload(presenter);
    upload.fileUploadSettings() = scriptSettings(php.url("/upload.php"));
    EXPECT_FALSE(upload.upload("taken.php", "x"));
    const auto shown = presenter.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text,
              "Beim Upload der Datei \"taken.php\" trat ein Fehler auf:\r\rERROR: \"taken.php\" is a folder");
    EXPECT_THAT(filesIn(web), ElementsAre("answer.php", "taken.php", "upload.php"));

    // Only POST: a GET must not say OK.
    EXPECT_THAT(upload.get(php.url("/upload.php"), false), "");
    EXPECT_THROW(upload.test(php.url("/upload.php")), ScriptError);
}

// A file beyond what PHP accepts is an error the user can read, and nothing
// is stored: beyond upload_max_filesize PHP keeps the form but not the file,
// beyond post_max_size it drops the whole form.
TEST(UploadScriptLimits, OversizeFilesFailWithTheLimitNamed)
{
    TempDir dir;
    std::filesystem::copy_file(std::string(QUILLEX_SOURCE_DIR) + "/server/upload.php", dir / "upload.php");
    PhpServer php(dir.path(), false, {"upload_max_filesize=4K", "post_max_size=16K"});
    struct Case {
        std::size_t size;
        std::string error;
    } cases[] = {
        {8 * 1024, "ERROR: the file is larger than upload_max_filesize allows"},
        {32 * 1024, "ERROR: the request is larger than post_max_size allows"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        RecordingPresenter presenter;
        FtpUploadClass upload(presenter);
        upload.fileUploadSettings().ftpUpload = false;
        upload.fileUploadSettings().httpUploadScript = php.url("/upload.php");
        EXPECT_FALSE(upload.upload("big.php", std::string(c.size, 'x')));
        const auto shown = presenter.shown();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, "Beim Upload der Datei \"big.php\" trat ein Fehler auf:\r\r" + c.error);
        EXPECT_THAT(filesIn(dir.path()), ElementsAre("upload.php"));
    }
}

TEST_F(UploadScriptTest, OnlyErrorInCapitalsOrAStatusFailsAnUpload)
{
    struct Case {
        std::string query;
        bool ok;
        std::string error;
    } cases[] = {
        {"say=all+fine", true, ""},
        {"say=an+error+in+lower+case", true, ""},
        {"say=Upload+ERROR:+disk+full", false, "Upload ERROR: disk full"},
        {"status=201&say=created", false, "HTTP/1.1 201 Created"},
        {"status=500&say=crashed", false, "HTTP/1.1 500 Internal Server Error"},
        {"status=403&say=ERROR:+not+allowed", false, "ERROR: not allowed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        RecordingPresenter presenter;
        FtpUploadClass upload(presenter);
        upload.fileUploadSettings() = scriptSettings(php.url("/answer.php?" + c.query));
        EXPECT_EQ(upload.upload("f.php", "x"), c.ok);
        const auto shown = presenter.shown();
        if (c.ok) {
            EXPECT_TRUE(shown.empty());
        } else {
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].text, "Beim Upload der Datei \"f.php\" trat ein Fehler auf:\r\r" + c.error);
        }
    }
}

TEST_F(UploadScriptTest, DeleteCountsAs200OrOkAndNotAScriptThatSaysError)
{
    struct Case {
        std::string query;
        bool ok;
    } cases[] = {
        {"say=done", true},
        {"status=202", false},
        {"status=404", false},
        {"say=ERROR:+not+removed", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        RecordingPresenter presenter;
        FtpUploadClass upload(presenter);
        upload.fileUploadSettings() = scriptSettings(php.url("/answer.php?" + c.query));
        EXPECT_EQ(upload.deleteFile("f.php"), c.ok);
        EXPECT_EQ(presenter.shown().size(), c.ok ? 0u : 1u);
    }
}

TEST_F(UploadScriptTest, PostAndGetReportStatusAndTransferFailures)
{
    FtpUploadClass upload(presenter);
    MultipartForm form;
    form.addField("a", "b");
    EXPECT_EQ(upload.post(php.url("/answer.php?say=fine"), form), "fine");
    try {
        upload.post(php.url("/answer.php?status=500"), form);
        ADD_FAILURE() << "no error";
    } catch (const ScriptError& e) {
        EXPECT_STREQ(e.what(), "HTTP/1.1 500 Internal Server Error");
    }
    EXPECT_EQ(upload.get(php.url("/missing.txt"), false), "");
    try {
        upload.test(php.url("/missing.txt"));
        ADD_FAILURE() << "no error";
    } catch (const ScriptError& e) {
        EXPECT_STREQ(e.what(), "HTTP/1.1 404 Not Found");
    }
    const int closed = test::freePort();
    EXPECT_EQ(upload.get("http://127.0.0.1:" + std::to_string(closed) + "/", false), "");
    EXPECT_THROW(upload.test("http://127.0.0.1:" + std::to_string(closed) + "/"), ScriptError);
    EXPECT_TRUE(presenter.shown().empty());
}

TEST_F(UploadScriptTest, HttpsUploadsAndAnErrorStatusIsNotRepeated)
{
    TlsTunnel tls(php.port());
    FtpUploadClass upload(presenter);
    upload.fileUploadSettings() = scriptSettings(tls.url("/upload.php"));
    EXPECT_TRUE(upload.upload("quillex.php", allBytes()));
    EXPECT_EQ(upload.test(tls.url("/quillex.php")), allBytes());

    // The script saw the request: repeating a PUT or DELETE with another TLS
    // method is not harmless.
    const int before = calls();
    upload.fileUploadSettings() = scriptSettings(tls.url("/answer.php?status=500"));
    EXPECT_FALSE(upload.upload("x.php", "x"));
    EXPECT_FALSE(upload.deleteFile("x.php"));
    EXPECT_EQ(calls(), before + 2);
    EXPECT_EQ(upload.httpClient().tlsMethod(), HttpTransport::TlsMethod::Negotiate);
}

// The upload goes to the same web space as the script requests and follows
// the same rule for its certificate, on both ways to it.
TEST_F(UploadScriptTest, ChangedCertificateStopsTheUploadBeforeAnyByteOfIt)
{
    test::NoSystemProxy direct;
    test::ScopedCertificateTrust trust;
    std::filesystem::create_directories(dir / "first");
    std::filesystem::create_directories(dir / "changed");
    const auto first = test::TestCertificate::create(dir / "first");
    const auto changed = test::TestCertificate::create(dir / "changed");
    TlsTunnel::Options options;
    options.certificate = first.certificate;
    options.key = first.key;
    auto tls = std::make_unique<TlsTunnel>(php.port(), options);
    options.port = tls->port();
    for (const ProxySetting way : {ProxySetting::NoProxy, ProxySetting::WinINet}) {
        FtpUploadClass upload(presenter);
        upload.fileUploadSettings() = scriptSettings(tls->url("/upload.php"));
        upload.proxySettings().proxySetting = way;
        EXPECT_TRUE(upload.upload("first.php", "one"));
    }
    options.certificate = changed.certificate;
    options.key = changed.key;
    tls.reset();
    tls = std::make_unique<TlsTunnel>(php.port(), options);
    for (const ProxySetting way : {ProxySetting::NoProxy, ProxySetting::WinINet}) {
        SCOPED_TRACE(static_cast<int>(way));
        const auto before = presenter.shown().size();
        FtpUploadClass upload(presenter);
        upload.fileUploadSettings() = scriptSettings(tls->url("/upload.php"));
        upload.proxySettings().proxySetting = way;
        EXPECT_FALSE(upload.upload("second.php", "two"));
        ASSERT_EQ(presenter.shown().size(), before + 1);
        EXPECT_THAT(presenter.shown().back().text,
                    HasSubstr("presented SHA-256 " + changed.fingerprint() + "; if the change is expected"));
    }
    EXPECT_THAT(filesIn(web), testing::Contains("first.php"));
    EXPECT_THAT(filesIn(web), testing::Not(testing::Contains("second.php")));
}

TEST(UploadTls, FailedHandshakeStepsThreeTimesOnlyOnTheBuiltInClient)
{
    HandshakeResetServer server;
    const std::string url = "https://127.0.0.1:" + std::to_string(server.port()) + "/t.php";
    RecordingPresenter presenter;
    {
        FtpUploadClass upload(presenter);
        EXPECT_THROW(upload.test(url), ScriptError);
        EXPECT_EQ(server.connections(), 3u);
        EXPECT_EQ(upload.get(url, false), ""); // starts at the method reached
        EXPECT_EQ(server.connections(), 4u);
    }
    {
        FtpUploadClass upload(presenter);
        upload.proxySettings().proxySetting = ProxySetting::WinINet;
        EXPECT_THROW(upload.test(url), ScriptError);
        EXPECT_EQ(server.connections(), 5u);
    }
}

TEST_F(UploadScriptTest, ManualProxySendsCredentialsOnlyWhenComplete)
{
    HttpProxy proxy("pu", "pp");
    struct Case {
        const char* what;
        ProxySettings settings;
        bool through; // the request reaches the script
    } cases[] = {
        {"complete", {ProxySetting::Manual, "127.0.0.1", proxy.port(), "pu", "pp"}, true},
        {"no user name", {ProxySetting::Manual, "127.0.0.1", proxy.port(), "", "pp"}, false},
        {"no password", {ProxySetting::Manual, "127.0.0.1", proxy.port(), "pu", ""}, false},
        // No server: direct, and the port is not used for anything.
        {"no server", {ProxySetting::Manual, "", proxy.port(), "pu", "pp"}, true},
    };
    // Credentials typed into the server field never show in a message.
    for (const auto& server : {"pu:secret@127.0.0.1", "http://pu:secret@127.0.0.1"}) {
        SCOPED_TRACE(server);
        FtpUploadClass upload(presenter);
        upload.proxySettings() = {ProxySetting::Manual, server, test::freePort(), "", ""};
        try {
            upload.test(php.url("/answer.php"));
            ADD_FAILURE() << "no error";
        } catch (const ScriptError& e) {
            EXPECT_THAT(e.what(), HasSubstr("Cannot connect to proxy"));
            EXPECT_THAT(e.what(), ::testing::Not(HasSubstr("secret")));
        }
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FtpUploadClass upload(presenter);
        upload.proxySettings() = c.settings;
        upload.fileUploadSettings() = scriptSettings(php.url("/upload.php"));
        const int viaProxy = proxy.requestCount();
        const std::string answer = upload.get(php.url("/answer.php?say=hello"), false);
        EXPECT_EQ(answer, c.through ? "hello" : "");
        EXPECT_EQ(upload.upload("p.txt", "x"), c.through);
        // Complete credentials go with the first request, so the proxy never
        // has to ask; without a server nothing goes near the proxy.
        if (c.through) {
            EXPECT_EQ(proxy.requestCount() - viaProxy, c.settings.proxyServer.empty() ? 0 : 2);
        }
    }
    EXPECT_EQ(readFile(web / "p.txt"), "x");
}

} // namespace
} // namespace quillex
