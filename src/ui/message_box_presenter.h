#pragma once

#include "platform/message_box.h"

#include <QMessageBox>

namespace quillex::ui {

// The program's message boxes: a QMessageBox with the kind's icon and the
// button set, the first button the default (Escape takes the cautious one),
// modal to the active window and brought to the front. Called from another
// thread, the box is shown on the UI thread while that thread waits.
class MessageBoxPresenter final : public MessagePresenter {
public:
    MsgResult present(const std::string& text, const std::string& caption, MsgKind kind,
                      MsgButtons buttons) override;
};

// The box present() shows, not yet shown; the caller owns it.
QMessageBox* makeMessageBox(const std::string& text, const std::string& caption, MsgKind kind,
                            MsgButtons buttons, QWidget* parent);
MsgResult toMsgResult(int standardButton);

} // namespace quillex::ui
