/*
 * Fills in a caption from the kind before handing the message to the presenter, so a presenter
 * never receives an empty caption.
 */
#include "platform/message_box.h"

namespace quillex {

std::string defaultCaption(MsgKind kind)
{
    switch (kind) {
    case MsgKind::Error:
        return "Fehler";
    case MsgKind::Information:
        return "Information";
    case MsgKind::Question:
        return "Frage";
    case MsgKind::Warning:
        return "Warnung";
    case MsgKind::Confirmation:
        return "Bestätigung";
    }
    // Reached only for a value outside the enum, which still gets a caption.
    return "Information";
}

MsgResult messageBox(MessagePresenter& presenter, const std::string& text, const std::string& caption,
                     MsgKind kind, MsgButtons buttons)
{
    return presenter.present(text, caption.empty() ? defaultCaption(kind) : caption, kind, buttons);
}

} // namespace quillex
