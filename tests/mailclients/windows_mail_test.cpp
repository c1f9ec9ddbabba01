/*
 * Tests the file-based stores of Windows Mail and Windows Live Mail. WindowsMailStore reads each
 * program's "Store Root" registry value, expands %NAME% environment references and lists the POP3
 * .oeaccount files below that folder. installWMFilter, installWLMFilter and their deinstall
 * counterparts rewrite those XML files through AccountXml and save them with replaceFile. Each
 * round trip must give back the original bytes, including encoding, byte order mark and line ends.
 * Outgoing servers that no user name carries are noted in OutgoingServerRecord under the file
 * path. The fixture answers the running check only for MailProgramFamily::OutlookExpress, yet
 * notices appear with `running` set, so these programs are checked under that family.
 */
#include "file_size_limit.h"
#include "mailclients/account_xml.h"
#include "mailclients/file_replace.h"
#include "mailclients/outgoing_server_record.h"
#include "mailclients/registry_fixture.h"
#include "mailclients/store_notice.h"
#include "mailclients/windows_mail.h"
#include "platform/codepage.h"
#include "platform/registry_hive.h"
#include "settings/reg_ini_file.h"
#include "support/recording_presenter.h"
#include "support/sandbox.h"
#include "support/scoped_env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>

namespace fs = std::filesystem;

namespace quillex {
namespace {

using test::readFile;

// The exact notice texts the presenter must receive, one for each program.
constexpr const char* kWmNotice =
    "Bitte beenden Sie Windows Mail und starten Sie es neu, damit die Änderungen "
    "an den E-Mail-Konten wirksam werden.";
constexpr const char* kWlmNotice = "Bitte beenden Sie Windows Live Mail und starten Sie es neu, damit die "
                                   "Änderungen an den E-Mail-Konten wirksam werden.";

// One element line of an account file. The tab indent is the default, while settings that install
// adds are expected with four spaces.
struct Setting {
    std::string name;
    std::string type;
    std::string value;
    std::string indent = "\t";
};

// Writes each setting as indent, element with its type attribute, value, closing tag and the given
// line end.
std::string settingLines(const std::vector<Setting>& settings, const std::string& eol)
{
    std::string text;
    for (const Setting& s : settings)
        text += s.indent + "<" + s.name + " type=\"" + s.type + "\">" + s.value + "</" + s.name + ">" + eol;
    return text;
}

// An account file as the mail programs write it: declaration, one setting a line.
std::string accountText(const std::vector<Setting>& settings, const std::string& eol = "\r\n",
                        const std::string& encodingName = "utf-16")
{
    // The declaration only names an encoding; UTF-16 bytes come from wrapping the whole text in
    // utf16leWithBom.
    return "<?xml version=\"1.0\" encoding=\"" + encodingName + "\"?>" + eol + "<MessageAccount>" + eol +
           settingLines(settings, eol) + "</MessageAccount>" + eol;
}

// Prepends the UTF-16LE byte order mark FF FE to the converted code units.
std::string utf16leWithBom(const std::string& utf8)
{
    const Bytes units = utf16leBytes(utf8);
    return "\xFF\xFE" + std::string(units.begin(), units.end());
}

// A POP3 account of Windows Mail with outgoing login mode 2 (the incoming login).
std::vector<Setting> pop3Account(const std::string& sicily = "00000002")
{
    // The display name holds an escaped ampersand, so byte-exact round trips also cover entities.
    return {
        {"Account_Name", "SZ", "Mail (example.org)"},
        {"Connection_Type", "DWORD", "00000003"},
        {"POP3_Server", "SZ", "pop.example.org"},
        {"POP3_User_Name", "SZ", "anna"},
        {"POP3_Password2", "BINARY", "01c1f6b28d843ebe6b8ad1914dcca2753d05d6905b7e2bf1"},
        {"POP3_Skip_Account", "DWORD", "00000000"},
        {"SMTP_Server", "SZ", "smtp.example.org"},
        {"SMTP_Display_Name", "SZ", "Anna Beispiel &amp; Co"},
        {"SMTP_Email_Address", "SZ", "anna@example.org"},
        {"SMTP_Use_Sicily", "DWORD", sicily},
    };
}

// with changes the value of every setting of that name and adds nothing when the name is absent.
std::vector<Setting> with(std::vector<Setting> settings, const std::string& name, const std::string& value)
{
    for (Setting& s : settings)
        if (s.name == name)
            s.value = value;
    return settings;
}

std::vector<Setting> without(std::vector<Setting> settings, const std::string& name)
{
    // Removes every setting of that name.
    std::erase_if(settings, [&](const Setting& s) { return s.name == name; });
    return settings;
}

std::vector<Setting> plus(std::vector<Setting> settings, Setting extra)
{
    // Appends at the end, which is where install puts the settings it adds.
    settings.push_back(std::move(extra));
    return settings;
}

class WindowsMailStoreTest : public test::RegistryStoreTest {
protected:
    // Only this family reports as running when `running` is set.
    WindowsMailStoreTest() { runningFamily = MailProgramFamily::OutlookExpress; }
    fs::path wmRoot = home.path() / "Windows Mail";
    fs::path wlmRoot = home.path() / "Windows Live Mail";

    void SetUp() override
    {
        // An environment reference; the next test expects it to resolve to the isolated home.
        setStoreRoot("Windows Mail", "%HOME%\\Windows Mail");
        // Live Mail gets a plain absolute path with nothing to expand.
        setStoreRoot("Windows Live Mail", wlmRoot.string());
    }

    void setStoreRoot(const std::string& section, const std::string& value)
    {
        // Writes the "Store Root" value into the given section of the Software\Microsoft area,
        // where WindowsMailStore reads it.
        RegIniFile reg(hive);
        reg.setArea("Software\\Microsoft");
        reg.section = section;
        reg.wStr("Store Root", value);
    }

    fs::path put(const fs::path& file, const std::string& bytes)
    {
        // Creates parent folders, so nested paths such as Local Folders/x can be written.
        fs::create_directories(file.parent_path());
        test::writeFile(file, bytes);
        // An hour back, so that any save shows in the time.
        fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(1));
        return file;
    }

    // Runs op and tells whether it left the file alone: same bytes, never saved.
    bool untouchedBy(const fs::path& file, const std::function<void()>& op)
    {
        // Checking the time as well as the bytes catches a save that writes identical content.
        const std::string before = readFile(file);
        const auto time = fs::last_write_time(file);
        op();
        return readFile(file) == before && fs::last_write_time(file) == time;
    }
};

TEST(EnvironmentReferences, ExpandSetNamesAndKeepTheRest)
{
    // QX_UNSET is given no value, so its reference must stay exactly as written.
    test::ScopedEnv env{{"QX_ROOT", "/home/anna"}, {"QX_SUB", "Mail"}, {"QX_UNSET", std::nullopt}};
    struct Case {
        const char* in;
        const char* out;
    };
    for (const Case& c : {
             // Unset references keep their text while set ones next to them still expand; a lone
             // "%" or "%%" is not a reference.
             Case{"%QX_ROOT%\\Windows Mail", "/home/anna\\Windows Mail"},
             Case{"%QX_ROOT%/%QX_SUB%", "/home/anna/Mail"},
             Case{"%QX_ROOT%%QX_SUB%", "/home/annaMail"},
             Case{"%QX_UNSET%\\x", "%QX_UNSET%\\x"},
             Case{"%QX_UNSET%%QX_SUB%", "%QX_UNSET%Mail"},
             Case{"100% sure", "100% sure"},
             Case{"%%", "%%"},
             Case{"no references", "no references"},
             Case{"", ""},
         })
        EXPECT_EQ(expandEnvironmentReferences(c.in), c.out) << c.in;
}

TEST_F(WindowsMailStoreTest, StoreFolderFromTheRegistryValueOfEachProgram)
{
    // The folder is the expanded root with "/" appended.
    EXPECT_EQ(WindowsMailStore(hive, WindowsMailProgram::WindowsMail).storeFolder(),
              home.path().string() + "/Windows Mail/");
    EXPECT_EQ(WindowsMailStore(hive, WindowsMailProgram::WindowsLiveMail).storeFolder(),
              wlmRoot.string() + "/");

    // An empty root gives an empty folder and no account files.
    setStoreRoot("Windows Mail", "");
    const WindowsMailStore none(hive, WindowsMailProgram::WindowsMail);
    EXPECT_EQ(none.storeFolder(), "");
    // No account files are listed for the empty folder.
    EXPECT_TRUE(none.getAllWMPOP3AccountFileNames().empty());

    // A store folder that does not exist has no accounts.
    setStoreRoot("Windows Mail", (home.path() / "missing").string());
    EXPECT_TRUE(
        WindowsMailStore(hive, WindowsMailProgram::WindowsMail).getAllWMPOP3AccountFileNames().empty());
}

TEST_F(WindowsMailStoreTest, ListsPop3AccountFilesOfTheWholeTreeInFolderOrder)
{
    // UTF-8 with LF line ends, next to a UTF-16 file, so both encodings are listed.
    const std::string pop = accountText(pop3Account(), "\n", "utf-8");
    put(wmRoot / "b.oeaccount", pop);
    put(wmRoot / "A.oeaccount",
        utf16leWithBom(accountText(with(pop3Account(), "POP3_Server", "pop.a.example"))));
    // Upper-case extension in a nested folder: the extension matches in any letter case and the
    // search goes into subfolders.
    put(wmRoot / "Local Folders" / "x" / "deep.OEACCOUNT",
        accountText(with(pop3Account(), "POP3_Server", "deep")));
    // Ends in ".bak", not in the account extension, so it is not listed.
    put(wmRoot / "Local Folders" / "inbox.oeaccount.bak", pop);
    // A Backup folder is searched like any other folder.
    put(wmRoot / "Backup" / "old.oeaccount", accountText(with(pop3Account(), "POP3_Server", "old")));
    // A folder whose name starts with a dot is skipped.
    put(wmRoot / ".hidden" / "h.oeaccount", pop);
    // A non-empty IMAP_Server marks an IMAP account, which is not listed.
    put(wmRoot / "imap.oeaccount",
        accountText(plus(pop3Account(), {"IMAP_Server", "SZ", "imap.example.org"})));
    put(wmRoot / "news.oeaccount",
        accountText({{"Account_Name", "SZ", "News"}, {"NNTP_Server", "SZ", "news.example.org"}}));
    // An empty IMAP_Server does not make a file an IMAP account.
    put(wmRoot / "emptyimap.oeaccount", accountText(plus(pop3Account(), {"IMAP_Server", "SZ", ""})));
    // An empty POP3 server, an empty file and malformed XML are not listed either.
    put(wmRoot / "noserver.oeaccount", accountText(with(pop3Account(), "POP3_Server", "")));
    put(wmRoot / "empty.oeaccount", "");
    put(wmRoot / "broken.oeaccount", "<MessageAccount><POP3_Server>pop</MessageAccount>");
    // A directory that carries the extension is not an account file.
    fs::create_directories(wmRoot / "folder.oeaccount");

    // Each entry is the POP3 server, a tab and the full path; the files of a folder come before
    // those of its subfolders.
    const std::string root = wmRoot.string() + "/";
    const std::vector<std::string> expected = {
        "pop.a.example\t" + root + "A.oeaccount",           "pop.example.org\t" + root + "b.oeaccount",
        "pop.example.org\t" + root + "emptyimap.oeaccount", "old\t" + root + "Backup/old.oeaccount",
        "deep\t" + root + "Local Folders/x/deep.OEACCOUNT",
    };
    EXPECT_EQ(WindowsMailStore(hive, WindowsMailProgram::WindowsMail).getAllWMPOP3AccountFileNames(),
              expected);
}

TEST_F(WindowsMailStoreTest, LoginMode2InUtf16GetsItsOwnLoginAndComesBack)
{
    // UTF-16 with byte order mark and CRLF, the defaults of accountText.
    const fs::path file = put(wmRoot / "acct.oeaccount", utf16leWithBom(accountText(pop3Account())));

    // Mode 2 redirects both servers, puts "@" plus the old server into each user name, copies the
    // incoming password as the outgoing one and becomes mode 3.
    installWMFilter(ctx);
    // New settings go last, indented with four spaces; every other byte stays.
    auto installed =
        with(with(with(pop3Account(), "POP3_Server", "localhost"), "POP3_User_Name", "anna@pop.example.org"),
             "SMTP_Server", "localhost");
    installed = with(installed, "SMTP_Use_Sicily", "00000003");
    installed.push_back(
        {"SMTP_Password2", "BINARY", "01c1f6b28d843ebe6b8ad1914dcca2753d05d6905b7e2bf1", "    "});
    installed.push_back({"SMTP_User_Name", "SZ", "anna@smtp.example.org", "    "});
    // The whole-file comparison proves that byte order mark, CRLF and the original tab indents
    // survive.
    EXPECT_EQ(readFile(file), utf16leWithBom(accountText(installed)));

    // Installed accounts are redirected already: nothing is saved again.
    EXPECT_TRUE(untouchedBy(file, [&] { installWMFilter(ctx); }));

    deinstallWMFilter(ctx);
    // Mode 3 and the copied password stay; users and servers come back.
    auto restored = with(with(installed, "POP3_Server", "pop.example.org"), "POP3_User_Name", "anna");
    // The outgoing user goes back to the bare user name, because its server part is split off.
    restored = with(with(restored, "SMTP_Server", "smtp.example.org"), "SMTP_User_Name", "anna");
    EXPECT_EQ(readFile(file), utf16leWithBom(accountText(restored)));
    // `running` is false, so changes bring no notice.
    EXPECT_TRUE(presenter.shown().empty());
}

TEST_F(WindowsMailStoreTest, RoundTripsGiveBackTheOriginalBytes)
{
    // UTF-8 with and without BOM, LF and CRLF, a comment, an empty element and
    // elements the steps do not name: install and deinstall restore them all.
    const std::string commented =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- kept -->\n<MessageAccount>\n"
        "  <Empty/>\n" +
        settingLines(pop3Account("00000000"), "\n") + "</MessageAccount>";
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The cases cover encodings, byte order marks, line ends, modes other than 2, a comment, an
    // empty element and a user name with its own "@".
    const Case cases[] = {
        {"mode 0, UTF-8, LF", accountText(pop3Account("00000000"), "\n", "utf-8")},
        {"no login mode, UTF-8 BOM, CRLF",
         "\xEF\xBB\xBF" + accountText(without(pop3Account(), "SMTP_Use_Sicily"), "\r\n", "utf-8")},
        {"mode 1, UTF-16", utf16leWithBom(accountText(pop3Account("00000001")))},
        {"mode 3, own outgoing user",
         accountText(plus(pop3Account("00000003"), {"SMTP_User_Name", "SZ", "anna.smtp@example.org"}))},
        {"comment and empty element", commented},
        {"user name with @",
         accountText(with(pop3Account("00000000"), "POP3_User_Name", "anna@example.org"))},
        {"mixed line ends", accountText(pop3Account("00000000"), "\n", "utf-8") + "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same path is reused; put overwrites it and makes its time an hour old.
        const fs::path file = put(wmRoot / "acct.oeaccount", c.bytes);
        installWMFilter(ctx);
        const std::string installed = readFile(file);
        // Install must change every case, otherwise the round trip would prove nothing.
        EXPECT_NE(installed, c.bytes);
        // Parsed back to check values, since the exact bytes install writes differ from case to
        // case.
        const auto xml = AccountXml::parse(installed, file);
        ASSERT_TRUE(xml);
        EXPECT_EQ(AccountXml::text(xml->setting("POP3_Server")), "localhost");
        EXPECT_EQ(AccountXml::text(xml->setting("SMTP_Server")), "localhost");
        deinstallWMFilter(ctx);
        // None of these cases uses mode 2, whose added login stays after deinstall, so the exact
        // original bytes are expected.
        EXPECT_EQ(readFile(file), c.bytes);
    }
}

TEST_F(WindowsMailStoreTest, OutgoingUserOfMode3CarriesTheOutgoingServer)
{
    const fs::path file =
        put(wmRoot / "acct.oeaccount",
            accountText(plus(pop3Account("00000003"), {"SMTP_User_Name", "SZ", "anna.smtp@example.org"})));
    installWMFilter(ctx);
    const auto xml = AccountXml::load(file);
    ASSERT_TRUE(xml);
    // The outgoing login keeps its own user name, so deinstall gives it back.
    EXPECT_EQ(AccountXml::text(xml->setting("SMTP_User_Name")), "anna.smtp@example.org@smtp.example.org");
    // The mode stays 3, because the account already had its own outgoing login.
    EXPECT_EQ(AccountXml::text(xml->setting("SMTP_Use_Sicily")), "00000003");
}

TEST_F(WindowsMailStoreTest, OutgoingServerWithoutLoginIsNotedAndGivenBack)
{
    const fs::path file = put(wmRoot / "acct.oeaccount", accountText(pop3Account("00000000")));
    installWMFilter(ctx);
    OutgoingServerRecord record(hive);
    // take removes the note, so it is written back at once for the deinstall below.
    EXPECT_EQ(record.take(file.string()), std::optional<std::string>("smtp.example.org"));
    record.remember(file.string(), "smtp.example.org");

    deinstallWMFilter(ctx);
    // The outgoing server came back from the note, giving the original file.
    EXPECT_EQ(readFile(file), accountText(pop3Account("00000000")));
    EXPECT_EQ(record.take(file.string()), std::nullopt) << "the note is forgotten once used";

    // An outgoing server the user set by hand after install stays, and the note
    // goes with the redirection: a later deinstall must not bring it back.
    installWMFilter(ctx);
    // The user edits the file after install: the incoming side is still redirected, but the
    // outgoing server was set by hand.
    put(file, accountText(with(with(with(pop3Account("00000000"), "POP3_Server", "localhost"),
                                    "POP3_User_Name", "anna@pop.example.org"),
                               "SMTP_Server", "smtp.hand.example")));
    deinstallWMFilter(ctx);
    // The incoming side is restored and the hand-set outgoing server is kept.
    EXPECT_EQ(readFile(file), accountText(with(pop3Account("00000000"), "SMTP_Server", "smtp.hand.example")));
    EXPECT_EQ(record.take(file.string()), std::nullopt) << "the unused note is forgotten too";

    // Without a note (an account redirected by an older run) the outgoing server stays.
    const std::string redirected =
        accountText(with(with(with(pop3Account("00000000"), "POP3_Server", "localhost"), "POP3_User_Name",
                              "anna@pop.example.org"),
                         "SMTP_Server", "localhost"));
    put(file, redirected);
    deinstallWMFilter(ctx);
    EXPECT_EQ(readFile(file), accountText(with(pop3Account("00000000"), "SMTP_Server", "localhost")));
}

TEST_F(WindowsMailStoreTest, InstallLeavesAccountsItCannotRedirectByteIdentical)
{
    struct Case {
        const char* name;
        std::vector<Setting> settings;
        WindowsMailProgram program = WindowsMailProgram::WindowsMail;
    };
    // Incoming already redirected, with the user carrying its server; install must not redirect it
    // a second time.
    const auto redirectedIn =
        with(with(pop3Account(), "POP3_Server", "localhost"), "POP3_User_Name", "anna@pop");
    // Each case lacks something install needs, is already local (by name in any case, or by
    // address), has a local outgoing server, or is Live Mail on a port other than 110.
    const Case cases[] = {
        {"switched off", with(pop3Account(), "POP3_Skip_Account", "00000001")},
        {"skip flag not a number", with(pop3Account(), "POP3_Skip_Account", "no")},
        {"no skip flag", without(pop3Account(), "POP3_Skip_Account")},
        {"no user name", without(pop3Account(), "POP3_User_Name")},
        {"no password", without(pop3Account(), "POP3_Password2")},
        {"empty incoming server", with(pop3Account(), "POP3_Server", "")},
        {"redirected already", redirectedIn},
        {"redirected in capitals", with(redirectedIn, "POP3_Server", "LOCALHOST")},
        {"local incoming by address", with(pop3Account(), "POP3_Server", "127.0.0.1")},
        {"no outgoing server", without(pop3Account(), "SMTP_Server")},
        {"empty outgoing server", with(pop3Account(), "SMTP_Server", "")},
        {"outgoing server local, incoming not", with(pop3Account(), "SMTP_Server", "localhost")},
        {"Live Mail on port 995", plus(pop3Account(), {"POP3_Port", "DWORD", "000003e3"}),
         WindowsMailProgram::WindowsLiveMail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool live = c.program == WindowsMailProgram::WindowsLiveMail;
        const fs::path file = put((live ? wlmRoot : wmRoot) / "acct.oeaccount", accountText(c.settings));
        // Set for every case; since no file changes, no notice may appear (checked after the
        // loop).
        running = true;
        EXPECT_TRUE(untouchedBy(file, [&] { live ? installWLMFilter(ctx) : installWMFilter(ctx); }));
        // Removed so the next case finds only its own file in the store.
        fs::remove(file);
    }
    EXPECT_TRUE(presenter.shown().empty()) << "nothing changed, so no notice";
}

TEST_F(WindowsMailStoreTest, LiveMailRedirectsOnlyPort110)
{
    struct Case {
        const char* port; // nullptr: no POP3_Port element
        bool liveMailRedirects;
    };
    // Port hex is read in any letter case; a missing or unreadable port counts as redirectable,
    // and only 000003e3 (995) is skipped.
    for (const Case& c : {Case{"0000006e", true}, Case{"0000006E", true}, Case{nullptr, true},
                          Case{"000003e3", false}, Case{"not hex", true}}) {
        SCOPED_TRACE(c.port ? c.port : "none");
        auto settings = pop3Account();
        if (c.port)
            settings.push_back({"POP3_Port", "DWORD", c.port});
        const fs::path wlm = put(wlmRoot / "acct.oeaccount", accountText(settings));
        const fs::path wm = put(wmRoot / "acct.oeaccount", accountText(settings));
        // Both programs get the same settings; only Live Mail applies the port test.
        installWLMFilter(ctx);
        installWMFilter(ctx);
        EXPECT_EQ(AccountXml::text(AccountXml::load(wlm)->setting("POP3_Server")) == "localhost",
                  c.liveMailRedirects);
        EXPECT_EQ(AccountXml::text(AccountXml::load(wm)->setting("POP3_Server")), "localhost")
            << "Windows Mail has no port test";
    }
}

TEST_F(WindowsMailStoreTest, OutgoingLoginWithoutWhatItNeedsKeepsTheOutgoingServerSafe)
{
    // Mode 2 with no password to copy: mode and outgoing user stay, the
    // outgoing server is noted for deinstall.
    const auto noPassword = with(pop3Account(), "POP3_Password2", "");
    const fs::path file = put(wmRoot / "acct.oeaccount", accountText(noPassword));
    installWMFilter(ctx);
    auto xml = AccountXml::load(file);
    // Mode 2 stays, because there is no password to copy into an outgoing login.
    EXPECT_EQ(AccountXml::text(xml->setting("SMTP_Use_Sicily")), "00000002");
    EXPECT_FALSE(xml->setting("SMTP_User_Name"));
    EXPECT_FALSE(xml->setting("SMTP_Password2"));
    deinstallWMFilter(ctx);
    // The outgoing server comes back from the note, so the file is byte-identical again.
    EXPECT_EQ(readFile(file), accountText(noPassword));

    // Mode 3 without an outgoing user: the outgoing server stays, the incoming side is redirected.
    put(file, accountText(pop3Account("00000003")));
    installWMFilter(ctx);
    xml = AccountXml::load(file);
    EXPECT_EQ(AccountXml::text(xml->setting("POP3_Server")), "localhost");
    EXPECT_EQ(AccountXml::text(xml->setting("SMTP_Server")), "smtp.example.org");
    deinstallWMFilter(ctx);
    EXPECT_EQ(readFile(file), accountText(pop3Account("00000003")));

    // Mode 3 with an empty password: Windows Mail leaves the outgoing side,
    // Windows Live Mail rewrites it anyway.
    const auto mode3 =
        plus(with(pop3Account("00000003"), "POP3_Password2", ""), {"SMTP_User_Name", "SZ", "out"});
    // The same settings go to both programs, each in its own store.
    put(file, accountText(mode3));
    const fs::path live = put(wlmRoot / "acct.oeaccount", accountText(mode3));
    installWMFilter(ctx);
    installWLMFilter(ctx);
    EXPECT_EQ(AccountXml::text(AccountXml::load(file)->setting("SMTP_Server")), "smtp.example.org");
    // Live Mail appends the outgoing server to the outgoing user even though the password is
    // empty.
    EXPECT_EQ(AccountXml::text(AccountXml::load(live)->setting("SMTP_User_Name")), "out@smtp.example.org");
    deinstallWMFilter(ctx);
    deinstallWLMFilter(ctx);
    EXPECT_EQ(readFile(file), accountText(mode3));
    // Both files still come back byte-identical after deinstall.
    EXPECT_EQ(readFile(live), accountText(mode3));
}

TEST_F(WindowsMailStoreTest, DeinstallRestoresOnlyWhatCarriesItsServer)
{
    const auto redirected = plus(with(with(with(pop3Account("00000003"), "POP3_Server", "127.0.0.1"),
                                           "POP3_User_Name", "anna@pop.example.org"),
                                      "SMTP_Server", "LocalHost"),
                                 {"SMTP_User_Name", "SZ", "anna@smtp.example.org"});
    const auto restored =
        with(with(with(with(redirected, "POP3_Server", "pop.example.org"), "POP3_User_Name", "anna"),
                  "SMTP_Server", "smtp.example.org"),
             "SMTP_User_Name", "anna");
    struct Case {
        const char* name;
        std::vector<Setting> before;
        std::optional<std::vector<Setting>> after; // nullopt: file untouched
    };
    // Each case has either the exact expected settings after deinstall or none, in which case the
    // file must stay unsaved.
    const Case cases[] = {
        {"127.0.0.1 and LocalHost", redirected, restored},
        {"user name without @", with(redirected, "POP3_User_Name", "anna"), std::nullopt},
        {"switched off", with(redirected, "POP3_Skip_Account", "00000001"), std::nullopt},
        // Install leaves such an outgoing side alone; the incoming side comes back.
        {"mode 3 without outgoing user", without(redirected, "SMTP_User_Name"),
         with(with(without(redirected, "SMTP_User_Name"), "POP3_Server", "pop.example.org"), "POP3_User_Name",
              "anna")},
        // The outgoing side was never redirected: only the incoming side comes back.
        {"outgoing server not local", with(redirected, "SMTP_Server", "smtp.example.org"),
         with(with(with(redirected, "SMTP_Server", "smtp.example.org"), "POP3_Server", "pop.example.org"),
              "POP3_User_Name", "anna")},
        {"outgoing user without @", with(redirected, "SMTP_User_Name", "anna"),
         with(with(with(redirected, "SMTP_User_Name", "anna"), "POP3_Server", "pop.example.org"),
              "POP3_User_Name", "anna")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = put(wmRoot / "acct.oeaccount", accountText(c.before));
        // Cases with a result compare whole files; the others also check that no save happened.
        if (c.after) {
            deinstallWMFilter(ctx);
            EXPECT_EQ(readFile(file), accountText(*c.after));
        } else {
            EXPECT_TRUE(untouchedBy(file, [&] { deinstallWMFilter(ctx); }));
        }
    }
}

TEST_F(WindowsMailStoreTest, RestartNoticeOnlyWhenSomethingChangedAndTheProgramRuns)
{
    // Each store holds one account that can be redirected.
    put(wmRoot / "acct.oeaccount", accountText(pop3Account()));
    put(wlmRoot / "acct.oeaccount", accountText(pop3Account()));

    installWMFilter(ctx); // not running
    EXPECT_TRUE(presenter.shown().empty());
    running = true;
    // The account is already redirected, so nothing changes and no notice is due.
    installWMFilter(ctx); // running, nothing left to change
    EXPECT_TRUE(presenter.shown().empty());
    // Deinstall changes the file while the program runs, which gives the first notice.
    deinstallWMFilter(ctx);
    // The Live Mail account is redirected while running, which gives the second notice, with its
    // own text.
    installWLMFilter(ctx);
    const auto shown = presenter.shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, kWmNotice);
    EXPECT_EQ(shown[0].caption, "Fehler");
    EXPECT_EQ(shown[0].kind, MsgKind::Error);
    EXPECT_EQ(shown[0].buttons, MsgButtons::Ok);
    EXPECT_EQ(shown[1].text, kWlmNotice);
}

// Found out by a trial that saves nothing: while the program still runs after
// the request, neither the account file nor the note of its outgoing server
// is written.
TEST_F(WindowsMailStoreTest, WhileTheProgramStillRunsNoFileAndNoNoteIsWritten)
{
    const fs::path file = put(wlmRoot / "acct.oeaccount", accountText(pop3Account("00000000")));
    running = true;
    // The user keeps the program open, so the look after the request still finds it running.
    quitsOnRequest = false;
    StoreOutcome outcome = StoreOutcome::Done;
    // The run gives up before any save, and untouchedBy shows the file was never written.
    EXPECT_TRUE(untouchedBy(file, [&] { outcome = installWLMFilter(ctx); }));
    EXPECT_EQ(outcome, StoreOutcome::ProgramStillRuns);
    EXPECT_EQ(OutgoingServerRecord(hive).take(file.string()), std::nullopt);
    // First the request to end the program, then the text saying it still runs.
    EXPECT_EQ(noticeTexts(), (std::vector<std::string>{kWlmNotice, stillRunningText("Windows Live Mail")}));

    // Now the program quits on request, so the save and the note go through.
    quitsOnRequest = true;
    EXPECT_EQ(installWLMFilter(ctx), StoreOutcome::Done);
    EXPECT_EQ(AccountXml::text(AccountXml::load(file)->setting("POP3_Server")), "localhost");
    // Mode 0 has no outgoing login, so its outgoing server is noted under the file path.
    EXPECT_EQ(OutgoingServerRecord(hive).take(file.string()), std::optional<std::string>("smtp.example.org"));
}

TEST_F(WindowsMailStoreTest, FailedSaveKeepsTheFileEndsTheRunAndStillGivesTheNotice)
{
    // A small UTF-8 file and a larger UTF-16 one, so a size limit can let the first save pass and
    // stop the second.
    const std::string small = accountText(pop3Account(), "\n", "utf-8");
    const std::string large = utf16leWithBom(accountText(pop3Account("00000000")));
    const fs::path first = put(wmRoot / "a.oeaccount", small);
    const fs::path second = put(wmRoot / "b.oeaccount", large);
    const fs::path third = put(wmRoot / "c.oeaccount", small);
    running = true;
    {
        // The limit admits the rewritten small file; the assertion below makes sure the large one
        // exceeds it.
        test::FileSizeLimit limit(small.size() + 400);
        ASSERT_GT(large.size(), small.size() + 400);
        // Files are processed in name order here, so the save of the second file fails after the
        // first was written.
        EXPECT_THROW(installWMFilter(ctx), std::runtime_error);
    }
    // The first file was saved before the failure.
    EXPECT_EQ(AccountXml::text(AccountXml::load(first)->setting("POP3_Server")), "localhost");
    EXPECT_EQ(readFile(second), large);
    EXPECT_EQ(readFile(third), small) << "the run ended at the failure";
    EXPECT_EQ(OutgoingServerRecord(hive).take(second.string()), std::nullopt)
        << "no note for a file that was not saved";
    // No dot-named file may remain in the folder after the failed save.
    for (const auto& entry : fs::directory_iterator(wmRoot))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << "temporary file left behind";
    // The notice still comes, because the first file had already changed.
    ASSERT_EQ(presenter.shown().size(), 1u);
    EXPECT_EQ(presenter.shown()[0].text, kWmNotice);

    // A deinstall that cannot save keeps the note the unchanged file still needs.
    fs::remove(first);
    fs::remove(third);
    installWMFilter(ctx);
    const std::string installed = readFile(second);
    {
        // Below the size deinstall must write, so its save fails.
        test::FileSizeLimit limit(small.size());
        EXPECT_THROW(deinstallWMFilter(ctx), std::runtime_error);
    }
    EXPECT_EQ(readFile(second), installed);
    // The note stays, because the unchanged file still needs it.
    EXPECT_EQ(OutgoingServerRecord(hive).take(second.string()),
              std::optional<std::string>("smtp.example.org"));
}

TEST(AccountXmlTest, UnreadableOrMalformedFilesAreNoAccounts)
{
    // Empty text, plain text, mismatched tags, two roots, text before the root and a declaration
    // alone are all rejected.
    for (const char* bytes :
         {"", "plain text", "<a><b></a>", "<a/><b/>", "text<a/>", "<?xml version=\"1.0\"?>"})
        EXPECT_FALSE(AccountXml::parse(bytes, "x")) << bytes;
    // A single empty root element is enough to count as a document.
    EXPECT_TRUE(AccountXml::parse("<a/>", "x"));
    EXPECT_FALSE(AccountXml::load("/nonexistent/file.oeaccount"));
}

TEST(AccountXmlTest, UntouchedDocumentsSerialiseToTheirOwnBytes)
{
    const std::string body = accountText(pop3Account());
    // Each form must serialise back to identical bytes: plain, with a UTF-8 byte order mark,
    // UTF-16, without declaration, with non-ASCII bytes under a declared single-byte encoding, and
    // with mixed line ends.
    for (const std::string& bytes : {
             body,
             "\xEF\xBB\xBF" + body,
             utf16leWithBom(body),
             std::string("<MessageAccount>\n  <A type=\"SZ\">x</A>\n  <B/>\n</MessageAccount>"),
             std::string("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<a>\xE4\xF6\xFC</a>\r\n"),
             // Line ends as they were, also mixed ones and a lone CR.
             std::string("<a>\r\n  <b>x</b>\n  <c>y\rz</c>\r</a>\n"),
         }) {
        const auto xml = AccountXml::parse(bytes, "x");
        ASSERT_TRUE(xml);
        EXPECT_EQ(xml->serialize(), bytes);
    }
}

TEST(ReplaceFileTest, FailureLeavesTheOldContent)
{
    test::TempDir dir;
    const fs::path file = dir / "acct.oeaccount";
    test::writeFile(file, "old");
    // Set to 0600 so the check below shows that replaceFile keeps the file's permissions.
    fs::permissions(file, fs::perms(0600));
    replaceFile(file, "new");
    EXPECT_EQ(readFile(file), "new");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::mask, fs::perms(0600));

    // The parent folder does not exist, so the call throws.
    EXPECT_THROW(replaceFile(dir / "missing" / "x", "data"), std::runtime_error);
    {
        test::FileSizeLimit limit(4);
        // Content over the size limit makes the save throw.
        EXPECT_THROW(replaceFile(file, "much longer content"), std::runtime_error);
    }
    // Neither failure touched the old content.
    EXPECT_EQ(readFile(file), "new");
    // Only the file itself remains, with no temporary file left by the failures.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

} // namespace
} // namespace quillex
