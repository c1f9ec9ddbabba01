#include "mailclients/mail_program_choices.h"
#include "mailclients/registry_fixture.h"
#include "mailclients/store_notice.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

namespace quillex {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

using Choice = MailProgramChoice;
using Family = MailProgramFamily;

const std::string kOE = kOutlookExpressNoticeText;
const std::string kOutlook = kOutlookNoticeText;
const std::string kDone = "Die Änderung(en) an den gewählten E-Mail-Programmen wurde vorgenommen.";
const std::string kOEAccount =
    "Identities\\{AAAAAAAA-2222-3333-4444-555555555555}\\Software\\Microsoft\\Internet "
    "Account Manager\\Accounts\\00000001";
const std::string kOutlookAccounts = "Software\\Microsoft\\Office";
const std::string kProfiles = "Software\\Microsoft\\Windows NT";

class MailProgramChoicesTest : public test::RegistryStoreTest {
protected:
    void SetUp() override
    {
        importFixture("outlook_express.reg");
        importFixture("outlook.reg");
        importFixture("windows_messaging.reg");
        running = true;
    }
};

TEST_F(MailProgramChoicesTest, RowsLeftOnNothingDoNothingAndShowNothing)
{
    const std::string before = exportTree("Software") + exportTree("Identities");
    applyMailProgramChoices(ctx, MailProgramChoices{});
    EXPECT_EQ(exportTree("Software") + exportTree("Identities"), before);
    EXPECT_THAT(presenter.shown(), IsEmpty());
    EXPECT_THAT(asked, IsEmpty());
}

TEST_F(MailProgramChoicesTest, RowsRunInGridOrderAndTheOutlookRowCoversBothStores)
{
    MailProgramChoices choices;
    choices.outlook = Choice::Install;
    choices.outlookExpress = Choice::Install;
    applyMailProgramChoices(ctx, choices);

    // Outlook's notice comes once from its account manager and once from Windows Messaging.
    EXPECT_THAT(noticeTexts(), ElementsAre(kOE, kOutlook, kOutlook, kDone));
    EXPECT_THAT(asked, ElementsAre(Family::OutlookExpress, Family::Outlook, Family::Outlook));
    const auto done = presenter.shown().back();
    EXPECT_EQ(done.caption, "Quillex");
    EXPECT_EQ(done.kind, MsgKind::Information);
    EXPECT_EQ(done.buttons, MsgButtons::Ok);
    EXPECT_EQ(text(kOEAccount, "POP3 Server"), "localhost");
}

TEST_F(MailProgramChoicesTest, DeinstallRowsGiveTheAccountsBack)
{
    const std::string outlook = exportTree(kOutlookAccounts);
    const std::string profiles = exportTree(kProfiles);
    MailProgramChoices choices;
    choices.outlookExpress = choices.outlook = Choice::Install;
    applyMailProgramChoices(ctx, choices);
    choices.outlookExpress = choices.outlook = Choice::Deinstall;
    applyMailProgramChoices(ctx, choices);
    EXPECT_EQ(exportTree(kOutlookAccounts), outlook);
    EXPECT_EQ(exportTree(kProfiles), profiles);
    EXPECT_EQ(text(kOEAccount, "POP3 Server"), "pop.example.org");
    EXPECT_EQ(text(kOEAccount, "SMTP Server"), "smtp.example.org");
    EXPECT_EQ(noticeTexts().back(), kDone);
}

// A chosen row the stores find nothing in still counts as a choice made.
TEST(MailProgramChoicesEmpty, AChoiceWithNothingToChangeStillGetsTheClosingNotice)
{
    test::RegistryStore store;
    MailProgramChoices choices;
    choices.windowsLiveMail = Choice::Deinstall;
    applyMailProgramChoices(store.ctx, choices);
    EXPECT_THAT(store.noticeTexts(), ElementsAre(kDone));
}

class FailingPresenter final : public MessagePresenter {
public:
    MsgResult present(const std::string&, const std::string&, MsgKind, MsgButtons) override
    {
        throw std::runtime_error("no way to show a message");
    }
};

TEST_F(MailProgramChoicesTest, AnErrorInOneRowEndsTheRunAndPassesOn)
{
    FailingPresenter failing;
    MailClientContext failingCtx{hive, failing, ctx.isRunning};
    const std::string outlook = exportTree(kOutlookAccounts);
    MailProgramChoices choices;
    choices.outlookExpress = choices.outlook = Choice::Install;
    EXPECT_THROW(applyMailProgramChoices(failingCtx, choices), std::runtime_error);
    // Outlook Express was changed before its notice failed; Outlook never ran.
    EXPECT_EQ(text(kOEAccount, "POP3 Server"), "localhost");
    EXPECT_EQ(exportTree(kOutlookAccounts), outlook);
    EXPECT_THAT(asked, ElementsAre(Family::OutlookExpress));
}

TEST_F(MailProgramChoicesTest, DeinstallAllRestoresEveryStoreInOrderWithoutClosingNotice)
{
    const std::string outlook = exportTree(kOutlookAccounts);
    const std::string profiles = exportTree(kProfiles);
    MailProgramChoices choices;
    choices.outlookExpress = choices.outlook = Choice::Install;
    applyMailProgramChoices(ctx, choices);
    asked.clear();
    const auto before = presenter.shown().size();

    deinstallAllFilters(ctx);
    EXPECT_THAT(asked, ElementsAre(Family::OutlookExpress, Family::Outlook, Family::Outlook));
    const auto shown = noticeTexts();
    EXPECT_THAT(std::vector<std::string>(shown.begin() + before, shown.end()),
                ElementsAre(kOE, kOutlook, kOutlook));
    EXPECT_EQ(exportTree(kOutlookAccounts), outlook);
    EXPECT_EQ(exportTree(kProfiles), profiles);
    EXPECT_EQ(text(kOEAccount, "POP3 Server"), "pop.example.org");
}

// Holds with the file stores in place as well: the removal's Mozilla restore
// is silent, so a running Thunderbird without any profiles.ini shows nothing.
TEST(DeinstallAll, MozillaStaysSilentWithoutProfiles)
{
    test::RegistryStore store;
    store.running = true;
    deinstallAllFilters(store.ctx);
    for (const std::string& shown : store.noticeTexts())
        EXPECT_THAT(shown, Not(HasSubstr("Netscape/Mozilla/Thunderbird")));
}

// A redirected Thunderbird profile is restored by the removal with
// Thunderbird running, and no Mozilla notice shows.
TEST(DeinstallAll, MozillaIsRestoredSilentlyWhileThunderbirdRuns)
{
    test::RegistryStore store;
    store.running = true;
    const auto base = store.home.path() / ".thunderbird";
    std::filesystem::create_directories(base / "abc.default");
    test::writeFile(base / "profiles.ini", "[Profile0]\nName=default\nIsRelative=1\nPath=abc.default\n");
    const std::string redirected = "user_pref(\"mail.server.server1.hostname\", \"localhost\");\n"
                                   "user_pref(\"mail.server.server1.type\", \"pop3\");\n"
                                   "user_pref(\"mail.server.server1.userName\", \"ida@pop.example.org\");\n";
    test::writeFile(base / "abc.default" / "prefs.js", redirected);

    deinstallAllFilters(store.ctx);
    EXPECT_THAT(test::readFile(base / "abc.default" / "prefs.js"), HasSubstr("\"pop.example.org\""));
    for (const std::string& shown : store.noticeTexts())
        EXPECT_THAT(shown, Not(HasSubstr("Netscape/Mozilla/Thunderbird")));
    EXPECT_THAT(store.asked, Not(testing::Contains(Family::Mozilla)));
}

TEST(StoreNotice, AWalkThatThrowsAfterAChangeStillGetsItsNotice)
{
    test::RegistryStore store;
    store.running = true;
    const StoreNotice notice{Family::OutlookExpress, kOE, MsgKind::Error};
    EXPECT_THROW(runWithStoreNotice(store.ctx, notice,
                                    [](bool& changed) {
                                        changed = true;
                                        throw std::runtime_error("account file cannot be saved");
                                    }),
                 std::runtime_error);
    EXPECT_THAT(store.noticeTexts(), ElementsAre(kOE));
    EXPECT_EQ(store.presenter.shown()[0].caption, "Fehler");

    // Nothing changed before the failure: no question, no notice.
    EXPECT_THROW(runWithStoreNotice(store.ctx, notice, [](bool&) { throw std::runtime_error("early"); }),
                 std::runtime_error);
    EXPECT_EQ(store.asked.size(), 1u);
    EXPECT_EQ(store.presenter.shown().size(), 1u);
}

} // namespace
} // namespace quillex
