/*
 * Tests MessageBoxPresenter through messageBox. Each button set must show the right buttons and
 * default and give the right result for a press or for Escape. Each kind must give its icon and a
 * default caption, and carriage returns must become line breaks. A thread other than the UI thread
 * must be able to wait while the box runs on the UI thread. answerNextBox polls from a timer
 * inside the box's own loop, records what the box looked like in a BoxLook, then presses a button
 * or Escape.
 */
#include "ui/message_box_presenter.h"
#include "ui_fixture.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <thread>

namespace quillex::ui {
namespace {

// Answers the next box the program shows: records what it looked like and
// presses the button with the given caption (empty: Escape).
struct BoxLook {
    // Filled in by the timer; read only after messageBox has returned.
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    QString defaultButton;
};

// look is captured by reference, so it must outlive the box, which it does here because each call
// blocks until the box is answered.
void answerNextBox(BoxLook& look, const QString& press)
{
    // The box runs its own loop: a timer of that loop finds it and answers.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, &look, press] {
        QMessageBox* box = test::visibleTopLevel<QMessageBox>("QuillexMessageBox");
        // No box yet: the timer keeps polling.
        if (!box)
            return;
        timer->stop();
        timer->deleteLater();
        look.caption = box->windowTitle();
        look.text = box->text();
        look.icon = box->icon();
        for (QAbstractButton* b : box->buttons())
            look.buttons << b->text();
        // Sorted so that comparisons do not depend on the order the buttons appear in.
        look.buttons.sort();
        look.defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
        if (press.isEmpty()) {
            // The result of Escape depends on the button set: the table expects Ok for Ok alone,
            // No for YesNo and Cancel for YesNoCancel.
            QTest::keyClick(box, Qt::Key_Escape);
            return;
        }
        // Captions keep their "&" mnemonic markers, so the text to press must include them.
        for (QAbstractButton* b : box->buttons())
            if (b->text() == press)
                b->click();
    });
    timer->start();
}

TEST(MessageBoxPresenter, EachButtonSetHasItsButtonsDefaultAndAnswers)
{
    struct Case {
        MsgButtons buttons;
        QStringList captions; // sorted
        QString defaultButton;
        QString press; // empty: Escape
        MsgResult result;
    };
    const Case cases[] = {
        {MsgButtons::Ok, {"OK"}, "OK", "OK", MsgResult::Ok},
        {MsgButtons::Ok, {"OK"}, "OK", "", MsgResult::Ok},
        {MsgButtons::OkCancel, {"Abbrechen", "OK"}, "OK", "Abbrechen", MsgResult::Cancel},
        {MsgButtons::OkCancel, {"Abbrechen", "OK"}, "OK", "", MsgResult::Cancel},
        {MsgButtons::YesNo, {"&Ja", "&Nein"}, "&Ja", "&Ja", MsgResult::Yes},
        {MsgButtons::YesNo, {"&Ja", "&Nein"}, "&Ja", "", MsgResult::No},
        {MsgButtons::YesNoCancel, {"&Ja", "&Nein", "Abbrechen"}, "&Ja", "&Nein", MsgResult::No},
        {MsgButtons::YesNoCancel, {"&Ja", "&Nein", "Abbrechen"}, "&Ja", "", MsgResult::Cancel},
        {MsgButtons::RetryCancel,
         {"&Wiederholen", "Abbrechen"},
         "&Wiederholen",
         "&Wiederholen",
         MsgResult::Retry},
        {MsgButtons::AbortRetryIgnore,
         {"&Ignorieren", "&Wiederholen", "Ab&brechen"},
         "Ab&brechen",
         "Ab&brechen",
         MsgResult::Abort},
        {MsgButtons::AbortRetryIgnore,
         {"&Ignorieren", "&Wiederholen", "Ab&brechen"},
         "Ab&brechen",
         "&Ignorieren",
         MsgResult::Ignore},
    };
    MessageBoxPresenter presenter;
    for (const Case& c : cases) {
        // Labels any failure with the case it came from.
        SCOPED_TRACE(c.press.toStdString() + " of " + c.captions.join(",").toStdString());
        BoxLook look;
        answerNextBox(look, c.press);
        EXPECT_EQ(messageBox(presenter, "Text", "Titel", MsgKind::Information, c.buttons), c.result);
        // Sorted like look.buttons, so both lists compare in the same order.
        QStringList expected = c.captions;
        expected.sort();
        EXPECT_EQ(look.buttons, expected);
        EXPECT_EQ(look.defaultButton, c.defaultButton);
    }
}

TEST(MessageBoxPresenter, KindsGiveTheirIconAndDefaultCaptionAndParagraphsBreakLines)
{
    struct Case {
        MsgKind kind;
        QMessageBox::Icon icon;
        QString caption;
    };
    const Case cases[] = {
        {MsgKind::Error, QMessageBox::Critical, "Fehler"},
        {MsgKind::Information, QMessageBox::Information, "Information"},
        {MsgKind::Question, QMessageBox::Question, "Frage"},
        {MsgKind::Warning, QMessageBox::Warning, "Warnung"},
        {MsgKind::Confirmation, QMessageBox::Question, "Bestätigung"},
    };
    MessageBoxPresenter presenter;
    for (const Case& c : cases) {
        BoxLook look;
        answerNextBox(look, "OK");
        // An empty title makes the kind's default caption show; "\r\r" becomes two line breaks and
        // "\r\n" becomes one.
        messageBox(presenter, "Eins\r\rZwei\r\nDrei", {}, c.kind, MsgButtons::Ok);
        EXPECT_EQ(look.caption, c.caption);
        EXPECT_EQ(look.icon, c.icon);
        EXPECT_EQ(look.text, "Eins\n\nZwei\nDrei");
    }
}

TEST(MessageBoxPresenter, AnotherThreadWaitsWhileTheBoxIsOnTheUiThread)
{
    MessageBoxPresenter presenter;
    BoxLook look;
    std::atomic<bool> done = false;
    // Written by the asker thread and read only after the join.
    MsgResult result = MsgResult::Cancel;
    std::thread asker([&] {
        result = messageBox(presenter, "Von drüben", "Quillex", MsgKind::Question, MsgButtons::YesNo);
        done = true;
    });
    // Set up after the thread starts; the timer only ticks once the test thread runs events.
    answerNextBox(look, "&Nein");
    // The test thread must pump events so the box can appear and be answered.
    EXPECT_TRUE(test::processUntil([&] { return done.load(); }));
    // Joined before result is read, so the asker's write is complete and visible.
    asker.join();
    EXPECT_EQ(result, MsgResult::No);
    EXPECT_EQ(look.text, "Von drüben");
}

} // namespace
} // namespace quillex::ui
