/*
 * Tests the online update check against a local PHP web server, against a port where the test
 * expects nothing to answer, and against a peer that takes the request and never replies. Each
 * fixture gives the check a fresh isolated home with registry-backed settings. setUpdateURL stores
 * the address to ask and resets the last-update value to kOld, so each test can see whether the
 * run recorded a new one. Messages go to a recording presenter, so the tests read what the user
 * would have been shown. The finished signal, watched by a QSignalSpy, marks the end of a check.
 */
#include "settings/registry_settings.h"
#include "support/php_server.h"
#include "support/raw_http_peer.h"
#include "support/recording_presenter.h"
#include "support/sandbox.h"
#include "ui/online_update.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <future>

namespace quillex::ui {
namespace {

class OnlineUpdateTest : public ::testing::Test {
protected:
    // Tests store this as the last update, then compare against it: a completed check must leave a
    // greater value, a failed or cancelled one an equal value.
    static constexpr DateTime kOld = 44000.0;

    // Members are built in declaration order, so home exists before hive opens its database inside
    // it, and presenter and hive exist before settings, which uses both. readProgramSettings loads
    // the stored program settings before any test changes them.
    OnlineUpdateTest() : hive(home.path() / "registry.db"), settings(hive, &presenter)
    {
        settings.readProgramSettings();
    }

    void setUpdateURL(const std::string& url)
    {
        // Reads, changes and writes back the whole program settings, so the other stored fields
        // keep their values.
        ProgramSettings program = settings.programSettings();
        program.updateURL = url;
        program.lastUpdate = kOld;
        settings.setProgramSettings(program);
    }

    test::IsolatedHome home;
    // Directory the PHP server serves in the first test.
    test::TempDir web;
    RegistryHive hive;
    test::RecordingPresenter presenter;
    RegistrySettings settings;
};

TEST_F(OnlineUpdateTest, ShowsWhatTheCheckFoundAndRecordsTheDay)
{
    // The served file holds the version and download address that the message must repeat.
    test::writeFile(web / "version.txt", "version=99.0\nurl=https://example.org/quillex/\n");
    test::PhpServer server(web.path());
    setUpdateURL(server.url("/version.txt"));

    OnlineUpdate update(settings, presenter);
    QSignalSpy finished(&update, &OnlineUpdate::finished);
    update.start();
    EXPECT_TRUE(update.running());
    update.start(); // a second request starts no second check
    // Waits up to 30 seconds while events run; the count check below then shows that the second
    // start added no second finished signal.
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(update.running());

    const auto shown = presenter.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "Online-Update");
    EXPECT_EQ(shown[0].kind, MsgKind::Information);
    EXPECT_EQ(shown[0].buttons, MsgButtons::Ok);
    EXPECT_NE(shown[0].text.find("99.0"), std::string::npos);
    EXPECT_NE(shown[0].text.find("https://example.org/quillex/"), std::string::npos);
    // Only a completed check moves the stored value past kOld.
    EXPECT_GT(settings.programSettings().lastUpdate, kOld);
}

TEST_F(OnlineUpdateTest, AFailureIsShownAsAnErrorAndKeepsTheLastUpdate)
{
    // No server is started on this port, so the request cannot be answered and the check takes its
    // error path.
    setUpdateURL("http://127.0.0.1:" + std::to_string(test::freePort()) + "/version.txt");
    OnlineUpdate update(settings, presenter);
    QSignalSpy finished(&update, &OnlineUpdate::finished);
    update.start();
    ASSERT_TRUE(finished.wait(30000));
    const auto shown = presenter.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, MsgKind::Error);
    EXPECT_NE(shown[0].text.find("konnte nicht von"), std::string::npos);
    // The failed check leaves the stored value unchanged.
    EXPECT_DOUBLE_EQ(settings.programSettings().lastUpdate, kOld);
}

// A web space that takes the request and never answers.
class SilentSiteTest : public OnlineUpdateTest {
protected:
    // The body runs after the members below are built, so silent already has its address when it
    // is stored.
    SilentSiteTest() { setUpdateURL(silent.url("/version.txt")); }
    // Fulfilling the promise wakes any handler still waiting on released, so destroying silent is
    // not held up for up to 60 seconds.
    ~SilentSiteTest() override { release.set_value(); }

    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Each accepted connection blocks on the shared future for up to 60 seconds without replying.
    // Because silent is declared after that future, it is destroyed before the future it waits on.
    test::RawHttpPeer silent{[this](int) { released.wait_for(std::chrono::seconds(60)); }};
};

TEST_F(SilentSiteTest, AbbrechenInTheProgressBoxEndsTheCheckWithoutAMessage)
{
    OnlineUpdate update(settings, presenter);
    QSignalSpy finished(&update, &OnlineUpdate::finished);
    update.start();
    QProgressDialog* progress = nullptr;
    // Polls for up to ten seconds, because the box need not be visible yet when start returns.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* box = qobject_cast<QProgressDialog*>(widget); box && box->isVisible())
                    progress = box;
            }
            return progress != nullptr;
        },
        10000));
    EXPECT_EQ(progress->labelText().toStdString(), "Suche nach Updates für Quillex...");
    EXPECT_EQ(progress->windowTitle().toStdString(), "Online-Update");
    // Takes the first push button child of the box; its text is checked next.
    QPushButton* abbrechen = progress->findChild<QPushButton*>();
    ASSERT_NE(abbrechen, nullptr);
    EXPECT_EQ(abbrechen->text().toStdString(), "Abbrechen");
    QTest::mouseClick(abbrechen, Qt::LeftButton);
    ASSERT_TRUE(finished.wait(10000));
    // Cancel ends the check with its own outcome kind and shows nothing, unlike the failure case.
    EXPECT_EQ(update.lastOutcome()->kind, UpdateOutcome::Kind::Cancelled);
    EXPECT_TRUE(presenter.shown().empty());
    EXPECT_DOUBLE_EQ(settings.programSettings().lastUpdate, kOld);
}

TEST_F(SilentSiteTest, QuittingDuringACheckEndsItAtOnceWithoutAMessage)
{
    // Held in a unique_ptr so the test can destroy it in the middle of a check and time the
    // destruction.
    auto update = std::make_unique<OnlineUpdate>(settings, presenter);
    update->start();
    // Waits until the request has reached the silent peer, so the destructor meets a check that is
    // still in progress.
    ASSERT_TRUE(test::waitFor([&] { return silent.connections() > 0; }));
    QElapsedTimer timer;
    timer.start();
    update.reset(); // aborts the request and waits for the thread
    // Well under the peer's 60-second wait, so destruction did not wait for the server.
    EXPECT_LT(timer.elapsed(), 5000);
    // Lets queued events run, so a message posted late would still reach the presenter.
    QTest::qWait(50);
    EXPECT_TRUE(presenter.shown().empty());
    EXPECT_DOUBLE_EQ(settings.programSettings().lastUpdate, kOld);
}

} // namespace
} // namespace quillex::ui
