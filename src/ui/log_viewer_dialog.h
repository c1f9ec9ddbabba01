#pragma once

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

namespace quillex {
class LogClass;
class RegistryHive;
} // namespace quillex

namespace quillex::ui {

// "Logdatei einsehen": the whole event log as it was when the dialog opened,
// with the newest entries in view, and a button that deletes the log without
// asking. Its position and size live in "LogFileWindowPosition"; a maximised
// viewer opens maximised again.
class LogViewerDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* positionKey = "LogFileWindowPosition";

    // The log and the hive must outlive the dialog.
    LogViewerDialog(LogClass& log, RegistryHive& hive, QWidget* parent = nullptr);

    // "Logdatei löschen": deletes the log and shows what is left (normally nothing).
    void deleteLog();

    QPlainTextEdit* text() const { return m_text; }
    QPushButton* deleteButton() const { return m_delete; }
    QPushButton* closeButton() const { return m_close; }

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showLog();

    LogClass& m_log;
    RegistryHive& m_hive;
    QPlainTextEdit* m_text;
    QPushButton* m_delete;
    QPushButton* m_close;
};

} // namespace quillex::ui
