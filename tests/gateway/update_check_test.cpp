#include "net/update_check.h"
#include "settings/program_key.h"
#include "settings/registry_settings.h"
#include "support/http_proxy.h"
#include "support/php_server.h"
#include "support/raw_http_peer.h"
#include "support/recording_presenter.h"
#include "support/sandbox.h"

#include <sys/socket.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace quillex {
namespace {

using test::PhpServer;
using test::TempDir;
using ::testing::HasSubstr;
using Kind = UpdateOutcome::Kind;

TEST(VersionDocument, ParseTable)
{
    const struct {
        const char* name;
        std::string text;
        std::string version; // empty: refused
        std::string url;
        std::string error;
    } rows[] = {
        {"plain", "version=1.11.0\nurl=https://example.org/quillex/\n", "1.11.0",
         "https://example.org/quillex/", ""},
        {"comments, blanks, CR LF, BOM, unknown names, any case",
         "\xEF\xBB\xBF# Quillex\r\n\r\n  Version = 2.0 \r\nchannel = stable\r\nURL= "
         "http://example.org/dl\r\n",
         "2.0", "http://example.org/dl", ""},
        {"the last of two entries counts", "version=1.0\nversion=1.2\nurl=https://a.example/", "1.2",
         "https://a.example/", ""},
        {"empty", "", "", "", "die Angabe „version“ fehlt"},
        {"no version", "url=https://example.org/", "", "", "die Angabe „version“ fehlt"},
        {"no url", "version=1.2", "", "", "die Angabe „url“ fehlt"},
        {"a version that is not one", "version=1.x\nurl=https://example.org/", "", "",
         "„1.x“ ist keine Versionsnummer"},
        {"blanks inside a value stay", "version=1 .2\nurl=https://example.org/", "", "",
         "„1 .2“ ist keine Versionsnummer"},
        {"five parts", "version=1.2.3.4.5\nurl=https://example.org/", "", "",
         "„1.2.3.4.5“ ist keine Versionsnummer"},
        {"an address of another kind", "version=1.2\nurl=ftp://example.org/", "", "",
         "„ftp://example.org/“ ist keine http://- oder https://-Adresse"},
        {"an HTML page", "<html>\n<body>Not here</body>\n</html>\n", "", "",
         "Zeile 1 hat nicht die Form „Name = Wert“"},
        {"a line without =", "version=1.2\nurl=https://example.org/\nkaputt\n", "", "",
         "Zeile 3 hat nicht die Form „Name = Wert“"},
    };
    for (const auto& row : rows) {
        const VersionDocumentParse parsed = parseVersionDocument(row.text);
        if (row.version.empty()) {
            EXPECT_FALSE(parsed.document) << row.name;
            EXPECT_EQ(parsed.error, row.error) << row.name;
        } else {
            ASSERT_TRUE(parsed.document) << row.name << ": " << parsed.error;
            EXPECT_EQ(parsed.document->version, row.version) << row.name;
            EXPECT_EQ(parsed.document->url, row.url) << row.name;
        }
    }
}

TEST(VersionDocument, VersionsCompareByNumbers)
{
    const struct {
        const char* a;
        const char* b;
        int sign;
    } rows[] = {
        {"1.10.0", "1.9", 1}, {"1.10", "1.10.0", 0}, {"1.10.0", "1.10.1", -1},
        {"2", "1.99.99", 1},  {"01.2", "1.2", 0},    {"1.2.3.4", "1.2.3", 1},
    };
    for (const auto& row : rows) {
        const int result = compareVersions(row.a, row.b);
        EXPECT_EQ((result > 0) - (result < 0), row.sign) << row.a << " vs " << row.b;
    }
    for (const char* bad : {"", ".", "1.", ".1", "1..2", "v1", "1.2.3.4.5", "1234567890", "1,2", " 1"})
        EXPECT_FALSE(isValidVersion(bad)) << bad;
}

// A web space with a version document, and the program's settings in a hive of their own.
class UpdateCheckTest : public ::testing::Test {
protected:
    static constexpr DateTime kOld = 44000.0;
    static constexpr DateTime kNow = 45000.75;

    UpdateCheckTest() : hive(home.path() / "registry.db")
    {
        settings = std::make_unique<RegistrySettings>(hive, &presenter);
        settings->readProgramSettings();
        ProgramSettings program = settings->programSettings();
        program.lastUpdate = kOld;
        settings->setProgramSettings(program);
        settings->writeProgramSettings();
    }

    void publish(const std::string& document) { test::writeFile(web / "version.txt", document); }

    UpdateOutcome check(const std::string& url, const ProxySettings& proxy = {},
                        const std::string& current = "1.10.0")
    {
        UpdateCheck updateCheck(UpdateRequest{url, proxy, current});
        const UpdateOutcome outcome = updateCheck.run();
        recordUpdateOutcome(*settings, outcome, kNow);
        return outcome;
    }

    // What a fresh load of the hive says about the last update.
    DateTime storedLastUpdate()
    {
        RegistrySettings fresh(hive, &presenter);
        fresh.readProgramSettings();
        return fresh.programSettings().lastUpdate;
    }

    test::IsolatedHome home;
    TempDir web;
    RegistryHive hive;
    test::RecordingPresenter presenter;
    std::unique_ptr<RegistrySettings> settings;
};

TEST_F(UpdateCheckTest, ComparesThePublishedVersionAndRecordsTheDay)
{
    PhpServer server(web.path());
    const struct {
        const char* published;
        Kind kind;
        std::string text;
    } rows[] = {
        {"1.11.0", Kind::Available,
         "Eine neue Version von Quillex ist verfügbar: 1.11.0 (installiert ist 1.10.0).\n\n"
         "Sie erhalten sie unter:\nhttps://example.org/quillex/"},
        {"1.10", Kind::Current, "Sie verwenden die aktuelle Version von Quillex (1.10.0)."},
        {"1.9.9", Kind::Current, "Sie verwenden die aktuelle Version von Quillex (1.10.0)."},
    };
    for (const auto& row : rows) {
        ProgramSettings program = settings->programSettings();
        program.lastUpdate = kOld;
        settings->setProgramSettings(program);
        settings->writeProgramSettings();

        publish(std::string("version = ") + row.published + "\nurl = https://example.org/quillex/\n");
        const UpdateOutcome outcome = check(server.url("/version.txt"));
        EXPECT_EQ(outcome.kind, row.kind) << row.published;
        EXPECT_EQ(outcome.text, row.text) << row.published;
        EXPECT_EQ(outcome.msgKind, MsgKind::Information);
        EXPECT_EQ(outcome.version, row.published);
        EXPECT_DOUBLE_EQ(settings->programSettings().lastUpdate, kNow) << row.published;
        EXPECT_DOUBLE_EQ(storedLastUpdate(), kNow) << row.published;
    }
}

TEST_F(UpdateCheckTest, WithoutAnAddressThePackageManagerBringsUpdates)
{
    const UpdateOutcome outcome = check("");
    EXPECT_EQ(outcome.kind, Kind::PackageManager);
    EXPECT_THAT(outcome.text, HasSubstr("Paketverwaltung Ihres Systems"));
    EXPECT_DOUBLE_EQ(storedLastUpdate(), kNow);
}

TEST_F(UpdateCheckTest, FailuresSayWhatWentWrongAndChangeNothing)
{
    PhpServer server(web.path());
    publish("<html><body>Moved</body></html>");
    const std::string closed = "http://127.0.0.1:" + std::to_string(test::freePort()) + "/version.txt";
    const struct {
        const char* name;
        std::string url;
        std::vector<std::string> says;
    } rows[] = {
        {"unreachable",
         closed,
         {"Die Update-Information konnte nicht von " + closed + " abgerufen werden.",
          "Fehler: Cannot connect to", "Connection refused"}},
        {"missing",
         server.url("/nothing.txt"),
         {"konnte nicht von " + server.url("/nothing.txt"), "Fehler: HTTP/1.1 404 Not Found"}},
        {"malformed",
         server.url("/version.txt"),
         {"Die Update-Information unter " + server.url("/version.txt") +
          " ist ungültig: Zeile 1 hat nicht die Form „Name = Wert“."}},
        {"no web address",
         "version.example.org",
         {"konnte nicht von version.example.org abgerufen werden", "Invalid web address"}},
        // The password of an address never reaches a message.
        {"credentials in the address",
         "http://nutzer:geheim@127.0.0.1:" + std::to_string(test::freePort()) + "/v",
         {"konnte nicht von http://127.0.0.1:"}},
    };
    for (const auto& row : rows) {
        const ProgramSettings before = settings->programSettings();
        const UpdateOutcome outcome = check(row.url);
        EXPECT_EQ(outcome.kind, Kind::Failed) << row.name;
        EXPECT_EQ(outcome.msgKind, MsgKind::Error) << row.name;
        for (const auto& part : row.says)
            EXPECT_THAT(outcome.text, HasSubstr(part)) << row.name;
        EXPECT_THAT(outcome.text, ::testing::Not(HasSubstr("geheim"))) << row.name;
        EXPECT_TRUE(settings->programSettings() == before) << row.name << ": the settings changed";
        EXPECT_DOUBLE_EQ(storedLastUpdate(), kOld) << row.name;
    }
}

TEST_F(UpdateCheckTest, AnOversizedDocumentIsRefused)
{
    PhpServer server(web.path());
    publish("version=9.0\nurl=https://example.org/\n#" + std::string(UpdateCheck::maxDocumentSize, 'x') +
            "\n");
    const UpdateOutcome outcome = check(server.url("/version.txt"));
    EXPECT_EQ(outcome.kind, Kind::Failed);
    EXPECT_THAT(outcome.text, HasSubstr("ist ungültig: sie ist größer als 64 KB."));
}

TEST_F(UpdateCheckTest, GoesThroughTheManualProxy)
{
    PhpServer server(web.path());
    test::HttpProxy proxy;
    publish("version=1.11.0\nurl=https://example.org/\n");
    const ProxySettings manual{ProxySetting::Manual, "127.0.0.1", proxy.port(), "", ""};
    EXPECT_EQ(check(server.url("/version.txt"), manual).kind, Kind::Available);
    EXPECT_EQ(proxy.requestCount("GET " + server.url("/version.txt")), 1) << proxy.log();
}

TEST_F(UpdateCheckTest, AbortEndsACheckThatWaitsForAnAnswer)
{
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    test::RawHttpPeer silent([released](int) { released.wait_for(std::chrono::seconds(60)); });
    UpdateCheck updateCheck(UpdateRequest{silent.url("/version.txt"), {}, "1.10.0"});
    auto running = std::async(std::launch::async, [&] { return updateCheck.run(); });
    ASSERT_TRUE(test::waitFor([&] { return silent.connections() > 0; }));
    updateCheck.abort();
    ASSERT_EQ(running.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const UpdateOutcome outcome = running.get();
    EXPECT_EQ(outcome.kind, Kind::Cancelled);
    EXPECT_FALSE(outcome.answered());
    release.set_value();
}

} // namespace
} // namespace quillex
