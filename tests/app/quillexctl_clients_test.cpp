// "quillexctl clients" run as the built program on a hive filled with
// "quillexctl reg import".
#include "mailclients/mail_program.h"
#include "platform/process_list.h"
#include "support/process.h"
#include "support/sandbox.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <string_view>

namespace quillex {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Registry exports and Thunderbird profiles that the tests import or copy.
const std::filesystem::path kFixtures = std::filesystem::path(QUILLEX_TEST_DIR) / "mailclients" / "fixtures";
// The success message; the tests look for it on standard error, not standard output.
const std::string kDone = "Quillex: Die Änderung(en) an den gewählten E-Mail-Programmen wurde vorgenommen.\n";
const std::string kOutlookNotice =
    "Information: Bitte beenden Sie Microsoft Outlook, damit die Änderungen an "
    "den E-Mail-Konten wirksam werden.\n";
// Printed when Outlook still runs at the check. Each notice and error is a full line ending in a
// newline, so the concatenations below compare exactly.
const std::string kOutlookStillRuns =
    "Fehler: Microsoft Outlook läuft noch. Seine E-Mail-Konten wurden nicht "
    "geändert. Bitte beenden Sie das Programm und versuchen Sie es erneut.\n";
const std::string kMozillaNotice = "Information: Bitte beenden Sie Netscape/Mozilla/Thunderbird, damit die "
                                   "Änderungen an den E-Mail-Konten durchgeführt werden können.\n";
const std::string kMozillaStillRuns =
    "Fehler: Netscape/Mozilla/Thunderbird läuft noch. Seine E-Mail-Konten wurden nicht geändert. Bitte "
    "beenden Sie das Programm und versuchen Sie es erneut.\n";
// The first Outlook account from the fixtures, whose POP3 values install changes and deinstall
// restores.
const std::string kOutlookAccount =
    "HKCU\\Software\\Microsoft\\Office\\Outlook\\OMI Account Manager\\Accounts\\00000001";

// Every test gets its own home, holding the hive and any Thunderbird profile, and a work folder
// that is the working directory of each run.
class QuillexctlClients : public ::testing::Test {
protected:
    test::IsolatedHome home;
    test::TempDir work;

    // quillexctl looks for running mail programs in the process list. In a
    // PID namespace with a /proc of its own it finds none, whatever runs on
    // the machine; runBeside lets it see the test's own fake programs.
    test::CommandResult run(std::vector<std::string> args)
    {
        // Uses a PID namespace whenever one can be made, so mail programs on the machine do not
        // affect the result.
        return launch(std::move(args), ownProcessList());
    }
    // Runs in the machine's process list, where the fake programs started by fakeProgram are
    // visible.
    test::CommandResult runBeside(std::vector<std::string> args) { return launch(std::move(args), false); }

    test::CommandResult launch(std::vector<std::string> args, bool inNamespace)
    {
        args.insert(args.begin(), QUILLEXCTL_PATH);
        // unshare forks quillexctl into a new PID namespace with its own /proc mounted;
        // --kill-child ends it if unshare itself is ended.
        if (inNamespace)
            args.insert(args.begin(), {"unshare", "--pid", "--fork", "--mount-proc", "--kill-child"});
        test::ProcessOptions options;
        options.workDir = work.path();
        // Relative file names such as out.reg resolve against the work folder.
        return test::runCommand(args, "", options);
    }

    static bool ownProcessList()
    {
        // Probed once per test binary with a run of true and kept in a static. A failure means
        // every run shares the machine's process list.
        static const bool available =
            test::runCommand({"unshare", "--pid", "--fork", "--mount-proc", "--kill-child", "true"})
                .exitCode == 0;
        return available;
    }

    // Where no namespace can be made, a mail program running on the machine
    // would change what a test without one expects: such a test is skipped.
    bool machineRunsAMailProgram()
    {
        // With a namespace, a program on the machine cannot be seen, so no test needs skipping.
        if (ownProcessList())
            return false;
        for (MailProgramFamily family :
             {MailProgramFamily::OutlookExpress, MailProgramFamily::Outlook, MailProgramFamily::Mozilla})
            if (isMailProgramRunning(family))
                return true;
        return false;
    }

    void import(const std::string& fixture)
    {
        const auto r = run({"reg", "import", (kFixtures / fixture).string()});
        // A fatal assertion here leaves only this helper; the calling test goes on and reports the
        // failure.
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }

    // Everything the Windows mail programs keep, as exported bytes.
    std::string exportAll()
    {
        std::string all;
        for (const char* key : {"HKCU\\Software\\Microsoft", "HKCU\\Identities"}) {
            // Removed before each export, so a failed export cannot leave the previous key's file
            // to be read again.
            std::filesystem::remove(work / "out.reg");
            const auto r = run({"reg", "export", key, "out.reg", "/y"});
            // A key that cannot be exported yields a marker, so a key that appears or vanishes
            // still changes the result.
            all += r.exitCode == 0 ? test::readFile(work / "out.reg") : "<missing>";
        }
        return all;
    }

    std::string query(const std::string& key, const std::string& name)
    {
        return run({"reg", "query", key, "/v", name}).out;
    }
};

TEST_F(QuillexctlClients, InstallThenDeinstallOutlookGivesTheStoresBack)
{
    if (machineRunsAMailProgram())
        GTEST_SKIP() << "a mail program runs on this machine";
    import("outlook.reg");
    import("windows_messaging.reg");
    const std::string before = exportAll();

    // Install prints nothing on standard output; its message goes to standard error.
    auto r = run({"clients", "install", "outlook"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, HasSubstr(kDone));
    // Install points the account at localhost and folds the original server into the user name.
    EXPECT_THAT(query(kOutlookAccount, "POP3 Server"), HasSubstr("REG_SZ    localhost"));
    EXPECT_THAT(query(kOutlookAccount, "POP3 User Name"), HasSubstr("clara@pop.office.example"));

    r = run({"clients", "deinstall", "outlook"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr(kDone));
    // After deinstall, both exported keys match their state before install byte for byte.
    EXPECT_EQ(exportAll(), before);
}

TEST_F(QuillexctlClients, DeinstallAllRestoresWithoutTheClosingNotice)
{
    if (machineRunsAMailProgram())
        GTEST_SKIP() << "a mail program runs on this machine";
    import("outlook_express.reg");
    import("outlook.reg");
    // All five program names at once; the call must succeed even for those with no imported data.
    auto r = run(
        {"clients", "install", "outlook-express", "outlook", "mozilla", "windows-mail", "windows-live-mail"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(query(kOutlookAccount, "POP3 Server"), HasSubstr("localhost"));

    r = run({"clients", "deinstall-all"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // deinstall-all leaves out the closing message that starts with "Quillex:".
    EXPECT_THAT(r.err, Not(HasSubstr("Quillex:")));
    // Both the Outlook and the Outlook Express account are back on their original servers.
    EXPECT_THAT(query(kOutlookAccount, "POP3 Server"), HasSubstr("pop.office.example"));
    EXPECT_THAT(
        query("HKCU\\Software\\Microsoft\\Internet Account Manager\\Accounts\\00000001", "POP3 Server"),
        HasSubstr("pop.shared.example"));
}

// A copy of sleep by a mail program's name: the process list cannot tell it
// from the real one. A real one running as well changes nothing here.
std::unique_ptr<test::ChildProcess> fakeProgram(const std::filesystem::path& folder, const std::string& name)
{
    // The copy carries the mail program's name, so a lookup by name finds it; 300 seconds outlasts
    // any test.
    const auto binary = folder / name;
    std::filesystem::copy_file("/bin/sleep", binary);
    auto program = std::make_unique<test::ChildProcess>(std::vector<std::string>{binary.string(), "300"});
    const std::array<std::string_view, 1> names = {name};
    // Waits until the process list shows the copy, so quillexctl never starts before it does.
    EXPECT_TRUE(test::waitFor([&] { return isProgramRunning(names); }));
    return program;
}

// Nobody can end the program while quillexctl shows its request, so the
// program still runs at the second look: its accounts stay, and the exit
// status says so.
TEST_F(QuillexctlClients, ARunningOutlookKeepsItsAccountsAndTheCallFails)
{
    import("outlook.reg");
    import("windows_messaging.reg");
    const std::string before = exportAll();
    // Started beside the test, not in a namespace, so runBeside sees it.
    const auto outlook = fakeProgram(work.path(), "outlook.exe");

    const auto r = runBeside({"clients", "install", "outlook"});
    // Status 3 marks a mail program that kept running; the Windows stores stay exactly as
    // imported.
    EXPECT_EQ(r.exitCode, 3) << r.err;
    // The exact sequence of notices and errors is expected, so a missing or extra message fails
    // the test.
    EXPECT_EQ(r.err, kOutlookNotice + kOutlookStillRuns + kOutlookNotice + kOutlookStillRuns);
    EXPECT_EQ(exportAll(), before);
}

TEST_F(QuillexctlClients, ARunningThunderbirdKeepsItsProfileAndTheCallFails)
{
    // A minimal profile list with one relative profile folder "p" inside the isolated home.
    const auto thunderbird = home.path() / ".thunderbird";
    std::filesystem::create_directories(thunderbird / "p");
    test::writeFile(thunderbird / "profiles.ini", "[Profile0]\nName=default\nIsRelative=1\nPath=p\n");
    const auto prefs = thunderbird / "p" / "prefs.js";
    const auto program = fakeProgram(work.path(), "thunderbird");
    // The three prefs of one POP3 server, written once with original and once with redirected
    // values.
    const auto lines = [](const std::string& host, const std::string& user) {
        return "user_pref(\"mail.server.server2.hostname\", \"" + host + "\");\n" +
               "user_pref(\"mail.server.server2.type\", \"pop3\");\n" +
               "user_pref(\"mail.server.server2.userName\", \"" + user + "\");\n";
    };

    const std::string original = lines("pop.example.org", "anna");
    test::writeFile(prefs, original);
    auto r = runBeside({"clients", "install", "mozilla"});
    // The running fake makes install fail with status 3 after one notice and one error.
    EXPECT_EQ(r.exitCode, 3) << r.err;
    EXPECT_EQ(r.err, kMozillaNotice + kMozillaStillRuns);
    EXPECT_EQ(test::readFile(prefs), original);
    // No backup file is made when the profile is left unchanged.
    EXPECT_FALSE(std::filesystem::exists(thunderbird / "p" / "prefs.js.quillex"));

    // The removal's restore is silent only while there is nothing to lose.
    const std::string redirected = lines("localhost", "anna@pop.example.org");
    test::writeFile(prefs, redirected);
    // With redirected prefs and no backup, deinstall-all does not restore silently. It refuses
    // while the program runs and leaves the file as it is.
    r = runBeside({"clients", "deinstall-all"});
    EXPECT_EQ(r.exitCode, 3) << r.err;
    EXPECT_EQ(r.err, kMozillaNotice + kMozillaStillRuns);
    EXPECT_EQ(test::readFile(prefs), redirected);
}

// Every file below the folder by its relative path, with its bytes.
std::map<std::string, std::string> filesBelow(const std::filesystem::path& folder)
{
    // Keyed by the path relative to the folder, so two trees compare regardless of where they lie
    // and of the iterator's order. Folders themselves are not compared.
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[std::filesystem::relative(entry.path(), folder).string()] = test::readFile(entry.path());
    return files;
}

TEST_F(QuillexctlClients, AThunderbirdProfileGoesThereAndBackByteForByte)
{
    if (machineRunsAMailProgram())
        GTEST_SKIP() << "a mail program runs on this machine";
    const auto fixtures = kFixtures / "thunderbird";
    const auto thunderbird = home.path() / ".thunderbird";
    const auto profile = thunderbird / "abc.default";
    std::filesystem::create_directories(thunderbird);
    // The profile starts as a copy of the original fixture, in the folder that profiles.ini below
    // names.
    std::filesystem::copy(fixtures / "original", profile, std::filesystem::copy_options::recursive);
    test::writeFile(thunderbird / "profiles.ini",
                    "[Profile0]\nName=default\nIsRelative=1\nPath=abc.default\n");

    auto r = run({"clients", "install", "mozilla"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, kDone);
    auto files = filesBelow(profile);
    // Install keeps the untouched prefs.js as prefs.js.quillex and makes every other file match
    // the redirected fixture.
    EXPECT_EQ(files["prefs.js.quillex"], test::readFile(fixtures / "original" / "prefs.js"));
    files.erase("prefs.js.quillex");
    EXPECT_EQ(files, filesBelow(fixtures / "redirected"));

    r = run({"clients", "deinstall", "mozilla"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    files = filesBelow(profile);
    // The backup is left out of this comparison, so it may stay or go after deinstall.
    files.erase("prefs.js.quillex");
    EXPECT_EQ(files, filesBelow(fixtures / "original"));
}

TEST_F(QuillexctlClients, CallsItDoesNotUnderstandShowTheUsageAndChangeNothing)
{
    import("outlook.reg");
    const std::string before = exportAll();
    // A missing verb or program, an unknown program, a wrong-case name, an argument to
    // deinstall-all and an unknown verb.
    const std::vector<std::vector<std::string>> calls = {
        {"clients"},
        {"clients", "install"},
        {"clients", "install", "outlook", "eudora"},
        {"clients", "deinstall", "Outlook"},
        {"clients", "deinstall-all", "outlook"},
        {"clients", "remove", "outlook"},
    };
    for (const auto& call : calls) {
        const auto r = run(call);
        EXPECT_EQ(r.exitCode, 2) << call.back();
        // The usage lists the accepted program names, windows-live-mail among them.
        EXPECT_THAT(r.err, HasSubstr("quillexctl clients install PROGRAMM")) << call.back();
        EXPECT_THAT(r.err, HasSubstr("windows-live-mail"));
    }
    // None of the rejected calls touched the imported Outlook data.
    EXPECT_EQ(exportAll(), before);

    const auto help = run({"clients", "/?"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_THAT(help.out, HasSubstr("quillexctl clients deinstall-all"));
}

TEST_F(QuillexctlClients, AHiveItCannotReadIsAnErrorNotASuccess)
{
    const auto file = home.path() / ".config" / "quillex" / "registry.db";
    std::filesystem::create_directories(file.parent_path());
    // 4096 bytes that are no hive at all, placed where the program looks for its hive.
    const std::string garbage(4096, 'x');
    test::writeFile(file, garbage);
    const auto r = run({"clients", "install", "outlook"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, HasSubstr("FEHLER"));
    // No success message may follow the error, and the unreadable file must not be replaced.
    EXPECT_THAT(r.err, Not(HasSubstr("Quillex:")));
    EXPECT_EQ(test::readFile(file), garbage);
}

} // namespace
} // namespace quillex
