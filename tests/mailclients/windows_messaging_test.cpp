/*
 * Tests the registry filter that rewrites mail accounts below the Windows Messaging Subsystem
 * profiles key. Install points the POP3 and SMTP servers at localhost and appends the real host to
 * the user name, and deinstall splits it back out. Each fixture test imports a registry file in
 * SetUp, calls installMessagingFilter or deinstallMessagingFilter on the shared ctx, and then
 * either reads values back or compares exported subtrees. Text values are stored as binary
 * UTF-16LE data followed by zero bytes, which binaryText builds for comparison.
 */
#include "mailclients/registry_fixture.h"
#include "mailclients/windows_messaging.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quillex {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::string kProfiles =
    "Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows Messaging Subsystem\\Profiles";
const std::string kSection = kProfiles + "\\Outlook\\9207f3e0a3b11019908b08002b2a56c2";
const std::string kWithLogin = kSection + "\\0a";
const std::string kPlain = kSection + "\\0b";
const std::string kOther = kSection + "\\0c";

// Builds the expected binary form of a text: its UTF-16LE bytes followed by `zeros` zero bytes.
// For example, "localhost" with 4 gives 9*2+4 = 22 bytes, the size checked for a written value.
Bytes binaryText(const std::string& text, std::size_t zeros)
{
    Bytes data = utf16leBytes(text, false);
    data.insert(data.end(), zeros, 0);
    return data;
}

class MessagingStore : public test::RegistryStoreTest {
protected:
    void SetUp() override { importFixture("windows_messaging.reg"); }

    // Splits a full key path at its last backslash into the area (keeping the backslash) and the
    // section, so kWithLogin becomes kSection plus "\\" and "0a". The "<missing>" default makes an
    // absent value fail the comparison.
    std::string binary(const std::string& key, const std::string& name)
    {
        RegIniFile reg(hive);
        reg.setArea(key.substr(0, key.rfind('\\') + 1));
        reg.section = key.substr(key.rfind('\\') + 1);
        return readBinaryText(reg, name, "<missing>");
    }
};

TEST_F(MessagingStore, BinaryTextIsUtf16WithFourZeroBytesAndReadsUpToTheFirstZeroUnit)
{
    RegIniFile reg(hive);
    reg.setArea(kSection + "\\");
    reg.section = "0c";
    writeBinaryText(reg, "Written", "localhost");
    const auto written = value(kOther, "Written");
    ASSERT_TRUE(written);
    EXPECT_EQ(written->type, RegType::Binary);
    EXPECT_EQ(written->data.size(), 22u);
    EXPECT_EQ(written->data, binaryText("localhost", 4));

    // Each stored value has a different ending. "Short" has only one zero unit, and "Tail" carries
    // more text after its first zero unit, which must not be read. "Bare" has no zeros at all, and
    // "Nothing" does not exist, so it yields the default.
    setValue(kOther, "Short", RegType::Binary, binaryText("Grüße", 2));
    Bytes tail = binaryText("vorn", 2);
    const Bytes after = binaryText("hinten", 2);
    tail.insert(tail.end(), after.begin(), after.end());
    setValue(kOther, "Tail", RegType::Binary, tail);
    setValue(kOther, "Bare", RegType::Binary, utf16leBytes("ohne", false));
    const struct {
        const char* name;
        const char* expected;
    } rows[] = {{"Written", "localhost"},
                {"Short", "Grüße"},
                {"Tail", "vorn"},
                {"Bare", "ohne"},
                {"Nothing", "dflt"}};
    for (const auto& row : rows)
        EXPECT_EQ(readBinaryText(reg, row.name, "dflt"), row.expected) << row.name;
}

TEST_F(MessagingStore, InstallRedirectsServicesThreeLevelsDownAndTheOutgoingSideOnlyWithLogin)
{
    // Takes a snapshot of 0c before install, so the last check can prove that install leaves that
    // key untouched.
    const std::string other = exportTree(kOther);
    installMessagingFilter(ctx);

    EXPECT_EQ(binary(kWithLogin, "POP3 Server"), "localhost");
    EXPECT_EQ(binary(kWithLogin, "POP3 User"), "dora@pop.msg.example");
    EXPECT_EQ(binary(kWithLogin, "SMTP Server"), "localhost");
    EXPECT_EQ(binary(kWithLogin, "SMTP User"), "dora@smtp.msg.example");
    // Install sets the account with a login to outgoing auth method 1.
    EXPECT_EQ(dword(kWithLogin, "SMTP Auth Method"), 1u);
    EXPECT_EQ(value(kWithLogin, "POP3 Server")->data, binaryText("localhost", 4));

    // The user name already contains an '@', but the server is still appended after it.
    EXPECT_EQ(binary(kPlain, "POP3 User"), "emil@example.org@pop.plain.example");
    EXPECT_EQ(binary(kPlain, "SMTP Server"), "smtp.plain.example");
    // 0b has no outgoing login, so its SMTP side keeps the real server and gains no user or
    // password.
    EXPECT_FALSE(value(kPlain, "SMTP User"));
    EXPECT_FALSE(value(kPlain, "SMTP Password"));

    // Not an account: values at the section's own level, a service without "POP3 User".
    EXPECT_EQ(binary(kSection, "POP3 Server"), "pop.section.example");
    EXPECT_EQ(exportTree(kOther), other);
}

TEST_F(MessagingStore, InstallThenDeinstallGivesTheProfilesBackByteForByte)
{
    // The exported text covers value types and trailing zeros, so equality means the round trip
    // restores every byte.
    const std::string before = exportTree(kProfiles);
    installMessagingFilter(ctx);
    deinstallMessagingFilter(ctx);
    EXPECT_EQ(exportTree(kProfiles), before);
}

TEST_F(MessagingStore, AnOutgoingLoginOfItsOwnKeepsItsUserAndPassword)
{
    setValue(kWithLogin, "SMTP User", RegType::Binary, binaryText("dora.out", 4));
    setValue(kWithLogin, "SMTP Password", RegType::Binary, {0x01, 0x02});
    const std::string before = exportTree(kProfiles);
    installMessagingFilter(ctx);
    // Only the server is appended to an existing outgoing user, and the stored password bytes stay
    // as set.
    EXPECT_EQ(binary(kWithLogin, "SMTP User"), "dora.out@smtp.msg.example");
    EXPECT_EQ(value(kWithLogin, "SMTP Password")->data, (Bytes{0x01, 0x02}));
    deinstallMessagingFilter(ctx);
    EXPECT_EQ(exportTree(kProfiles), before);

    // With the incoming login (method 0) install gives it a login of its own.
    setValue(kWithLogin, "SMTP Auth Method", RegType::Dword, {0, 0, 0, 0});
    installMessagingFilter(ctx);
    EXPECT_EQ(binary(kWithLogin, "SMTP User"), "dora@smtp.msg.example");
    // With method 0, install replaces the 0x01 0x02 password and sets method 1.
    EXPECT_EQ(value(kWithLogin, "SMTP Password")->data, (Bytes{0x5a, 0x5b, 0x5c, 0x5d}));
    EXPECT_EQ(dword(kWithLogin, "SMTP Auth Method"), 1u);
}

TEST_F(MessagingStore, NoticeAfterChangesWhileOutlookRunsAndASecondInstallIsQuiet)
{
    // The fixture now reports Outlook as running. The second install changes nothing, so the
    // notice appears only once, but both runs still ask.
    running = true;
    installMessagingFilter(ctx);
    const std::string once = exportTree(kProfiles);
    installMessagingFilter(ctx);
    EXPECT_EQ(exportTree(kProfiles), once);
    EXPECT_THAT(noticeTexts(), ElementsAre("Bitte beenden Sie Microsoft Outlook, damit die Änderungen an den "
                                           "E-Mail-Konten wirksam werden."));
    EXPECT_EQ(presenter.shown()[0].kind, MsgKind::Information);
    EXPECT_THAT(asked, ElementsAre(MailProgramFamily::Outlook, MailProgramFamily::Outlook));
}

TEST_F(MessagingStore, DeinstallLeavesWhatCarriesNoServer)
{
    // Set to localhost by hand, without the real server in the user name.
    setValue(kWithLogin, "POP3 Server", RegType::Binary, binaryText("LOCALHOST", 2));
    // Makes 0b look installed on the POP3 side only, with the real server after the last '@' of
    // the user name.
    setValue(kPlain, "POP3 Server", RegType::Binary, binaryText("localhost", 4));
    setValue(kPlain, "POP3 User", RegType::Binary, binaryText("emil@pop.plain.example", 4));
    setValue(kPlain, "SMTP Use Auth", RegType::Dword, {1, 0, 0, 0});
    setValue(kPlain, "SMTP Server", RegType::Binary, binaryText("localhost", 4));
    const std::string withLogin = exportTree(kWithLogin);
    running = true;
    deinstallMessagingFilter(ctx);

    EXPECT_EQ(exportTree(kWithLogin), withLogin);
    EXPECT_EQ(binary(kPlain, "POP3 Server"), "pop.plain.example");
    EXPECT_EQ(binary(kPlain, "POP3 User"), "emil");
    // No "SMTP User" holds the real outgoing server: that side stays.
    EXPECT_EQ(binary(kPlain, "SMTP Server"), "localhost");
    EXPECT_FALSE(value(kPlain, "SMTP User"));
    // One notice, because only 0b changed while Outlook was running.
    EXPECT_EQ(presenter.shown().size(), 1u);
}

// A bare store without the fixture has no profiles key, so neither call may create keys, ask
// anything or show a notice.
TEST(MessagingKeys, NoProfilesNoKeyMade)
{
    test::RegistryStore store;
    store.running = true;
    installMessagingFilter(store.ctx);
    deinstallMessagingFilter(store.ctx);
    EXPECT_FALSE(store.exists("Software"));
    EXPECT_THAT(store.presenter.shown(), IsEmpty());
    EXPECT_THAT(store.asked, IsEmpty());
}

} // namespace
} // namespace quillex
