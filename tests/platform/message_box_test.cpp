/*
 * Checks that messageBox hands each message to a presenter and returns the presenter's answer. The
 * recording presenter stores every message it is shown and answers with a result set in advance. A
 * table covers each kind with an empty caption, where the kind's default caption must appear, and
 * rows that give their own caption. A second test calls messageBox with text alone and checks
 * which kind, buttons and caption it falls back to.
 */
#include "platform/message_box.h"
#include "support/recording_presenter.h"

#include <gtest/gtest.h>

namespace quillex {
namespace {

// Every message reaches the presenter with a caption: the kind's German one when
// the caller gave none, the caller's own otherwise. Kind and buttons pass
// through, and the button the user pressed comes back.
TEST(MessageBox, CaptionKindButtonsAndAnswer)
{
    // Each row is one call: the answer the presenter is primed with must come back unchanged, and
    // shownCaption is the caption the presenter must record.
    const struct {
        MsgKind kind;
        const char* caption;
        MsgButtons buttons;
        MsgResult answer;
        const char* shownCaption;
    } rows[] = {
        {MsgKind::Error, "", MsgButtons::Ok, MsgResult::Ok, "Fehler"},
        {MsgKind::Information, "", MsgButtons::OkCancel, MsgResult::Cancel, "Information"},
        {MsgKind::Question, "", MsgButtons::YesNo, MsgResult::No, "Frage"},
        {MsgKind::Warning, "", MsgButtons::RetryCancel, MsgResult::Retry, "Warnung"},
        {MsgKind::Confirmation, "", MsgButtons::YesNoCancel, MsgResult::Yes, "Bestätigung"},
        {MsgKind::Error, "Quillex", MsgButtons::AbortRetryIgnore, MsgResult::Ignore, "Quillex"},
        {MsgKind::Question, "Skript hochladen", MsgButtons::YesNo, MsgResult::Yes, "Skript hochladen"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.shownCaption);
        // A fresh presenter for each row makes shown() hold only this row's single message.
        test::RecordingPresenter presenter;
        // answerNext sets the result that the next message shown will return.
        presenter.answerNext(row.answer);
        EXPECT_EQ(messageBox(presenter, "Text", row.caption, row.kind, row.buttons), row.answer);
        const auto shown = presenter.shown();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, "Text");
        EXPECT_EQ(shown[0].caption, row.shownCaption);
        EXPECT_EQ(shown[0].kind, row.kind);
        EXPECT_EQ(shown[0].buttons, row.buttons);
        // shownCaption equals defaultCaption only in rows without a caption of their own; the rows
        // with a caller caption would fail this comparison.
        if (row.caption[0] == '\0') {
            EXPECT_EQ(defaultCaption(row.kind), row.shownCaption);
        }
    }
}

TEST(MessageBox, DefaultsToAnInformationWithOk)
{
    test::RecordingPresenter presenter;
    // With text alone, messageBox uses the Information kind, the Ok button and the Information
    // caption, and returns the presenter's Ok.
    EXPECT_EQ(messageBox(presenter, "Bitte Area und Section angeben."), MsgResult::Ok);
    const auto shown = presenter.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "Information");
    EXPECT_EQ(shown[0].kind, MsgKind::Information);
    EXPECT_EQ(shown[0].buttons, MsgButtons::Ok);
}

} // namespace
} // namespace quillex
