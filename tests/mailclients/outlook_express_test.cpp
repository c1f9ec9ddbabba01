/*
 * Tests the redirection for Outlook Express on a registry copy from outlook_express.reg, where
 * accounts live both under each identity's own key and under one shared key. OutlookExpress reads
 * the identities and the list of account keys to visit. installOEFilter redirects suitable POP3
 * accounts to localhost according to their outgoing login mode, kept in "SMTP Use Sicily".
 * deinstallOEFilter restores only accounts whose user names still carry the original server after
 * an "@". Notices and running checks go through the fixture's context. Install may write
 * OutgoingServerRecord notes, and a full deinstall must use all of them up.
 */
#include "mailclients/outgoing_server_record.h"
#include "mailclients/outlook_express.h"
#include "mailclients/registry_fixture.h"
#include "mailclients/store_notice.h"
#include "settings/program_key.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quillex {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Two identity keys; the first test shows the second one is the fixture's default user id.
const std::string kIdentityA = "{AAAAAAAA-2222-3333-4444-555555555555}";
const std::string kIdentityB = "{BBBBBBBB-2222-3333-4444-555555555555}";
const std::string kAccountsA =
    "Identities\\" + kIdentityA + "\\Software\\Microsoft\\Internet Account Manager\\Accounts";
const std::string kAccountsB =
    "Identities\\" + kIdentityB + "\\Software\\Microsoft\\Internet Account Manager\\Accounts";
// The accounts kept outside any identity; no identity prefix.
const std::string kShared = "Software\\Microsoft\\Internet Account Manager\\Accounts";

// Builds the full path of an account under the first identity.
std::string a(const std::string& account)
{
    return kAccountsA + "\\" + account;
}

class OutlookExpressStore : public test::RegistryStoreTest {
protected:
    void SetUp() override { importFixture("outlook_express.reg"); }

    // Everything Outlook Express keeps, identities and shared accounts.
    std::string exportAll() { return exportTree("Identities") + exportTree("Software\\Microsoft"); }
};

TEST_F(OutlookExpressStore, VisitsEachIdentitysOwnKeyAndTheSharedKeyDefaultIdentitySharedFirst)
{
    const OutlookExpress oe(hive);
    EXPECT_EQ(oe.defaultUserId(), kIdentityB);
    ASSERT_EQ(oe.identities().size(), 2u);
    EXPECT_EQ(oe.identities()[0].key, kIdentityA);
    EXPECT_EQ(oe.identities()[0].userName, "Anna");
    EXPECT_EQ(oe.identities()[1].userId, kIdentityB);
    EXPECT_EQ(oe.identities()[1].userName, "Hauptidentität");
    // The shared key appears twice: after the non-default identity's own key, and before the
    // default identity's own key, giving A, shared, shared, B.
    EXPECT_THAT(oe.accountKeys(), ElementsAre(kAccountsA, kShared, kShared, kAccountsB));
}

TEST_F(OutlookExpressStore, InstallRedirectsPop3AccountsAccordingToTheirLoginMode)
{
    installOEFilter(ctx);

    // Each row is a key, a value name and its expected text after install; "<missing>" is the
    // fixture's marker for an absent value.
    const struct {
        std::string key, name, expected;
    } rows[] = {
        // mode 0: outgoing server local, no outgoing user written
        {a("00000001"), "POP3 Server", "localhost"},
        {a("00000001"), "POP3 User Name", "anna@pop.example.org"},
        {a("00000001"), "SMTP Server", "localhost"},
        {a("00000001"), "SMTP User Name", "<missing>"},
        // mode 2: outgoing user from the incoming user and the outgoing server
        {a("00000002"), "POP3 User Name", "anna.k@mail.example.net"},
        {a("00000002"), "SMTP Server", "localhost"},
        {a("00000002"), "SMTP User Name", "anna.k@out.example.net"},
        // mode 3: its own outgoing user keeps its name
        {a("00000003"), "POP3 User Name", "anna3@pop.example.com"},
        {a("00000003"), "SMTP User Name", "sender3@smtp.example.com"},
        // a name with an "@" of its own gets a second one
        {a("00000008"), "POP3 User Name", "bert@example.net@pop.provider.example"},
        {a("00000008"), "SMTP User Name", "bert@example.net@smtp.provider.example"},
        // mode 3 without an outgoing user: only the incoming side moves
        {a("0000000a"), "POP3 Server", "localhost"},
        {a("0000000a"), "POP3 User Name", "own@pop.own.example"},
        {a("0000000a"), "SMTP Server", "smtp.own.example"},
        {a("0000000a"), "SMTP User Name", "<missing>"},
        {kAccountsB + "\\00000001", "POP3 User Name", "bert@pop.bert.example"},
        {kAccountsB + "\\00000001", "SMTP Server", "localhost"},
        {kShared + "\\00000001", "POP3 User Name", "family@pop.shared.example"},
        {kShared + "\\00000001", "SMTP User Name", "family@smtp.shared.example"},
    };
    // The streamed key and name tell which row failed, which a bare check inside the loop would
    // not.
    for (const auto& row : rows)
        EXPECT_EQ(text(row.key, row.name), row.expected) << row.key << " " << row.name;

    // dword reads four little-endian bytes: mode 0 stays 0, mode 2 becomes 3 once the account has
    // its own outgoing login, and mode 3 stays 3.
    EXPECT_EQ(dword(a("00000001"), "SMTP Use Sicily"), 0u);
    EXPECT_EQ(dword(a("00000002"), "SMTP Use Sicily"), 3u);
    EXPECT_EQ(dword(a("00000003"), "SMTP Use Sicily"), 3u);
    // The password is copied as the opaque bytes it is, zero bytes included.
    const auto copied = value(a("00000002"), "SMTP Password2");
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->type, RegType::Binary);
    EXPECT_EQ(copied->data, (Bytes{0xa1, 0xb2, 0xc3, 0xd4, 0x00, 0x00, 0xe5, 0xf6}));
    EXPECT_EQ(value(a("00000003"), "SMTP Password2")->data, (Bytes{0x44, 0x55, 0x66}));
    // Redirected text values keep their registry type Sz and are not rewritten as another type.
    EXPECT_EQ(value(a("00000001"), "POP3 Server")->type, RegType::Sz);
    // The port is left as it was: its four little-endian bytes read 0x6e, which is 110.
    EXPECT_EQ(value(a("00000001"), "POP3 Port")->data, (Bytes{0x6e, 0, 0, 0}));
}

TEST_F(OutlookExpressStore, InstallLeavesAccountsThatAreNotOursExactlyAsTheyWere)
{
    // Hotmail, IMAP, send-only, switched off, without user name, directory service.
    const std::vector<std::string> untouched = {a("00000004"), a("00000005"), a("00000006"),
                                                a("00000007"), a("00000009"), a("0000000b")};
    // Each untouched account's subtree is exported before install so it can be compared after.
    std::vector<std::string> before;
    for (const auto& key : untouched)
        before.push_back(exportTree(key));
    installOEFilter(ctx);
    // Pairs by index; the streamed key names the account that differed.
    for (std::size_t i = 0; i < untouched.size(); ++i)
        EXPECT_EQ(exportTree(untouched[i]), before[i]) << untouched[i];
}

TEST_F(OutlookExpressStore, InstallThenDeinstallGivesEveryValueBack)
{
    installOEFilter(ctx);
    deinstallOEFilter(ctx);

    // What is meant to stay from install: the login of its own that mode 2
    // became, with the copied password and the outgoing user.
    RegistryHive expected(home.path() / "expected.db");
    // The expected hive starts from the same fixture text and then gets only the values that
    // should survive a round trip.
    test::importRegText(expected, test::readFile(fixture("outlook_express.reg")));
    // adjust writes the three values that install leaves on a mode-2 account: the copied password,
    // the outgoing user with its server split off, and mode 3 as four little-endian bytes.
    const auto adjust = [&](const std::string& path, const Bytes& password, const std::string& user) {
        RegKey key;
        ASSERT_EQ(expected.openKey(RegRoot::CurrentUser, path, key), RegStatus::Ok);
        expected.setValue(key, "SMTP Password2", RegType::Binary, password);
        expected.setValue(key, "SMTP User Name", RegType::Sz, utf16leBytes(user, true));
        expected.setValue(key, "SMTP Use Sicily", RegType::Dword, {3, 0, 0, 0});
    };
    // The outgoing user is the bare incoming user name, without any server part.
    adjust(a("00000002"), {0xa1, 0xb2, 0xc3, 0xd4, 0x00, 0x00, 0xe5, 0xf6}, "anna.k");
    // The shared account is also left with its own login, here with a two-byte password.
    adjust(kShared + "\\00000001", {0xfa, 0xfa}, "family");

    EXPECT_EQ(exportTree("Identities"), test::exportTree(expected, "Identities"));
    EXPECT_EQ(exportTree("Software\\Microsoft"), test::exportTree(expected, "Software\\Microsoft"));
    // The notes of replaced outgoing servers are used up.
    RegKey notes;
    std::vector<RegValue> left;
    // If the notes key does not exist there are no notes, and `left` stays empty, which also
    // passes.
    if (hive.openKey(RegRoot::CurrentUser, std::string(kProgramArea) + "\\" + OutgoingServerRecord::kSection,
                     notes) == RegStatus::Ok)
        hive.values(notes, left);
    EXPECT_TRUE(left.empty());
}

TEST_F(OutlookExpressStore, NoticeOnceWhenRunningAndASecondInstallChangesNothing)
{
    // The program reports as running, so the change must bring a notice.
    running = true;
    installOEFilter(ctx);
    const auto shown = presenter.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Bitte beenden Sie Outlook Express und starten Sie es neu, damit die Änderungen "
                             "an den E-Mail-Konten wirksam werden.");
    // Unlike the Outlook notice this one uses an error caption and kind, with only an OK button.
    EXPECT_EQ(shown[0].caption, "Fehler");
    EXPECT_EQ(shown[0].kind, MsgKind::Error);
    EXPECT_EQ(shown[0].buttons, MsgButtons::Ok);
    // A look before the change, and one more after the request.
    EXPECT_THAT(asked, ElementsAre(MailProgramFamily::OutlookExpress, MailProgramFamily::OutlookExpress));

    // Accounts already pointing at localhost are not redirected again, so a second install must
    // leave both trees byte-identical.
    const std::string once = exportAll();
    installOEFilter(ctx);
    EXPECT_EQ(exportAll(), once);
    EXPECT_EQ(presenter.shown().size(), 1u);
    EXPECT_EQ(asked.size(), 2u) << "nothing changed, so nothing to ask";
}

TEST_F(OutlookExpressStore, NoNoticeWhenTheProgramDoesNotRun)
{
    // With the program not running, the running check is still consulted twice across install and
    // deinstall, but nothing is shown.
    installOEFilter(ctx);
    deinstallOEFilter(ctx);
    EXPECT_THAT(presenter.shown(), IsEmpty());
    EXPECT_THAT(asked, ElementsAre(MailProgramFamily::OutlookExpress, MailProgramFamily::OutlookExpress));
}

// Redirected by hand or by another tool: which of them deinstall may restore.
TEST(OutlookExpressDeinstall, RestoresOnlyWhatCarriesItsServer)
{
    // Each row gives one account's values in .reg syntax and the four texts expected after
    // deinstall.
    struct Row {
        const char* what;
        const char* values;   // of the account before deinstall
        const char* server;   // "POP3 Server" after
        const char* user;     // "POP3 User Name" after
        const char* smtp;     // "SMTP Server" after
        const char* smtpUser; // "SMTP User Name" after
    };
    // Capitalised LOCALHOST still counts as local. A user without "@" has nothing to split, and
    // then the outgoing side stays too. The outgoing side also stays when its user lacks "@" or
    // its server is not local. A switched-off account is left entirely.
    const Row rows[] = {
        {"upper case LOCALHOST", R"("POP3 Server"="LOCALHOST"
"POP3 User Name"="anna@pop.example.org"
"SMTP Server"="LocalHost"
"SMTP Use Sicily"=dword:00000003
"SMTP User Name"="out@smtp.example.org")",
         "pop.example.org", "anna", "smtp.example.org", "out"},
        {"no @ in the user name", R"("POP3 Server"="localhost"
"POP3 User Name"="anna"
"SMTP Server"="localhost"
"SMTP Use Sicily"=dword:00000003
"SMTP User Name"="out@smtp.example.org")",
         "localhost", "anna", "localhost", "out@smtp.example.org"},
        {"no @ in the outgoing user", R"("POP3 Server"="localhost"
"POP3 User Name"="anna@pop.example.org"
"SMTP Server"="localhost"
"SMTP Use Sicily"=dword:00000003
"SMTP User Name"="out")",
         "pop.example.org", "anna", "localhost", "out"},
        {"mode 3 without outgoing user", R"("POP3 Server"="localhost"
"POP3 User Name"="anna@example.org@pop.example.org"
"SMTP Server"="localhost"
"SMTP Use Sicily"=dword:00000003)",
         "pop.example.org", "anna@example.org", "localhost", "<missing>"},
        {"switched off", R"("POP3 Skip Account"=dword:00000001
"POP3 Server"="localhost"
"POP3 User Name"="anna@pop.example.org")",
         "localhost", "anna@pop.example.org", "<missing>", "<missing>"},
        {"outgoing server not local", R"("POP3 Server"="localhost"
"POP3 User Name"="anna@pop.example.org"
"SMTP Server"="smtp.elsewhere.example"
"SMTP Use Sicily"=dword:00000003
"SMTP User Name"="out@smtp.example.org")",
         "pop.example.org", "anna", "smtp.elsewhere.example", "out@smtp.example.org"},
    };
    // A fresh store for each row keeps the cases from seeing one another's values.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        test::RegistryStore store;
        // Minimal registry text: an Identities key with a default user id, that identity's key,
        // and one shared account holding the row's values.
        store.importText(
            std::string("Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Identities]\n"
                        "\"Default User ID\"=\"{X}\"\n\n[HKEY_CURRENT_USER\\Identities\\{X}]\n\n"
                        "[HKEY_CURRENT_USER\\") +
            kShared + "\\00000001]\n" + row.values + "\n");
        const std::string key = kShared + "\\00000001";
        // Only deinstall runs, so the values stand for accounts redirected by hand or by another
        // tool rather than by install.
        deinstallOEFilter(store.ctx);
        EXPECT_EQ(store.text(key, "POP3 Server"), row.server);
        EXPECT_EQ(store.text(key, "POP3 User Name"), row.user);
        EXPECT_EQ(store.text(key, "SMTP Server"), row.smtp);
        EXPECT_EQ(store.text(key, "SMTP User Name"), row.smtpUser);
    }
}

TEST_F(OutlookExpressStore, HandMadeLocalAccountIsNotCountedAsChanged)
{
    // A localhost account whose user name has no "@" for deinstall to split.
    importText("Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\" + kAccountsB +
               "\\00000001]\n\"POP3 Server\"=\"localhost\"\n");
    running = true;
    const std::string before = exportAll();
    deinstallOEFilter(ctx);
    // Nothing changes, so the running check is not consulted and no notice is shown, even though
    // the program reports as running.
    EXPECT_EQ(exportAll(), before);
    EXPECT_THAT(presenter.shown(), IsEmpty());
    EXPECT_THAT(asked, IsEmpty());
}

TEST(OutlookExpressKeys, MissingKeysAreVisitedWithoutBeingMade)
{
    // An empty store, with no fixture imported.
    test::RegistryStore store;
    // Nothing of Outlook Express at all: nothing to visit, nothing made.
    installOEFilter(store.ctx);
    deinstallOEFilter(store.ctx);
    EXPECT_FALSE(store.exists("Identities"));
    EXPECT_FALSE(store.exists("Software"));

    // An identity without accounts of its own and no shared accounts.
    store.importText("Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Identities\\" + kIdentityA +
                     "]\n\"Username\"=\"Anna\"\n");
    installOEFilter(store.ctx);
    deinstallOEFilter(store.ctx);
    // Visiting the identity's missing accounts key must not create any part of its path.
    EXPECT_FALSE(store.exists("Identities\\" + kIdentityA + "\\Software"));
    EXPECT_FALSE(store.exists("Software"));
}

} // namespace
} // namespace quillex
