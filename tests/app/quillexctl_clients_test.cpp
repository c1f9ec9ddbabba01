// "quillexctl clients" run as the built program on a hive filled with
// "quillexctl reg import".
#include "support/process.h"
#include "support/sandbox.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace quillex {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const std::filesystem::path kFixtures = std::filesystem::path(QUILLEX_TEST_DIR) / "mailclients" / "fixtures";
const std::string kDone = "Quillex: Die Änderung(en) an den gewählten E-Mail-Programmen wurde vorgenommen.\n";
const std::string kOutlookNotice =
    "Information: Bitte beenden Sie Microsoft Outlook, damit die Änderungen an "
    "den E-Mail-Konten wirksam werden.\n";
const std::string kOutlookAccount =
    "HKCU\\Software\\Microsoft\\Office\\Outlook\\OMI Account Manager\\Accounts\\00000001";

class QuillexctlClients : public ::testing::Test {
protected:
    test::IsolatedHome home;
    test::TempDir work;

    test::CommandResult run(std::vector<std::string> args)
    {
        args.insert(args.begin(), QUILLEXCTL_PATH);
        test::ProcessOptions options;
        options.workDir = work.path();
        return test::runCommand(args, "", options);
    }

    void import(const std::string& fixture)
    {
        const auto r = run({"reg", "import", (kFixtures / fixture).string()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }

    // Everything the Windows mail programs keep, as exported bytes.
    std::string exportAll()
    {
        std::string all;
        for (const char* key : {"HKCU\\Software\\Microsoft", "HKCU\\Identities"}) {
            std::filesystem::remove(work / "out.reg");
            const auto r = run({"reg", "export", key, "out.reg", "/y"});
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
    import("outlook.reg");
    import("windows_messaging.reg");
    const std::string before = exportAll();

    auto r = run({"clients", "install", "outlook"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, HasSubstr(kDone));
    EXPECT_THAT(query(kOutlookAccount, "POP3 Server"), HasSubstr("REG_SZ    localhost"));
    EXPECT_THAT(query(kOutlookAccount, "POP3 User Name"), HasSubstr("clara@pop.office.example"));

    r = run({"clients", "deinstall", "outlook"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr(kDone));
    EXPECT_EQ(exportAll(), before);
}

TEST_F(QuillexctlClients, DeinstallAllRestoresWithoutTheClosingNotice)
{
    import("outlook_express.reg");
    import("outlook.reg");
    auto r = run(
        {"clients", "install", "outlook-express", "outlook", "mozilla", "windows-mail", "windows-live-mail"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(query(kOutlookAccount, "POP3 Server"), HasSubstr("localhost"));

    r = run({"clients", "deinstall-all"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.err, Not(HasSubstr("Quillex:")));
    EXPECT_THAT(query(kOutlookAccount, "POP3 Server"), HasSubstr("pop.office.example"));
    EXPECT_THAT(
        query("HKCU\\Software\\Microsoft\\Internet Account Manager\\Accounts\\00000001", "POP3 Server"),
        HasSubstr("pop.shared.example"));
}

TEST_F(QuillexctlClients, ARunningOutlookGetsItsNoticeFromEachStore)
{
    import("outlook.reg");
    import("windows_messaging.reg");
    // Any program by that name counts, as a Windows Outlook under Wine would.
    const auto fake = work / "outlook.exe";
    std::filesystem::copy_file("/bin/sleep", fake);
    test::ChildProcess outlook({fake.string(), "60"});
    ASSERT_TRUE(test::waitFor([&] {
        return test::readFile("/proc/" + std::to_string(outlook.pid()) + "/comm") == "outlook.exe\n";
    }));

    const auto r = run({"clients", "install", "outlook"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, kOutlookNotice + kOutlookNotice + kDone);
}

TEST_F(QuillexctlClients, CallsItDoesNotUnderstandShowTheUsageAndChangeNothing)
{
    import("outlook.reg");
    const std::string before = exportAll();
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
        EXPECT_THAT(r.err, HasSubstr("quillexctl clients install PROGRAMM")) << call.back();
        EXPECT_THAT(r.err, HasSubstr("windows-live-mail"));
    }
    EXPECT_EQ(exportAll(), before);

    const auto help = run({"clients", "/?"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_THAT(help.out, HasSubstr("quillexctl clients deinstall-all"));
}

TEST_F(QuillexctlClients, AHiveItCannotReadIsAnErrorNotASuccess)
{
    const auto file = home.path() / ".config" / "quillex" / "registry.db";
    std::filesystem::create_directories(file.parent_path());
    const std::string garbage(4096, 'x');
    test::writeFile(file, garbage);
    const auto r = run({"clients", "install", "outlook"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, HasSubstr("FEHLER"));
    EXPECT_THAT(r.err, Not(HasSubstr("Quillex:")));
    EXPECT_EQ(test::readFile(file), garbage);
}

} // namespace
} // namespace quillex
