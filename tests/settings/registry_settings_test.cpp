/*
 * Tests RegistrySettings, which loads and saves ProgramSettings, the statistics and the IgnoreDNS
 * list as sections under the program's registry area, through RegIniFile on a RegistryHive. Each
 * test gets an isolated home with its own hive file. A SettingsEnvironment with a fixed program
 * folder and a fixed "now" makes defaults predictable, and tests add folder hooks where they need
 * them. A separate RegIniFile, the probe, reads and writes the hive the way another program would,
 * so checks see stored forms rather than the object's own state. Passwords and the FTP history are
 * stored enciphered as Binary and checked by deciphering them with the expected key text. Write
 * failures are forced with SQLite triggers on the hive file's vals table.
 */
#include "platform/codepage.h"
#include "platform/date_time.h"
#include "platform/registry_hive.h"
#include "settings/cipher_reference.h"
#include "settings/reg_ini_file.h"
#include "settings/registry_settings.h"
#include "settings/stream_cipher.h"
#include "support/recording_presenter.h"
#include "support/sandbox.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <thread>

namespace quillex {
namespace {

namespace fs = std::filesystem;

// The area under which all program sections are stored. The statistics live one level deeper, in
// its Statistic key.
const std::string kProgramArea = "Software\\Orvane Software\\Quillex";
// Three key texts for the cipher. The secrets table further down shows which stored values each
// one covers.
const std::string kKeyA = "pX7mQe2LrT9vWc4NzB6hJk1SdF8gYu3AoI5xVn0KbM2qRt7LwE9sPz4CyH6jUd1G";
const std::string kKeyB = "hN3vTq8ZrK5mWx2LcP9dJs6FbY1gUe4AoR7tQz0VnM3kXw8SpL5jCe2HdG9uBy6I";
const std::string kKeyC = "Wd5KsP1nZq8RtX3mVc7LbJ2hFy9gTe6AoU4xNr0QkM5wSz1CpH8jLd3GuB7vYe2E";
// Any date-time field that defaults to the current time loads this value.
constexpr double kNow = 45000.75; // 2023-03-15 18:00

// A hive of its own in an isolated home, and a second store on it to look at
// what the settings object wrote, the way another program would.
class RegistrySettingsTest : public ::testing::Test {
protected:
    // Members are initialised in declaration order: home, hive, probe, presenter. The home folder
    // therefore exists before the hive opens its file, and the hive exists before the probe binds
    // to it.
    RegistrySettingsTest() : hive(home.path() / "registry.db"), probe(hive) {}

    SettingsEnvironment environment()
    {
        // Only the program folder and the clock are set here. Tests that need the app data or temp
        // folder hooks add them themselves.
        SettingsEnvironment env;
        env.programFolder = [] { return std::string("/opt/quillex/bin/"); };
        env.now = [] { return kNow; };
        return env;
    }

    std::unique_ptr<RegistrySettings> load()
    {
        // Creates a new object on each call, so each load reads the hive anew. Reading the
        // settings also writes the version marker and the install paths.
        auto settings = std::make_unique<RegistrySettings>(hive, &presenter, environment());
        settings->readProgramSettings();
        return settings;
    }

    RegIniFile& at(const std::string& section, const std::string& area = kProgramArea,
                   RegRoot root = RegRoot::CurrentUser)
    {
        // Returns the one shared probe after repointing it. A reference kept from an earlier call
        // follows the next call, so callers use it at once.
        probe.setRegKey(root);
        probe.setArea(area);
        probe.section = section;
        return probe;
    }

    std::string storedText(const std::string& section, const std::string& name)
    {
        // "<missing>" distinguishes an absent value from a stored empty text.
        return at(section).rStr(name, "<missing>");
    }

    // Deciphers a stored password with the key text this test expects for it.
    std::optional<std::string> storedSecret(const std::string& section, const std::string& name,
                                            const std::string& keyText)
    {
        // Reads the Binary value into the stream. A failed read or a failed decipher check gives
        // nullopt; otherwise the rest is taken as UTF-16 code units, low byte first, and an odd
        // last byte is dropped.
        MemoryStream stream;
        at(section).rBin(name, stream.data, "");
        if (probe.errorCode() != 0 || !decryptStream(stream, keyText))
            return std::nullopt;
        const Bytes bytes = stream.readToEnd();
        std::u16string text;
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
            text += static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
        return utf16ToUtf8(text);
    }

    // A value of any type, written past the store's typed writers.
    void storeRaw(const std::string& section, const std::string& name, RegType type, const Bytes& data,
                  const std::string& area = kProgramArea)
    {
        // Creates the section key with an empty class before setting the value. The area parameter
        // lets the statistics key below Statistic be reached.
        RegKey key;
        ASSERT_EQ(hive.createKey(RegRoot::CurrentUser, area + "\\" + section, "", key), RegStatus::Ok);
        ASSERT_EQ(hive.setValue(key, name, type, data), RegStatus::Ok);
    }

    // Every value below the program key, by "section\\name", with its type and bytes.
    std::map<std::string, std::pair<RegType, Bytes>> snapshot()
    {
        // A depth-first walk over a stack of paths relative to the program key, starting with the
        // key itself, whose values get a leading backslash. std::map keeps entries sorted by path,
        // so two snapshots compare equal whatever order the hive lists them in.
        std::map<std::string, std::pair<RegType, Bytes>> all;
        std::vector<std::string> pending = {""};
        while (!pending.empty()) {
            const std::string relative = pending.back();
            pending.pop_back();
            RegKey key;
            EXPECT_EQ(hive.openKey(RegRoot::CurrentUser, kProgramArea + "\\" + relative, key), RegStatus::Ok);
            std::vector<RegValue> values;
            hive.values(key, values);
            for (auto& v : values)
                all[relative + "\\" + v.name] = {v.type, std::move(v.data)};
            std::vector<std::string> subKeys;
            hive.subKeys(key, subKeys);
            for (const auto& sub : subKeys)
                pending.push_back(relative.empty() ? sub : relative + "\\" + sub);
        }
        return all;
    }

    // Makes the hive file refuse every write of one value name, as a full disk
    // or a failing file would: ABORT fails the one statement, ROLLBACK also
    // drops the transaction around it.
    void refuseWritesOf(const std::string& name, const std::string& action)
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(hive.file().c_str(), &db), SQLITE_OK);
        // The trigger fires before each insert of that value name into vals and raises with the
        // given action. It stays in the file across later opens until it is dropped.
        const std::string sql = "CREATE TRIGGER refuse BEFORE INSERT ON vals WHEN NEW.name = '" + name +
                                "' BEGIN SELECT RAISE(" + action + ", 'refused'); END;";
        char* error = nullptr;
        const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
        const std::string message = error ? error : "";
        sqlite3_free(error);
        sqlite3_close(db);
        // Asserted after closing, so the connection is released either way. The message carries
        // SQLite's error text.
        ASSERT_EQ(rc, SQLITE_OK) << message;
    }

    test::IsolatedHome home;
    RegistryHive hive;
    RegIniFile probe;
    test::RecordingPresenter presenter;
};

ProgramSettings everyFieldChanged()
{
    // Every field differs from its default and uses non-ASCII text, quotes and spaces, so a field
    // lost or mis-encoded on the round trip shows up.
    ProgramSettings s;
    s.firstStart = false;
    s.menuFont = "DejaVu Sans";
    s.xpMenus = false;
    s.programStyle = ProgramStyle::Office2010Silver;
    s.proxySettings = {ProxySetting::WinINet, "proxy.example.net", 3128, "pröxy", "Prox€ 1"};
    s.socksSettings = {"socks.example.net", 1081, "sockuser", "s0cks-Paß", 3, 1};
    s.lastUpdate = 44927.5;
    s.updateURL = "https://example.net/quillex/version.txt";
    s.ftpConnectionStringsHistory = "ftp://a@example.net:21/www|ftp://b@example.org:2121/";
    s.pop3ServerPort = 2110;
    s.smtpServerPort = 2525;
    s.smtpServerUseSMTP = true;
    s.listenAddresses = "127.0.0.1,::1,192.0.2.7";
    s.dataPath = "/srv/quillex data";
    s.maxLogFileSize = 7;
    s.scriptURL = "https://example.net/mail/";
    s.scriptPassword = "Gehéim \xF0\x9F\x94\x91"; // outside the BMP too
    s.fileUploadSettings = {
        false,        "example.net", false, "ftp.example.net", "ftpuser",
        "ftp \"pw\"", 2121,          false, "/htdocs/mail",    "https://example.net/upload.php"};
    return s;
}

TEST_F(RegistrySettingsTest, CleanRegistryLoadsDefaultsAndLeavesTheKeysBehind)
{
    // On an empty hive every field loads its default, lastUpdate takes the environment's now, and
    // nothing is shown.
    const auto settings = load();
    const ProgramSettings s = settings->programSettings();

    EXPECT_TRUE(s.firstStart);
    EXPECT_EQ(s.menuFont, "Tahoma");
    EXPECT_TRUE(s.xpMenus);
    EXPECT_EQ(s.programStyle, ProgramStyle::Office2003Silver);
    EXPECT_EQ(s.pop3ServerPort, 110);
    EXPECT_EQ(s.smtpServerPort, 25);
    EXPECT_FALSE(s.smtpServerUseSMTP);
    EXPECT_EQ(s.listenAddresses, "127.0.0.1,::1");
    EXPECT_EQ(s.maxLogFileSize, 1);
    EXPECT_EQ(s.dataPath, "");
    EXPECT_EQ(s.scriptURL, "");
    EXPECT_EQ(s.scriptPassword, "");
    EXPECT_EQ(s.proxySettings, (ProxySettings{ProxySetting::NoProxy, "", 80, "", ""}));
    EXPECT_EQ(s.socksSettings, (SocksSettings{"", 1080, "", "", 0, 0}));
    EXPECT_EQ(s.fileUploadSettings, (FileUploadSettings{true, "", true, "", "", "", 21, true, "", ""}));
    EXPECT_EQ(s.ftpConnectionStringsHistory, "");
    EXPECT_DOUBLE_EQ(s.lastUpdate, kNow);
    EXPECT_EQ(s.updateURL, "");
    EXPECT_EQ(settings->statistics(), Statistics{});
    EXPECT_TRUE(settings->ignoreDNSList().empty());

    // The marker and the install paths are the only values a load writes.
    EXPECT_EQ(at("Orvane Software", "Software").rStr("Quillex", ""), "1.10");
    EXPECT_EQ(at("Quillex", "Software", RegRoot::LocalMachine).rStr("InstallPath", ""), "/opt/quillex/bin/");
    EXPECT_EQ(at("Options").rStr("InstallPath", ""), "/opt/quillex/bin/");

    // A load creates every section key, empty. The listing is sorted before comparing so that the
    // hive's listing order does not matter.
    auto keys = at("Quillex", "Software\\Orvane Software").readSectionKeys();
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys,
              (std::vector<std::string>{"Common", "FTPConnectionStrings", "FileUploadSettings", "IgnoreDNS",
                                        "Online-Update", "Options", "Proxy", "Socks", "Statistic"}));
    for (const char* section : {"Common", "Proxy", "Socks", "FTPConnectionStrings", "FileUploadSettings",
                                "Online-Update", "IgnoreDNS"})
        EXPECT_TRUE(at(section).readSectionValues().empty()) << section;
    // The statistics section is the key Statistics below the Statistic key.
    EXPECT_TRUE(at("Statistics", kProgramArea + "\\Statistic").readSectionValues().empty());
    EXPECT_TRUE(presenter.shown().empty());
}

TEST_F(RegistrySettingsTest, EveryValueRoundTripsInItsStoredForm)
{
    // Saves the changed record; a fresh load must then give it back field for field before each
    // value's stored form is checked.
    const ProgramSettings changed = everyFieldChanged();
    {
        const auto settings = load();
        settings->setProgramSettings(changed);
        settings->writeProgramSettings();
    }
    EXPECT_EQ(load()->programSettings(), changed);

    // Numbers and Booleans as text, date-times with five decimals.
    const struct {
        const char* section;
        const char* name;
        const char* text;
    } texts[] = {
        {"Common", "FirstStart", "0"},
        {"Common", "MenuFont", "DejaVu Sans"},
        {"Common", "XPMenus", "0"},
        {"Common", "ProgramStyle", "6"},
        {"Common", "DataPath", "/srv/quillex data"},
        {"Common", "MaxLogFileSize", "7"},
        {"Common", "POP3ServerPort", "2110"},
        {"Common", "SMTPServerPort", "2525"},
        {"Common", "SMTPServerUseSMTP", "1"},
        {"Common", "ListenAddresses", "127.0.0.1,::1,192.0.2.7"},
        {"Common", "ScriptURL", "https://example.net/mail/"},
        {"Proxy", "ProxyUserName", "pröxy"},
        {"Proxy", "ProxyServer", "proxy.example.net"},
        {"Proxy", "ProxyPort", "3128"},
        {"Proxy", "ProxySetting", "1"},
        {"Socks", "Authentication", "1"},
        {"Socks", "Host", "socks.example.net"},
        {"Socks", "Port", "1081"},
        {"Socks", "UserName", "sockuser"},
        {"Socks", "Version", "3"},
        {"FileUploadSettings", "UseFileUpload", "0"},
        {"FileUploadSettings", "FTPPort", "2121"},
        {"FileUploadSettings", "FTPPassive", "0"},
        {"FileUploadSettings", "HTTPUploadScript", "https://example.net/upload.php"},
        {"Online-Update", "LastUpdate", "44927.50000"},
        {"Online-Update", "UpdateURL", "https://example.net/quillex/version.txt"},
    };
    // ProgramStyle and ProxySetting are stored as their numbers, and LastUpdate with five
    // decimals, as the store's float writer produces.
    for (const auto& t : texts)
        EXPECT_EQ(storedText(t.section, t.name), t.text) << t.section << "\\" << t.name;

    // Passwords only enciphered, each with the key text of its group.
    const struct {
        const char* section;
        const char* name;
        const std::string& key;
        std::string plain;
    } secrets[] = {
        {"Common", "ScriptPassword", kKeyA, changed.scriptPassword},
        {"FTPConnectionStrings", "History", kKeyA, changed.ftpConnectionStringsHistory},
        {"Proxy", "ProxyPassword", kKeyB, changed.proxySettings.proxyPassword},
        {"Socks", "Password", kKeyC, changed.socksSettings.password},
        {"FileUploadSettings", "FTPPassword", kKeyC, changed.fileUploadSettings.ftpPassword},
    };
    // Each secret must decipher with its key text to the plain value. Reading the same bytes as
    // UTF-16 text must not reveal the plain text either.
    for (const auto& s : secrets) {
        EXPECT_EQ(storedSecret(s.section, s.name, s.key), s.plain) << s.name;
        EXPECT_EQ(storedText(s.section, s.name).find(s.plain), std::string::npos) << s.name;
    }
}

TEST_F(RegistrySettingsTest, SavingWritesEveryValueInItsOrderAndRegistryType)
{
    // A first save on a fresh hive adds each value in the order it is written. The hive lists
    // values in insertion order, so the lists below give the save's order.
    load()->writeProgramSettings();

    // A first save adds the values in the order written, and the hive lists them so.
    const struct {
        const char* section;
        std::vector<std::string> names;
    } sections[] = {
        {"Common",
         {"FirstStart", "MenuFont", "XPMenus", "ProgramStyle", "DataPath", "MaxLogFileSize", "POP3ServerPort",
          "SMTPServerPort", "SMTPServerUseSMTP", "ScriptURL", "ScriptPassword", "ListenAddresses"}},
        {"Proxy", {"ProxyUserName", "ProxyServer", "ProxyPort", "ProxySetting", "ProxyPassword"}},
        {"Socks", {"Authentication", "Host", "Port", "UserName", "Version", "Password"}},
        {"FileUploadSettings",
         {"UseFileUpload", "Domain", "FTPUpload", "FTPServer", "FTPUserName", "FTPPassword", "FTPPort",
          "FTPPassive", "FTPDir", "HTTPUploadScript"}},
        {"Online-Update", {"LastUpdate", "UpdateURL"}},
        {"FTPConnectionStrings", {"History"}},
        {"IgnoreDNS", {}},
    };
    // Names checked in every section: only these five hold enciphered Binary data, and every other
    // value must be Sz.
    const std::set<std::string> enciphered = {"ScriptPassword", "ProxyPassword", "Password", "FTPPassword",
                                              "History"};
    for (const auto& section : sections) {
        RegKey key;
        ASSERT_EQ(hive.openKey(RegRoot::CurrentUser, kProgramArea + "\\" + section.section, key),
                  RegStatus::Ok);
        std::vector<RegValue> values;
        ASSERT_EQ(hive.values(key, values), RegStatus::Ok);
        std::vector<std::string> names;
        for (const auto& v : values) {
            names.push_back(v.name);
            EXPECT_EQ(v.type, enciphered.count(v.name) ? RegType::Binary : RegType::Sz) << v.name;
        }
        EXPECT_EQ(names, section.names) << section.section;
    }
}

TEST_F(RegistrySettingsTest, SavingTheHistoryTouchesNothingElse)
{
    // Every field in memory is changed, yet writeFTPConnectionStringsHistory may change only the
    // History value.
    const auto settings = load();
    settings->writeProgramSettings();
    const auto before = snapshot();

    ProgramSettings changed = everyFieldChanged();
    changed.ftpConnectionStringsHistory = "ftp://neu@example.com:21/";
    settings->setProgramSettings(changed);
    settings->writeFTPConnectionStringsHistory();

    auto after = snapshot();
    EXPECT_NE(after.at("FTPConnectionStrings\\History"), before.at("FTPConnectionStrings\\History"));
    // History is set back to its old bytes, so the map comparison covers every other value.
    after["FTPConnectionStrings\\History"] = before.at("FTPConnectionStrings\\History");
    EXPECT_TRUE(after == before) << "a value besides History changed";
    EXPECT_EQ(storedSecret("FTPConnectionStrings", "History", kKeyA), "ftp://neu@example.com:21/");
}

TEST_F(RegistrySettingsTest, AValueThatCannotBeWrittenIsSkippedAndTheRestLand)
{
    // "ABORT" fails the one value; "ROLLBACK" drops the save's transaction
    // with it, which the save answers by writing the values once more alone.
    for (const std::string action : {"ABORT", "ROLLBACK"}) {
        SCOPED_TRACE(action);
        // Each pass starts with nothing stored, so the save inserts every value and the trigger
        // gets to fire.
        hive.deleteTree(RegRoot::CurrentUser, "Software");
        refuseWritesOf("Host", action);
        const auto settings = load();
        settings->setProgramSettings(everyFieldChanged());
        settings->writeProgramSettings();
        // statistics() gives a writable reference, so the new count is stored even after a save
        // with a failing value.
        settings->statistics().pop3EMailCount = 4;
        settings->writeStatistics();

        EXPECT_EQ(storedText("Socks", "Host"), "<missing>");
        EXPECT_EQ(storedText("Common", "FirstStart"), "0"); // saved first
        EXPECT_EQ(storedText("Socks", "Authentication"), "1");
        // Port is written after Host in the Socks section, so writing went on past the failure.
        EXPECT_EQ(storedText("Socks", "Port"), "1081");
        EXPECT_EQ(storedText("Online-Update", "LastUpdate"), "44927.50000");
        EXPECT_EQ(storedSecret("FTPConnectionStrings", "History", kKeyA),
                  everyFieldChanged().ftpConnectionStringsHistory);
        EXPECT_EQ(at("Statistics", kProgramArea + "\\Statistic").rStr("POP3EMailCount", ""), "4");

        // Only the refused Host is lost, and on reload it takes its empty default.
        ProgramSettings expected = everyFieldChanged();
        expected.socksSettings.host.clear();
        EXPECT_EQ(load()->programSettings(), expected);

        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(hive.file().c_str(), &db), SQLITE_OK);
        // Dropping the trigger lets the next pass create it again under the same name.
        sqlite3_exec(db, "DROP TRIGGER refuse", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
}

TEST_F(RegistrySettingsTest, AnEmptyPasswordIsStoredAsTheCheckBlockAlone)
{
    // With no password, the stored data is only the cipher's check block, kCipherCheckBlockSize
    // bytes, which still deciphers to the empty text.
    const auto settings = load();
    settings->writeProgramSettings();
    MemoryStream stream;
    at("Common").rBin("ScriptPassword", stream.data, "");
    EXPECT_EQ(stream.size(), kCipherCheckBlockSize);
    EXPECT_EQ(storedSecret("Common", "ScriptPassword", kKeyA), "");
}

TEST_F(RegistrySettingsTest, AnUnusableHiveLoadsDefaultsAndIsLeftAlone)
{
    // On a file that is not a hive, loading gives defaults and saving writes nothing, so the file
    // stays byte for byte as it was. The password set in memory is still handed out, and nothing
    // is shown.
    const fs::path file = home.path() / "foreign.db";
    const std::string foreign = "not a registry, but somebody's notes\n";
    test::writeFile(file, foreign);
    RegistryHive broken(file);
    ASSERT_FALSE(broken.ok());

    RegistrySettings settings(broken, &presenter, environment());
    settings.readProgramSettings();
    EXPECT_EQ(settings.programSettings().pop3ServerPort, 110);
    EXPECT_DOUBLE_EQ(settings.programSettings().lastUpdate, kNow);
    settings.setScriptPassword("secret");
    settings.writeProgramSettings();
    settings.writeStatistics();
    EXPECT_EQ(settings.scriptConnection().scriptPassword, "secret");
    EXPECT_EQ(test::readFile(file), foreign);
    EXPECT_TRUE(presenter.shown().empty());
}

TEST_F(RegistrySettingsTest, ProxyModeDefaultsAfterTheServerLoaded)
{
    // The proxy mode is read after the server. With no stored mode, a server gives Manual and an
    // empty server gives NoProxy. Stored 0, 1 and 2 are taken as they are, and the out-of-range 7
    // and -1 end up where the server alone would put them.
    const struct {
        const char* server;
        const char* stored; // nullptr: no value
        ProxySetting expected;
    } rows[] = {
        {"proxy.example.net", nullptr, ProxySetting::Manual},
        {"", nullptr, ProxySetting::NoProxy},
        {"proxy.example.net", "1", ProxySetting::WinINet},
        {"", "1", ProxySetting::WinINet},
        {"", "2", ProxySetting::Manual},
        {"proxy.example.net", "0", ProxySetting::NoProxy},
        {"proxy.example.net", "7", ProxySetting::Manual}, // no such mode
        {"", "-1", ProxySetting::NoProxy},
    };
    for (const auto& row : rows) {
        // The whole Proxy key is erased first, so no mode from the previous row is left.
        at("Proxy").eraseSection(true);
        at("Proxy").wStr("ProxyServer", row.server);
        if (row.stored)
            at("Proxy").wStr("ProxySetting", row.stored);
        EXPECT_EQ(load()->programSettings().proxySettings.proxySetting, row.expected)
            << "server \"" << row.server << "\" stored " << (row.stored ? row.stored : "nothing");
    }
}

TEST_F(RegistrySettingsTest, ScriptURLGainsItsTrailingSlash)
{
    // A script URL without a trailing slash gains one on load, both in the settings and in the
    // connection record, and is saved with it.
    at("Common").wStr("ScriptURL", "https://example.net/mail");
    const auto settings = load();
    EXPECT_EQ(settings->programSettings().scriptURL, "https://example.net/mail/");
    EXPECT_EQ(settings->scriptConnection().scriptURL, "https://example.net/mail/");
    settings->writeProgramSettings();
    EXPECT_EQ(storedText("Common", "ScriptURL"), "https://example.net/mail/");
}

TEST_F(RegistrySettingsTest, UnusableStoredValuesLoadTheirDefaults)
{
    // Another key text for the password, and a password stored as text.
    MemoryStream plain(Bytes{'x', 0});
    MemoryStream foreign;
    encryptStream(plain, foreign, kKeyB);
    at("Common").wBin("ScriptPassword", foreign.data);
    at("Socks").wStr("Password", "plain text");
    at("Common").wStr("POP3ServerPort", "abc");
    at("Common").wStr("SMTPServerPort", "70000");
    at("Common").wStr("ProgramStyle", "9");
    at("Common").wStr("FirstStart", "yes");
    at("Common").wStr("MaxLogFileSize", "");
    at("Proxy").wStr("ProxyPort", "0");
    at("Socks").wStr("Version", "4");                 // SOCKS versions end at 3 (SOCKS 5)
    at("Socks").wStr("Authentication", "-1");         // 0 none, 1 user and password
    at("FileUploadSettings").wStr("FTPPassive", "2"); // an integer other than 1 is false
    at("Online-Update").wStr("LastUpdate", "1,5");

    const ProgramSettings s = load()->programSettings();
    EXPECT_EQ(s.scriptPassword, "");
    EXPECT_EQ(s.socksSettings.password, "");
    EXPECT_EQ(s.pop3ServerPort, 110);
    EXPECT_EQ(s.smtpServerPort, 25);
    EXPECT_EQ(s.programStyle, ProgramStyle::Office2003Silver);
    EXPECT_TRUE(s.firstStart);
    EXPECT_EQ(s.maxLogFileSize, 1);
    EXPECT_EQ(s.proxySettings.proxyPort, 80);
    EXPECT_EQ(s.socksSettings.version, 0);
    EXPECT_EQ(s.socksSettings.authentication, 0);
    EXPECT_FALSE(s.fileUploadSettings.ftpPassive);
    EXPECT_DOUBLE_EQ(s.lastUpdate, kNow);
    EXPECT_TRUE(presenter.shown().empty());
}

Bytes utf16z(const std::string& text)
{
    // The same stored text form used in the store's tests: UTF-16 code units low byte first, then
    // a NUL unit.
    Bytes out;
    for (const char16_t unit : utf8ToUtf16(text)) {
        out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        out.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    out.insert(out.end(), {0, 0});
    return out;
}

TEST_F(RegistrySettingsTest, ValuesOfAnotherRegistryTypeLoadTheirDefaults)
{
    MemoryStream plain(Bytes{'p', 0, 'w', 0});
    MemoryStream enciphered;
    encryptStream(plain, enciphered, kKeyA);

    // Each value's bytes would load as the non-default text if the type were
    // ignored; the right types show that they do load.
    const struct {
        const char* section;
        const char* name;
        Bytes data;
        std::vector<RegType> rightTypes;
        std::string loaded;
        std::string fallback;
        std::function<std::string(const ProgramSettings&)> get;
    } fields[] = {
        {"Common",
         "MenuFont",
         utf16z("Arial"),
         {RegType::Sz, RegType::ExpandSz},
         "Arial",
         "Tahoma",
         [](const ProgramSettings& s) { return s.menuFont; }},
        {"Common",
         "POP3ServerPort",
         utf16z("21"),
         {RegType::Sz, RegType::ExpandSz},
         "21",
         "110",
         [](const ProgramSettings& s) { return std::to_string(s.pop3ServerPort); }},
        {"Common",
         "FirstStart",
         utf16z("0"),
         {RegType::Sz, RegType::ExpandSz},
         "0",
         "1",
         [](const ProgramSettings& s) { return std::string(s.firstStart ? "1" : "0"); }},
        {"Online-Update",
         "LastUpdate",
         utf16z("1.5"),
         {RegType::Sz, RegType::ExpandSz},
         "1.500000",
         std::to_string(kNow),
         [](const ProgramSettings& s) { return std::to_string(s.lastUpdate); }},
        {"Common",
         "ScriptPassword",
         enciphered.data,
         {RegType::Binary},
         "pw",
         "",
         [](const ProgramSettings& s) { return s.scriptPassword; }},
    };
    const RegType types[] = {RegType::Sz,    RegType::ExpandSz, RegType::Binary,
                             RegType::Dword, RegType::MultiSz,  RegType::Qword};
    for (const auto& field : fields) {
        for (const RegType type : types) {
            storeRaw(field.section, field.name, type, field.data);
            // A type counts as right only if it is in the field's list; for ScriptPassword that is
            // Binary alone.
            const bool right = std::ranges::find(field.rightTypes, type) != field.rightTypes.end();
            EXPECT_EQ(field.get(load()->programSettings()), right ? field.loaded : field.fallback)
                << field.name << " stored as type " << static_cast<int>(type);
        }
        // Removing the value keeps this field's last stored type from affecting the loads of later
        // fields.
        ASSERT_TRUE(at(field.section).deleteValue(field.name));
    }

    // The statistics too, and an IgnoreDNS entry that is no text is left out.
    storeRaw("Statistics", "POP3EMailCount", RegType::Binary, utf16z("12"), kProgramArea + "\\Statistic");
    // Constructing the object alone reads the statistics, and a count stored as Binary loads as 0.
    EXPECT_EQ(RegistrySettings(hive, &presenter, environment()).statistics().pop3EMailCount, 0);
    // Sz and ExpandSz entries are kept in listing order. The MultiSz and Binary entries are left
    // out.
    at("IgnoreDNS").wStr("one", "a.example");
    storeRaw("IgnoreDNS", "two", RegType::MultiSz, utf16z("b.example"));
    at("IgnoreDNS").wBin("three", utf16z("c.example"));
    storeRaw("IgnoreDNS", "four", RegType::ExpandSz, utf16z("d.example"));
    EXPECT_EQ(load()->ignoreDNSList(), (std::vector<std::string>{"a.example", "d.example"}));
}

TEST_F(RegistrySettingsTest, DateTimesOutsideTheCalendarLoadTheirDefaults)
{
    // Date-times from -693593 up to 2958465.5 are accepted. Just beyond them, at -693594 or
    // 2958466, and far out, LastUpdate falls back to now and SMTPLastAccess falls back to 0.
    // Whatever value loads must still format.
    const std::string statistics = kProgramArea + "\\Statistic";
    const struct {
        const char* stored;
        double expected; // for LastUpdate; the access times expect 0 where this is kNow
    } rows[] = {
        {"1e300", kNow},          {"-1e300", kNow}, {"1e20", kNow}, {"2958466", kNow}, // 10000-01-01
        {"-693594", kNow},        // the last day of year 0
        {"2958465.5", 2958465.5}, // 9999-12-31 12:00
        {"-693593", -693593},     // 0001-01-01
    };
    for (const auto& row : rows) {
        at("Online-Update").wStr("LastUpdate", row.stored);
        at("Statistics", statistics).wStr("SMTPLastAccess", row.stored);
        const auto settings = load();
        const double lastUpdate = settings->programSettings().lastUpdate;
        EXPECT_DOUBLE_EQ(lastUpdate, row.expected) << row.stored;
        EXPECT_DOUBLE_EQ(settings->statistics().smtpLastAccess, row.expected == kNow ? 0.0 : row.expected)
            << row.stored;
        EXPECT_FALSE(formatDateTime(lastUpdate, "C").empty());
    }
}

TEST_F(RegistrySettingsTest, PasswordOfTheOlderKeyFormLoadsAndIsRewrittenInTheNewOne)
{
    // The 8-bit key form as an independent implementation writes it: the
    // plain bytes in Windows-1252, the key text hashed as 8-bit characters.
    const std::string plainCp1252 = *utf8ToCp1252("Proxy-Paß €5");
    const auto reference =
        test::referenceCiphertexts({{"ansi", kKeyB, Bytes(plainCp1252.begin(), plainCp1252.end())}});
    ASSERT_EQ(reference.size(), 1u);
    const Bytes& stored = reference[0];
    at("Proxy").wBin("ProxyPassword", stored);

    const auto settings = load();
    EXPECT_EQ(settings->programSettings().proxySettings.proxyPassword, "Proxy-Paß €5");
    EXPECT_EQ(storedSecret("Proxy", "ProxyPassword", kKeyB), std::nullopt); // not yet the UTF-16 form

    // Saving rewrites the password in the UTF-16 form, which the next load decodes to the same
    // text.
    settings->writeProgramSettings();
    EXPECT_EQ(storedSecret("Proxy", "ProxyPassword", kKeyB), "Proxy-Paß €5");
    EXPECT_EQ(load()->programSettings().proxySettings.proxyPassword, "Proxy-Paß €5");
}

TEST_F(RegistrySettingsTest, StatisticsKeepByteCountsBeyondThirtyTwoBits)
{
    // Byte counts are 64-bit. Negative stored counts load as their low 32 bits taken unsigned, so
    // -1 gives 4294967295 and -4294967296 gives 0.
    const std::string area = kProgramArea + "\\Statistic";
    at("Statistics", area).wStr("POP3ByteCount", "-1");          // a count that wrapped at 32 bits
    at("Statistics", area).wStr("SMTPByteCount", "-4294967296"); // low 32 bits are zero
    at("Statistics", area).wStr("POP3EMailCount", "12");
    {
        RegistrySettings settings(hive, &presenter, environment());
        EXPECT_EQ(settings.statistics().pop3ByteCount, 4294967295LL);
        EXPECT_EQ(settings.statistics().smtpByteCount, 0);
        EXPECT_EQ(settings.statistics().pop3EMailCount, 12);

        // The fields in order are the POP3 last access, mail count and byte count, then the same
        // three for SMTP. Counts above 32 bits are written as full decimal text, so 2^40 + 7 is
        // stored as 1099511627783.
        settings.statistics() = {44000.25, 3, 5'000'000'000LL, 44001.5, 2147483647, (1LL << 40) + 7};
        settings.writeStatistics();
    }
    EXPECT_EQ(at("Statistics", area).rStr("SMTPByteCount", ""), "1099511627783");
    EXPECT_EQ(at("Statistics", area).rStr("POP3LastAccess", ""), "44000.25000");

    RegistrySettings again(hive, &presenter, environment());
    EXPECT_EQ(again.statistics(),
              (Statistics{44000.25, 3, 5'000'000'000LL, 44001.5, 2147483647, (1LL << 40) + 7}));

    // Reading again starts from zero: a value removed in between is 0, not the old count.
    ASSERT_TRUE(at("Statistics", area).deleteValue("SMTPByteCount"));
    // readStatistics starts from zeros, so the deleted count comes back 0 while the others reload.
    again.readStatistics();
    EXPECT_EQ(again.statistics().smtpByteCount, 0);
    EXPECT_EQ(again.statistics().pop3ByteCount, 5'000'000'000LL);
}

TEST_F(RegistrySettingsTest, IgnoreDNSListsTheDataInListingOrder)
{
    // "zz" is written before "aa", so a list sorted by name would differ from the listing order
    // the settings must follow.
    at("IgnoreDNS").wStr("zz", "a.example");
    at("IgnoreDNS").wStr("aa", "b.example");
    const auto order = at("IgnoreDNS").readSectionValues();
    ASSERT_EQ(order.size(), 2u);
    const std::string first = at("IgnoreDNS").rStr(order[0], "");
    const std::string second = at("IgnoreDNS").rStr(order[1], "");

    const auto settings = load();
    EXPECT_EQ(settings->ignoreDNSList(), (std::vector<std::string>{first, second}));

    // Never written by the program.
    at("IgnoreDNS").eraseSection(true);
    // Saving does not recreate the entries still held in memory. Reading again replaces the list
    // with the now-empty section.
    settings->writeProgramSettings();
    EXPECT_TRUE(at("IgnoreDNS").readSectionValues().empty());
    settings->readIgnoreDNSList();
    EXPECT_TRUE(settings->ignoreDNSList().empty());
}

TEST_F(RegistrySettingsTest, InstallPathIsCorrectedUnderBothRoots)
{
    // A stored install path under either root is overwritten with the program folder when it
    // differs, even only by a trailing slash. The version marker 1.00 is replaced with 1.10.
    at("Quillex", "Software", RegRoot::LocalMachine).wStr("InstallPath", "C:\\Programme\\Quillex\\");
    at("Options").wStr("InstallPath", "/opt/quillex/bin"); // no trailing slash: differs
    at("Orvane Software", "Software").wStr("Quillex", "1.00");
    load();
    EXPECT_EQ(at("Quillex", "Software", RegRoot::LocalMachine).rStr("InstallPath", ""), "/opt/quillex/bin/");
    EXPECT_EQ(at("Options").rStr("InstallPath", ""), "/opt/quillex/bin/");
    EXPECT_EQ(at("Orvane Software", "Software").rStr("Quillex", ""), "1.10");
}

TEST_F(RegistrySettingsTest, DataPathIsTestedForWritingAndFallsBackToTemp)
{
    // getDataPath adds a trailing slash to the configured folder. An empty setting falls back to
    // the app data folder plus the program's folder name. When the folder cannot be made, as with
    // a path running through a regular file, it falls back to the temp directory.
    const fs::path configured = home.path() / "data" / "deeper";
    const fs::path blocker = home.path() / "a-file";
    test::writeFile(blocker, "not a folder");
    const std::string temp = home.path().string() + "/tmp-fallback/";
    const fs::path xdgData = home.path() / "xdg-data";

    const struct {
        std::string dataPath;
        std::string expected;
    } rows[] = {
        {configured.string(), configured.string() + "/"},
        {configured.string() + "/", configured.string() + "/"},
        {"", xdgData.string() + "/Quillex/"},
        {(blocker / "sub").string(), temp}, // the folder cannot be made
    };
    for (const auto& row : rows) {
        SettingsEnvironment env = environment();
        // The hooks capture locals by reference; those locals outlive each settings object.
        env.appDataFolder = [&] { return xdgData.string(); };
        env.tempDirectory = [&] { return temp; };
        RegistrySettings settings(hive, &presenter, env);
        ProgramSettings s = settings.programSettings();
        s.dataPath = row.dataPath;
        settings.setProgramSettings(s);

        EXPECT_EQ(settings.getDataPath(), row.expected) << row.dataPath;
        // Each folder that getDataPath accepts holds writetest.txt with the check text. The temp
        // fallback is not checked for that file.
        if (row.expected != temp) {
            EXPECT_EQ(test::readFile(row.expected + "writetest.txt"), "Quillex\r\n") << row.dataPath;
        }
    }
    EXPECT_TRUE(presenter.shown().empty());
}

TEST_F(RegistrySettingsTest, AppDataFallsBackToTheShellFolderValueThenTheProgramFolder)
{
    // With no app data folder from the environment, the value from the shell folder key is used,
    // and otherwise the program folder without its trailing slash.
    SettingsEnvironment env = environment();
    env.appDataFolder = [] { return std::string(); };
    {
        RegistrySettings settings(hive, &presenter, env);
        EXPECT_EQ(settings.getShellAppDataFolder(), "/opt/quillex/bin");
        // Looking for the value left no Windows keys behind.
        RegKey key;
        // The lookup must not create that key when the value is absent.
        EXPECT_EQ(hive.openKey(RegRoot::CurrentUser, "Software\\Microsoft", key), RegStatus::NotFound);
    }
    at("Shell Folders", "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer")
        .wStr("AppData", "/home/u/AppData");
    RegistrySettings settings(hive, &presenter, env);
    EXPECT_EQ(settings.getShellAppDataFolder(), "/home/u/AppData");
}

TEST_F(RegistrySettingsTest, ConnectionThreadsSeeWholeValuesWhileTheyAreReplaced)
{
    const auto settings = load();
    // Long texts make a copy caught mid-replacement likely to differ from both records.
    const ScriptConnection one{"https://one.example/" + std::string(200, 'a') + "/",
                               "first password",
                               {ProxySetting::Manual, "proxy-one", 8080, "u1", "p1"}};
    const ScriptConnection two{
        "https://two.example/", std::string(300, 'z'), {ProxySetting::NoProxy, "", 80, "", ""}};
    auto apply = [&](const ScriptConnection& c) {
        ProgramSettings s = settings->programSettings();
        s.scriptURL = c.scriptURL;
        s.scriptPassword = c.scriptPassword;
        s.proxySettings = c.proxySettings;
        settings->setProgramSettings(s);
    };
    apply(one);

    // Readers check what they got while the UI thread keeps replacing it.
    auto race = [&](const std::function<void()>& writer,
                    const std::function<bool(const ScriptConnection&)>& whole) {
        // Three reader threads copy scriptConnection() in a loop while this thread replaces the
        // values. stop and torn outlive the joins, so the readers capture them by reference.
        std::atomic<bool> stop{false};
        std::atomic<int> torn{0};
        std::vector<std::thread> readers;
        for (int i = 0; i < 3; ++i)
            readers.emplace_back([&] {
                while (!stop)
                    if (!whole(settings->scriptConnection()))
                        ++torn;
            });
        writer();
        stop = true;
        for (auto& t : readers)
            t.join();
        return torn.load();
    };
    auto is = [](const ScriptConnection& a, const ScriptConnection& b) {
        return a.scriptURL == b.scriptURL && a.scriptPassword == b.scriptPassword &&
               a.proxySettings == b.proxySettings;
    };

    // Replacing the record at once: every copy is one of the two, never a mix.
    EXPECT_EQ(race(
                  [&] {
                      // apply goes through setProgramSettings, which replaces the URL, password
                      // and proxy together.
                      for (int i = 0; i < 2000; ++i)
                          apply(i % 2 ? one : two);
                  },
                  [&](const ScriptConnection& c) { return is(c, one) || is(c, two); }),
              0);

    // The single setters take the same lock: each field is whole.
    EXPECT_EQ(race(
                  [&] {
                      for (int i = 0; i < 1000; ++i) {
                          settings->setScriptURL(i % 2 ? one.scriptURL : two.scriptURL);
                          settings->setScriptPassword(i % 2 ? one.scriptPassword : two.scriptPassword);
                          settings->setProxySettings(i % 2 ? one.proxySettings : two.proxySettings);
                      }
                  },
                  [&](const ScriptConnection& c) {
                      // Separate setters allow records that mix the two sets across fields, so
                      // only each field on its own is checked.
                      return (c.scriptURL == one.scriptURL || c.scriptURL == two.scriptURL) &&
                             (c.scriptPassword == one.scriptPassword ||
                              c.scriptPassword == two.scriptPassword) &&
                             (c.proxySettings == one.proxySettings || c.proxySettings == two.proxySettings);
                  }),
              0);
    // The last iteration, i = 999, is odd, so the values of one are set last.
    EXPECT_TRUE(is(settings->scriptConnection(), one));
}

} // namespace
} // namespace quillex
