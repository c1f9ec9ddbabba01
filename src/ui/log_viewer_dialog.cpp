/*
 * Shows the event log as LogClass::loadLog() returns it when the dialog opens, in a read-only,
 * wrapping, fixed-pitch view with the caret at the end. The delete button calls
 * LogClass::deleteLog() and reloads the view from the log. The window position is read from the
 * hive under positionKey at construction and written back in done(), which every way of closing
 * the dialog passes through.
 */
#include "ui/log_viewer_dialog.h"

#include "settings/log_class.h"
#include "ui/window_position_qt.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace quillex::ui {
namespace {

QFont logFont()
{
    // Courier New is tried first; if the resolved font is not fixed-pitch, for instance when it is
    // not installed, the system's fixed font is used.
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::TypeWriter);
    if (!QFontInfo(font).fixedPitch())
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    return font;
}

// The log ends its lines with CR LF; the view wants one line break each.
QString logText(const std::string& bytes)
{
    // The bytes are taken as UTF-8.
    QString text = QString::fromStdString(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Runs after the CR LF pass so that a pair becomes one break, not two: "a\r\nb\rc" becomes
    // "a\nb\nc".
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

} // namespace

LogViewerDialog::LogViewerDialog(LogClass& log, RegistryHive& hive, QWidget* parent)
    : QDialog(parent), m_log(log), m_hive(hive), m_text(new QPlainTextEdit(this)),
      m_delete(new QPushButton(QStringLiteral("Logdatei löschen"), this)),
      m_close(new QPushButton(QStringLiteral("Schließen"), this))
{
    setWindowTitle(QStringLiteral("Logdatei einsehen"));
    setModal(true);
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    setSizeGripEnabled(true);
    // The smallest outer size of 465 x 377, less a usual frame.
    setMinimumSize(449, 339);
    resize(620, 440);

    m_text->setReadOnly(true);
    m_text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_text->setFont(logFont());

    connect(m_delete, &QPushButton::clicked, this, &LogViewerDialog::deleteLog);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    // Without this, Enter in the dialog could press the first auto-default button and delete the
    // log unasked.
    m_delete->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_delete);
    buttons->addStretch();
    buttons->addWidget(m_close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_text);
    layout->addLayout(buttons);

    // Without a stored position the dialog keeps the 620 x 440 size given above.
    if (const auto position = readWindowPosition(m_hive, positionKey))
        applyPosition(*this, *position);
    // Loaded once here, so entries written while the dialog is open do not appear until
    // deleteLog() reloads.
    showLog();
}

void LogViewerDialog::showLog()
{
    m_text->setPlainText(logText(m_log.loadLog()));
    // The newest entries in view, nothing selected.
    QTextCursor end = m_text->textCursor();
    // Moving the caret to the end also clears any selection and puts the last line in view.
    end.movePosition(QTextCursor::End);
    m_text->setTextCursor(end);
    m_text->ensureCursorVisible();
}

void LogViewerDialog::deleteLog()
{
    m_log.deleteLog();
    showLog();
}

void LogViewerDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Only now does the view know its height, so scroll the caret into view again.
    m_text->ensureCursorVisible();
}

void LogViewerDialog::done(int result)
{
    // done() runs for the close button, Escape and the title bar, so the position is saved each
    // time the dialog closes.
    writeWindowPosition(m_hive, positionKey, positionOf(*this));
    QDialog::done(result);
}

} // namespace quillex::ui
