#pragma once

#include <QDialog>
#include <string>

class QPlainTextEdit;

namespace quillex::ui {

// What the about box says, gathered without widgets so tests can check it.
struct AboutFacts {
    std::string version; // QUILLEX_VERSION
    std::string qt;      // the versions in use, as the libraries report them
    std::string openssl;
    std::string curl;
    std::string sqlite;
    std::string logFile;      // the event log
    std::string settingsFile; // the settings store
};

// The running program's facts, with the log and settings files of this run.
AboutFacts aboutFacts(const std::string& logFile, const std::string& settingsFile);

// "Info über Quillex": name, version, the libraries in use, where the log and
// the settings are, and the licence.
class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(const AboutFacts& facts, QWidget* parent = nullptr);

    // The licence text shown by "Lizenz anzeigen".
    static QString licenceText();
    QPlainTextEdit* licenceView() const { return m_licence; }

private:
    QPlainTextEdit* m_licence;
};

} // namespace quillex::ui
