/*
 * Exercises install and deinstall of the redirection on a registry copy of the Outlook account
 * tree, loaded fresh from outlook.reg for each fixture test. Install points the incoming and
 * outgoing servers at localhost and appends "@" plus the old server to the user name, so deinstall
 * can split the server back out. An outgoing server that no user name carries is noted in an
 * OutgoingServerRecord under the account's full HKEY_CURRENT_USER path, and deinstall takes that
 * note. The fixture's running check and recording presenter decide and capture whether a notice
 * appears.
 */
#include "mailclients/outgoing_server_record.h"
#include "mailclients/outlook_accounts.h"
#include "mailclients/registry_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quillex {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Account subkeys are eight-digit names under this tree; the three below are the accounts the
// tests inspect.
const std::string kAccounts = "Software\\Microsoft\\Office\\Outlook\\OMI Account Manager\\Accounts";
const std::string kOffice = kAccounts + "\\00000001";
const std::string kClub = kAccounts + "\\00000002";
const std::string kHotmail = kAccounts + "\\00000003";

class OutlookStore : public test::RegistryStoreTest {
protected:
    // gtest builds a new fixture object for every test, so each one starts from a freshly imported
    // hive in its own isolated home.
    void SetUp() override { importFixture("outlook.reg"); }
};

TEST_F(OutlookStore, InstallRedirectsEvenASwitchedOffAccountButNotHotmail)
{
    // Taken before install, so the last check proves this account was left byte for byte alone.
    const std::string hotmail = exportTree(kHotmail);
    installOutlookFilter(ctx);
    // The incoming server becomes localhost while the next value keeps the old server after the
    // user's "@", which is what deinstall later splits apart.
    EXPECT_EQ(text(kOffice, "POP3 Server"), "localhost");
    EXPECT_EQ(text(kOffice, "POP3 User Name"), "clara@pop.office.example");
    EXPECT_EQ(text(kOffice, "SMTP Server"), "localhost");
    // This account's outgoing user now carries its server after an "@", so the outgoing server
    // needs no separate note.
    EXPECT_EQ(text(kClub, "SMTP User Name"), "clara.sender@smtp.club.example");
    EXPECT_EQ(exportTree(kHotmail), hotmail);
}

TEST_F(OutlookStore, InstallThenDeinstallGivesTheOriginalTreeBackByteForByte)
{
    // No account here has login mode 2, so nothing is meant to stay.
    const std::string before = exportTree("Software\\Microsoft");
    installOutlookFilter(ctx);
    // Without this the final comparison could pass even if install had done nothing.
    EXPECT_NE(exportTree("Software\\Microsoft"), before);
    deinstallOutlookFilter(ctx);
    EXPECT_EQ(exportTree("Software\\Microsoft"), before);
}

TEST_F(OutlookStore, TheOutgoingServerOfAnAccountWithoutLoginIsNotedUnderItsKeyName)
{
    installOutlookFilter(ctx);
    OutgoingServerRecord record(hive);
    // The note key is the full path including the root name, unlike the paths relative to
    // HKEY_CURRENT_USER that the fixture helpers take.
    const std::string id = "HKEY_CURRENT_USER\\" + kOffice;
    // take hands out the note and removes it, so the deinstall below finds no note to restore
    // from.
    EXPECT_EQ(record.take(id), std::optional<std::string>("smtp.office.example"));
    EXPECT_EQ(record.take("HKEY_CURRENT_USER\\" + kClub), std::nullopt) << "mode 3 carries its server itself";

    // Without the note the server cannot come back: deinstall leaves localhost.
    deinstallOutlookFilter(ctx);
    EXPECT_EQ(text(kOffice, "SMTP Server"), "localhost");
    // The incoming side still comes back, because its server travelled in the user name.
    EXPECT_EQ(text(kOffice, "POP3 Server"), "pop.office.example");
}

TEST_F(OutlookStore, AnOutgoingServerSetByHandAfterInstallStaysAndItsNoteIsForgotten)
{
    installOutlookFilter(ctx);
    // Stored as UTF-16LE text as the accounts keep it, standing in for a change the user makes
    // after install.
    setValue(kOffice, "SMTP Server", RegType::Sz, utf16leBytes("smtp.new.example", true));
    deinstallOutlookFilter(ctx);
    EXPECT_EQ(text(kOffice, "SMTP Server"), "smtp.new.example");
    // The note is dropped even though deinstall did not use it, so no later deinstall can bring
    // the old server back.
    EXPECT_EQ(OutgoingServerRecord(hive).take("HKEY_CURRENT_USER\\" + kOffice), std::nullopt);
}

TEST_F(OutlookStore, InformationNoticeOnlyWhenSomethingChangedAndOutlookRuns)
{
    running = true;
    installOutlookFilter(ctx);
    // Every account already points at localhost, so this run changes nothing and must not add a
    // notice.
    installOutlookFilter(ctx); // nothing left to change
    const auto shown = presenter.shown();
    // Only the first install changed something while the program ran, hence exactly one notice.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(
        shown[0].text,
        "Bitte beenden Sie Microsoft Outlook, damit die Änderungen an den E-Mail-Konten wirksam werden.");
    EXPECT_EQ(shown[0].caption, "Information");
    EXPECT_EQ(shown[0].kind, MsgKind::Information);
    // A look before the change, and one more after the request.
    EXPECT_THAT(asked, ElementsAre(MailProgramFamily::Outlook, MailProgramFamily::Outlook));
}

TEST(OutlookKeys, NoAccountManagerNoKeyMade)
{
    // A bare store with no fixture imported, so the account manager tree does not exist.
    test::RegistryStore store;
    store.running = true;
    installOutlookFilter(store.ctx);
    deinstallOutlookFilter(store.ctx);
    // Neither run may create keys on its way, not even the top-level "Software".
    EXPECT_FALSE(store.exists("Software"));
    EXPECT_THAT(store.presenter.shown(), IsEmpty());
}

} // namespace
} // namespace quillex
