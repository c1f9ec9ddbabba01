/*
 * Tests the credentials prompt as a connection thread uses it. The asking thread blocks in ask
 * while the dispatcher shows the dialog on the UI thread, and the result comes back through a
 * future as an optional. Timers polling inside the dialog's modal loop play the user, while the
 * test thread pumps events until the future is ready. Cases cover OK with typed entries, Cancel
 * and Escape, and a stopped dispatcher that answers with nothing and shows no dialog.
 */
#include "platform/dispatched_prompt.h"
#include "ui/credentials_dialog.h"
#include "ui/qt_dispatcher.h"
#include "ui_fixture.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <future>

namespace quillex::ui {
namespace {

// The prompt a connection thread gets: the dialog runs on the UI thread while
// the asking thread waits for its answer.
class CredentialsPromptTest : public ::testing::Test {
protected:
    // launch::async runs ask on its own thread; the default stop token never requests a stop. The
    // future's destructor waits for that thread, so a test that returns early still blocks until
    // ask returns.
    std::future<std::optional<Credentials>> askFromAConnectionThread(std::stop_token cancel = {})
    {
        return std::async(std::launch::async, [this, cancel] {
            return prompt.ask("https://example.org/mail/quillex.php", cancel);
        });
    }

    // The dialog runs its own loop inside the test's: what the user does
    // happens from a timer of that inner loop.
    static void whenTheDialogShows(std::function<void(CredentialsDialog*)> act)
    {
        // The timer lives on the heap and deletes itself once it finds the dialog. It polls every
        // 10 ms, since the dialog only appears after the other thread's request reaches the UI
        // loop.
        auto* timer = new QTimer;
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, [timer, act] {
            if (auto* dialog = test::visibleTopLevel<CredentialsDialog>()) {
                // Stopped before act runs, so it cannot fire again while act works the dialog.
                timer->stop();
                timer->deleteLater();
                act(dialog);
            }
        });
        timer->start();
    }

    // Pumps UI events until the future holds an answer, checking it without blocking; the result
    // is whatever processUntil reports.
    static bool ready(std::future<std::optional<Credentials>>& answer)
    {
        return test::processUntil(
            [&] { return answer.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; });
    }

    // Declared before the prompt, so both exist when the prompt is built from them, because
    // members are initialised in declaration order.
    QtDispatcher dispatcher;
    DialogCredentialsPrompt dialogs;
    DispatchedPrompt prompt{dispatcher, dialogs};
};

TEST_F(CredentialsPromptTest, OkGivesTheEntriesToTheWaitingThreadEnterOnlyMovesOn)
{
    bool stillOpenAfterEnter = false;
    whenTheDialogShows([&](CredentialsDialog* dialog) {
        EXPECT_EQ(dialog->windowTitle(), "Authentifizierung erforderlich");
        auto* user = dialog->findChild<QLineEdit*>("UserNameEdit");
        auto* password = dialog->findChild<QLineEdit*>("PasswordEdit");
        EXPECT_EQ(password->echoMode(), QLineEdit::Password);
        QApplication::setActiveWindow(dialog);
        user->setFocus();
        QTest::keyClicks(user, "anna");
        // Return in the user name field only moves the focus to the password field; it does not
        // accept the dialog.
        QTest::keyClick(user, Qt::Key_Return);
        EXPECT_EQ(dialog->focusWidget(), password);
        // A trailing space and a non-ASCII letter must reach the asking thread unchanged.
        QTest::keyClicks(password, "geheim ");
        password->insert(QStringLiteral("ä"));
        QTest::keyClick(password, Qt::Key_Return);
        // Recorded before OK, to prove that Enter in the password field left the dialog open.
        stillOpenAfterEnter = dialog->isVisible();
        dialog->findChild<QPushButton*>("OKBtn")->click();
    });
    auto answer = askFromAConnectionThread();
    ASSERT_TRUE(ready(answer));
    EXPECT_TRUE(stillOpenAfterEnter);
    const auto credentials = answer.get();
    ASSERT_TRUE(credentials.has_value());
    EXPECT_EQ(credentials->userName, "anna");
    EXPECT_EQ(credentials->password, "geheim ä");
}

TEST_F(CredentialsPromptTest, CancelAndEscapeAnswerNothing)
{
    // Both ways of refusing are checked, each with a fresh question on the same fixture.
    for (const bool escape : {false, true}) {
        whenTheDialogShows([escape](CredentialsDialog* dialog) {
            if (escape)
                QTest::keyClick(dialog, Qt::Key_Escape);
            else
                dialog->findChild<QPushButton*>("CancelBtn")->click();
        });
        auto answer = askFromAConnectionThread();
        ASSERT_TRUE(ready(answer));
        EXPECT_EQ(answer.get(), std::nullopt);
    }
}

TEST_F(CredentialsPromptTest, AStoppedLoopAnswersAtOnceWithoutADialog)
{
    // Stopped before asking, so the request never gets to the UI loop.
    dispatcher.stop();
    auto answer = askFromAConnectionThread();
    // A bounded wait with no event pumping: the answer must come without the UI thread doing
    // anything.
    EXPECT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(answer.get(), std::nullopt);
    QApplication::processEvents();
    // Even after the pending events run, no dialog has appeared.
    EXPECT_EQ(test::visibleTopLevel<CredentialsDialog>(), nullptr);
}

} // namespace
} // namespace quillex::ui
