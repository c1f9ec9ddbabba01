/*
 * Translates the platform's message kind and button set into a QMessageBox with German button
 * captions, and the pressed standard button back into a MsgResult. present() on the application's
 * thread builds the box, brings it forward and runs it modally. Called from any other thread, it
 * calls itself on the application's thread through a blocking queued call and hands back that
 * result.
 */
#include "ui/message_box_presenter.h"

#include <QApplication>
#include <QPushButton>
#include <QThread>
#include <memory>

namespace quillex::ui {
namespace {

struct ButtonSet {
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton;
    QMessageBox::StandardButton escapeButton;
};

// The first button listed is the default and Escape takes the cautious one: Cancel where present,
// No for YesNo, Ignore for AbortRetryIgnore.
ButtonSet buttonSet(MsgButtons buttons)
{
    using B = QMessageBox;
    switch (buttons) {
    case MsgButtons::Ok:
        return {B::Ok, B::Ok, B::Ok};
    case MsgButtons::OkCancel:
        return {B::Ok | B::Cancel, B::Ok, B::Cancel};
    case MsgButtons::YesNo:
        return {B::Yes | B::No, B::Yes, B::No};
    case MsgButtons::YesNoCancel:
        return {B::Yes | B::No | B::Cancel, B::Yes, B::Cancel};
    case MsgButtons::RetryCancel:
        return {B::Retry | B::Cancel, B::Retry, B::Cancel};
    case MsgButtons::AbortRetryIgnore:
        return {B::Abort | B::Retry | B::Ignore, B::Abort, B::Ignore};
    }
    // Reached only for a value outside the named enumerators.
    return {B::Ok, B::Ok, B::Ok};
}

QMessageBox::Icon iconOf(MsgKind kind)
{
    switch (kind) {
    case MsgKind::Error:
        return QMessageBox::Critical;
    case MsgKind::Information:
        return QMessageBox::Information;
    case MsgKind::Question:
    // Question and Confirmation share the question icon.
    case MsgKind::Confirmation:
        return QMessageBox::Question;
    case MsgKind::Warning:
        return QMessageBox::Warning;
    }
    return QMessageBox::Information;
}

// The texts mark paragraphs with CR or CR LF; Qt breaks lines at LF.
QString displayText(const std::string& text)
{
    QString s = QString::fromStdString(text);
    s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // Runs after the CR LF pass, so "a\r\nb" gives one break, not two.
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s;
}

// German captions for the buttons, whatever translations Qt has installed.
QString buttonText(QMessageBox::StandardButton button)
{
    switch (button) {
    case QMessageBox::Ok:
        return QStringLiteral("OK");
    case QMessageBox::Cancel:
        return QStringLiteral("Abbrechen");
    case QMessageBox::Yes:
        return QStringLiteral("&Ja");
    case QMessageBox::No:
        return QStringLiteral("&Nein");
    case QMessageBox::Retry:
        return QStringLiteral("&Wiederholen");
    case QMessageBox::Abort:
        return QStringLiteral("Ab&brechen");
    case QMessageBox::Ignore:
        return QStringLiteral("&Ignorieren");
    // Only the seven buttons buttonSet() uses are ever created, so this case does not occur for
    // these boxes.
    default:
        return {};
    }
}

} // namespace

QMessageBox* makeMessageBox(const std::string& text, const std::string& caption, MsgKind kind,
                            MsgButtons buttons, QWidget* parent)
{
    const ButtonSet set = buttonSet(buttons);
    auto* box = new QMessageBox(iconOf(kind), QString::fromStdString(caption), displayText(text), set.buttons,
                                parent);
    box->setObjectName(QStringLiteral("QuillexMessageBox"));
    // Plain text, so a message containing "<" is never taken for rich text.
    box->setTextFormat(Qt::PlainText);
    // The captions are set after the buttons exist; "&" marks the Alt mnemonic, e.g. Alt+J for
    // "&Ja".
    for (QAbstractButton* b : box->buttons())
        b->setText(buttonText(box->standardButton(b)));
    box->setDefaultButton(set.defaultButton);
    box->setEscapeButton(set.escapeButton);
    // Modal to the parent's window when there is one, otherwise to the whole application.
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    return box;
}

MsgResult toMsgResult(int standardButton)
{
    // exec() returns the standard button pressed; Escape returns the escape button, so Escape on
    // OkCancel yields Cancel.
    switch (standardButton) {
    case QMessageBox::Ok:
        return MsgResult::Ok;
    case QMessageBox::Yes:
        return MsgResult::Yes;
    case QMessageBox::No:
        return MsgResult::No;
    case QMessageBox::Retry:
        return MsgResult::Retry;
    case QMessageBox::Abort:
        return MsgResult::Abort;
    case QMessageBox::Ignore:
        return MsgResult::Ignore;
    default:
        // Cancel and any value not listed above end up as MsgResult::Cancel.
        return MsgResult::Cancel;
    }
}

MsgResult MessageBoxPresenter::present(const std::string& text, const std::string& caption, MsgKind kind,
                                       MsgButtons buttons)
{
    if (QThread::currentThread() != qApp->thread()) {
        // Stays Cancel if the call on the application's thread does not run.
        MsgResult result = MsgResult::Cancel;
        // The caller blocks until the lambda has finished on the application's thread, so the
        // references to the arguments and to result remain valid; there the nested present() takes
        // the branch below.
        QMetaObject::invokeMethod(
            qApp, [&] { result = present(text, caption, kind, buttons); }, Qt::BlockingQueuedConnection);
        return result;
    }
    // May be null when no window of the program is active; the box then has no parent.
    QWidget* parent = QApplication::activeWindow();
    // The unique_ptr deletes the box when present() returns.
    std::unique_ptr<QMessageBox> box(makeMessageBox(text, caption, kind, buttons, parent));
    // Replaces the window-modal setting from makeMessageBox(), so the box blocks every window of
    // the program.
    box->setWindowModality(Qt::ApplicationModal);
    // Shown, raised and activated before exec() so the box comes forward even when the program is
    // in the background.
    box->show();
    box->raise();
    box->activateWindow();
    const int pressed = box->exec();
    return toMsgResult(pressed);
}

} // namespace quillex::ui
