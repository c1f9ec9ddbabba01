/*
 * Writes the message to the error stream under the mutex, with each bare CR turned into a line
 * break, and gives the log sink a copy with CR and LF turned into blanks so it stays one line. It
 * then returns a fixed answer chosen by the button set.
 */
#include "platform/console_presenter.h"

namespace quillex {

MsgResult ConsolePresenter::present(const std::string& text, const std::string& caption, MsgKind,
                                    MsgButtons buttons)
{
    // Message texts separate paragraphs with bare CRs, meant for a dialog.
    std::string printable = text;
    for (char& c : printable)
        if (c == '\r')
            c = '\n';
    {
        std::lock_guard lock(m_mutex);
        m_err << caption << ": " << printable << std::endl;
    }
    if (m_log) {
        std::string line = text;
        for (char& c : line)
            if (c == '\r' || c == '\n')
                c = ' ';
        m_log(caption + ": " + line);
    }
    switch (buttons) {
    case MsgButtons::Ok:
        return MsgResult::Ok;
    case MsgButtons::YesNo:
    case MsgButtons::YesNoCancel:
        // Both questions share one case: YesNo has no Cancel, so it answers No, while YesNoCancel
        // answers Cancel.
        return buttons == MsgButtons::YesNo ? MsgResult::No : MsgResult::Cancel;
    case MsgButtons::AbortRetryIgnore:
        return MsgResult::Abort;
    case MsgButtons::OkCancel:
    case MsgButtons::RetryCancel:
        return MsgResult::Cancel;
    }
    return MsgResult::Cancel;
}

} // namespace quillex
