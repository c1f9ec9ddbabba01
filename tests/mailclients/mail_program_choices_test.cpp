/*
 * Tests how mail program choices are applied to registry-backed account stores through a
 * RegistryStore fixture. The fixture records every notice shown, every program family checked for
 * running, and whether programs quit when asked. For each chosen row, every store runs
 * runWithStoreNotice: a trial walk, then a request for the running program to end, then the real
 * walk. A closing notice follows only when some row was chosen and no program stayed running.
 * applyMailProgramChoices and deinstallAllFilters return the names of programs that kept running,
 * and exceptions pass through to the caller.
 */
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
// The registry path of the account key that the imported fixture provides.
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
        // Every program counts as running, so each store that has something to change shows its
        // request notice.
        running = true;
    }
};

TEST_F(MailProgramChoicesTest, RowsLeftOnNothingDoNothingAndShowNothing)
{
    const std::string before = exportTree("Software") + exportTree("Identities");
    // Choices left at their defaults leave the registry byte-identical and show and ask nothing.
    applyMailProgramChoices(ctx, MailProgramChoices{});
    EXPECT_EQ(exportTree("Software") + exportTree("Identities"), before);
    EXPECT_THAT(presenter.shown(), IsEmpty());
    EXPECT_THAT(asked, IsEmpty());
}

TEST_F(MailProgramChoicesTest, RowsRunInGridOrderAndTheOutlookRowCoversBothStores)
{
    // Set in reverse of grid order, to show that the run order comes from the grid, not from
    // assignment.
    MailProgramChoices choices;
    choices.outlook = Choice::Install;
    choices.outlookExpress = Choice::Install;
    applyMailProgramChoices(ctx, choices);

    // Outlook's notice comes once from its account manager and once from
    // Windows Messaging; each store looks again after its request.
    EXPECT_THAT(noticeTexts(), ElementsAre(kOE, kOutlook, kOutlook, kDone));
    // Two checks for the first family; four for the second, two for each of its two stores.
    EXPECT_THAT(asked, ElementsAre(Family::OutlookExpress, Family::OutlookExpress, Family::Outlook,
                                   Family::Outlook, Family::Outlook, Family::Outlook));
    const auto done = presenter.shown().back();
    EXPECT_EQ(done.caption, "Quillex");
    EXPECT_EQ(done.kind, MsgKind::Information);
    EXPECT_EQ(done.buttons, MsgButtons::Ok);
    // The account now points to localhost.
    EXPECT_EQ(text(kOEAccount, "POP3 Server"), "localhost");
}

TEST_F(MailProgramChoicesTest, DeinstallRowsGiveTheAccountsBack)
{
    // Exports taken before installing; deinstalling must restore these exactly.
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
    // A deinstall with nothing to undo still ends with the closing notice.
    MailProgramChoices choices;
    choices.windowsLiveMail = Choice::Deinstall;
    applyMailProgramChoices(store.ctx, choices);
    EXPECT_THAT(store.noticeTexts(), ElementsAre(kDone));
}

// Throws on every notice, to show that a presenter failure stops the run.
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
    // Shares the fixture's hive and running check, with only the presenter replaced.
    MailClientContext failingCtx{hive, failing, ctx.isRunning};
    const std::string outlook = exportTree(kOutlookAccounts);
    MailProgramChoices choices;
    choices.outlookExpress = choices.outlook = Choice::Install;
    EXPECT_THROW(applyMailProgramChoices(failingCtx, choices), std::runtime_error);
    // The request to end Outlook Express failed before its accounts changed; Outlook never ran.
    EXPECT_EQ(text(kOEAccount, "POP3 Server"), "pop.example.org");
    EXPECT_EQ(exportTree(kOutlookAccounts), outlook);
    // One check, and then the first notice threw; nothing after it ran.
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
    // Earlier notices are counted so that only the ones from the removal are compared.
    const auto before = presenter.shown().size();

    // An empty result means no program was left running.
    EXPECT_THAT(deinstallAllFilters(ctx), IsEmpty());
    EXPECT_THAT(asked, ElementsAre(Family::OutlookExpress, Family::OutlookExpress, Family::Outlook,
                                   Family::Outlook, Family::Outlook, Family::Outlook));
    const auto shown = noticeTexts();
    // The request notices only; the removal shows no closing notice.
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

// The removal's silent restore still asks a running Thunderbird to end: it
// would write the redirected accounts back when it quits. While it runs its
// profile stays as it is and the run says so.
TEST(DeinstallAll, ARunningThunderbirdIsAskedToEndAndLeftAloneWhileItRuns)
{
    test::RegistryStore store;
    store.running = true;
    // The program keeps running after being asked to end.
    store.quitsOnRequest = false;
    const auto base = store.home.path() / ".thunderbird";
    std::filesystem::create_directories(base / "abc.default");
    // One profile whose prefs point an account at localhost, with the old host in the user name.
    test::writeFile(base / "profiles.ini", "[Profile0]\nName=default\nIsRelative=1\nPath=abc.default\n");
    const std::string redirected = "user_pref(\"mail.server.server1.hostname\", \"localhost\");\n"
                                   "user_pref(\"mail.server.server1.type\", \"pop3\");\n"
                                   "user_pref(\"mail.server.server1.userName\", \"ida@pop.example.org\");\n";
    const auto prefs = base / "abc.default" / "prefs.js";
    test::writeFile(prefs, redirected);

    // The still-running program is returned by name, and its prefs are left untouched.
    EXPECT_THAT(deinstallAllFilters(store.ctx), ElementsAre("Netscape/Mozilla/Thunderbird"));
    EXPECT_EQ(test::readFile(prefs), redirected);
    EXPECT_THAT(store.noticeTexts(), ElementsAre(HasSubstr("Bitte beenden Sie Netscape/Mozilla/Thunderbird"),
                                                 stillRunningText("Netscape/Mozilla/Thunderbird")));

    store.quitsOnRequest = true;
    EXPECT_THAT(deinstallAllFilters(store.ctx), IsEmpty());
    EXPECT_THAT(test::readFile(prefs), HasSubstr("\"pop.example.org\""));
}

// A row whose program still runs is named in the result, and the closing
// notice, which would claim the change, is not shown.
TEST_F(MailProgramChoicesTest, ARowWhoseProgramStillRunsIsReportedAndGetsNoClosingNotice)
{
    // Only the second family runs, and it ignores the request to end.
    runningFamily = Family::Outlook;
    quitsOnRequest = false;
    const std::string outlook = exportTree(kOutlookAccounts);
    const std::string profiles = exportTree(kProfiles);
    MailProgramChoices choices;
    choices.outlookExpress = choices.outlook = Choice::Install;
    // The first row is still applied; the second leaves both of its stores unchanged.
    EXPECT_THAT(applyMailProgramChoices(ctx, choices), ElementsAre("Microsoft Outlook"));
    EXPECT_EQ(text(kOEAccount, "POP3 Server"), "localhost");
    EXPECT_EQ(exportTree(kOutlookAccounts), outlook);
    EXPECT_EQ(exportTree(kProfiles), profiles);
    const std::string stillRuns = stillRunningText("Microsoft Outlook");
    // A request and a still-running notice from each of the second family's stores, and no closing
    // notice.
    EXPECT_THAT(noticeTexts(), ElementsAre(kOutlook, stillRuns, kOutlook, stillRuns));
}

// A walk that writes one value to the hive, as the registry stores do, and
// counts its runs and trials.
struct CountingWalk {
    test::RegistryStore& store;
    int trials = 0;
    int runs = 0;
    // The trial flag decides which counter goes up; the registry write lets a rollback be seen.
    void operator()(bool& changed, bool trial)
    {
        (trial ? trials : runs)++;
        RegKey key;
        ASSERT_EQ(store.hive.createKey(RegRoot::CurrentUser, "Software\\Test", "", key), RegStatus::Ok);
        ASSERT_EQ(store.hive.setValue(key, "v", RegType::Sz, Bytes{'x', 0}), RegStatus::Ok);
        changed = true;
    }
};

TEST(StoreNotice, AProgramThatStillRunsAfterTheRequestKeepsItsStoreAsItWas)
{
    test::RegistryStore store;
    store.running = true;
    store.quitsOnRequest = false;
    const StoreNotice notice{Family::OutlookExpress, kOE, MsgKind::Error, "Outlook Express"};
    CountingWalk walk{store};
    // The trial ran once; because the program stayed running, the real walk never ran and the
    // trial's write was undone.
    EXPECT_EQ(runWithStoreNotice(store.ctx, notice, std::ref(walk)), StoreOutcome::ProgramStillRuns);
    EXPECT_EQ(walk.trials, 1);
    EXPECT_EQ(walk.runs, 0);
    EXPECT_FALSE(store.exists("Software\\Test")) << "the trial's writes are rolled back";
    EXPECT_THAT(store.noticeTexts(), ElementsAre(kOE, stillRunningText("Outlook Express")));
    EXPECT_THAT(store.noticeTexts()[1], HasSubstr("Outlook Express läuft noch"));
    // The error kind gives this caption to the still-running notice.
    EXPECT_EQ(store.presenter.shown()[1].caption, "Fehler");
    // Checked before the request and again after it.
    EXPECT_THAT(store.asked, ElementsAre(Family::OutlookExpress, Family::OutlookExpress));

    // Ended while the request was up: the store is worked on.
    store.quitsOnRequest = true;
    // Now the real walk runs once and its write stays.
    EXPECT_EQ(runWithStoreNotice(store.ctx, notice, std::ref(walk)), StoreOutcome::Done);
    EXPECT_EQ(walk.runs, 1);
    EXPECT_TRUE(store.exists("Software\\Test"));
    EXPECT_THAT(store.noticeTexts(), ElementsAre(kOE, stillRunningText("Outlook Express"), kOE));
}

TEST(StoreNotice, NothingToChangeAsksNothingAndAFailingWalkPassesOn)
{
    test::RegistryStore store;
    store.running = true;
    const StoreNotice notice{Family::OutlookExpress, kOE, MsgKind::Error, "Outlook Express"};
    int calls = 0;
    // A walk that reports no change is called once, with no check and no notice.
    EXPECT_EQ(runWithStoreNotice(store.ctx, notice, [&](bool&, bool) { ++calls; }), StoreOutcome::Done);
    EXPECT_EQ(calls, 1);
    EXPECT_THAT(store.asked, IsEmpty());
    EXPECT_THAT(store.noticeTexts(), IsEmpty());

    // The request comes before the real run, so a failure there follows it.
    EXPECT_THROW(runWithStoreNotice(store.ctx, notice,
                                    [](bool& changed, bool trial) {
                                        changed = true;
                                        if (!trial)
                                            throw std::runtime_error("account file cannot be saved");
                                    }),
                 std::runtime_error);
    EXPECT_THAT(store.noticeTexts(), ElementsAre(kOE));
    EXPECT_EQ(store.presenter.shown()[0].caption, "Fehler");
}

} // namespace
} // namespace quillex
