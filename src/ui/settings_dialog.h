#pragma once

#include "gateway/settings_apply.h"
#include "ui/upload_wizard_runner.h"

#include <QDialog>
#include <functional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;

namespace quillex {
class MessagePresenter;
}

namespace quillex::ui {

class AccountGrid;

// "Einstellungen": the modal dialog in which the user edits the program
// settings on four pages. It edits copies: the caller fills it with
// setChoices(), and after OK takes choices() and hands them to SettingsApply.
// The controls carry object names after what they hold ("POP3PortEdit", …).
class SettingsDialog final : public QDialog {
    Q_OBJECT
public:
    explicit SettingsDialog(MessagePresenter& presenter, QWidget* parent = nullptr);
    ~SettingsDialog() override;

    void setChoices(const SettingsChoices& choices);
    // The controls as they stand; the account grid's choice per program.
    SettingsChoices choices() const;

    // Enables the wizard button; without a runner it stays disabled.
    void setUploadWizard(UploadWizardRunner runner);
    // What the upload wizard starts with: the script set-up held here, the
    // proxy and SOCKS controls as they stand now.
    UploadWizardInput uploadWizardInput() const;
    // The results of a wizard run that ended with OK: kept here until OK.
    void takeUploadWizardResult(const UploadWizardResult& result);
    bool scriptUploadSettingsChanged() const { return m_scriptUploadSettingsChanged; }

    AccountGrid& accountGrid() { return *m_accountGrid; }

public slots:
    void accept() override;
    // Cancel, Escape and the close button: after a wizard run the user is
    // asked whether to throw its results away.
    void reject() override;

signals:
    // The user asked for the help at this topic.
    void helpRequested(int contextId);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeGeneralPage();
    QWidget* makeScriptUploadPage();
    QWidget* makeMailProgramPage();
    QWidget* makeProxyPage();
    void applyProxyRule();
    void applySocksRule();
    void runUploadWizard();
    ProxySettings proxyControls() const;
    SocksSettings socksControls() const;

    MessagePresenter& m_presenter;
    UploadWizardRunner m_uploadWizard;
    ScriptSetup m_script;
    bool m_scriptUploadSettingsChanged = false;

    QTabWidget* m_pages = nullptr;
    QCheckBox* m_autostart = nullptr;
    QSpinBox* m_pop3Port = nullptr;
    QSpinBox* m_smtpPort = nullptr;
    QSpinBox* m_maxLogFileSize = nullptr;
    QPushButton* m_wizardButton = nullptr;
    AccountGrid* m_accountGrid = nullptr;
    QRadioButton* m_noProxy = nullptr;
    QRadioButton* m_systemProxy = nullptr;
    QRadioButton* m_manualProxy = nullptr;
    QLineEdit* m_proxyServer = nullptr;
    QLabel* m_proxyPortLabel = nullptr;
    QSpinBox* m_proxyPort = nullptr;
    QLineEdit* m_proxyUserName = nullptr;
    QLineEdit* m_proxyPassword = nullptr;
    QComboBox* m_socksVersion = nullptr;
    QLineEdit* m_socksHost = nullptr;
    QSpinBox* m_socksPort = nullptr;
    QRadioButton* m_socksNoAuthentication = nullptr;
    QRadioButton* m_socksAuthentication = nullptr;
    QLineEdit* m_socksUserName = nullptr;
    QLineEdit* m_socksPassword = nullptr;
};

// The settings action: fills the dialog from the settings, shows it modally
// and, after OK, runs the OK sequence. Help requests go to openHelp.
// Returns whether the dialog ended with OK.
bool runSettingsDialog(QWidget* parent, SettingsApply& apply, MessagePresenter& presenter,
                       const UploadWizardRunner& uploadWizard, const std::function<void(int)>& openHelp);

} // namespace quillex::ui
