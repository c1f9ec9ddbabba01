#pragma once

#include "ui/upload_wizard_runner.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace quillex {
class FirstStartSetup;
}

namespace quillex::ui {

class AccountGrid;

// "Quillex - Einrichtungsassistent": leads a new user through setting up the
// scripts (through the upload wizard) and the mail programs, on four pages.
// It cannot be cancelled with a button; closing its window counts as Cancel.
// Only "Fertig stellen" on the last page sets apply() and closes with OK.
class WelcomeWizard final : public QDialog {
    Q_OBJECT
public:
    enum Page { WelcomePage = 0, ScriptUploadPage = 1, MailProgramsPage = 2, DonePage = 3 };

    // The upload wizard's results go into the settings through setup at once.
    WelcomeWizard(FirstStartSetup& setup, QWidget* parent = nullptr);
    ~WelcomeWizard() override;

    void setUploadWizard(UploadWizardRunner runner);
    bool apply() const { return m_apply; }
    int currentPage() const;
    AccountGrid& accountGrid() { return *m_accountGrid; }

public slots:
    void next();
    void back();

signals:
    void helpRequested(int contextId);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showPage(int page);
    void runUploadWizard();

    FirstStartSetup& m_setup;
    UploadWizardRunner m_uploadWizard;
    bool m_apply = false;

    QStackedWidget* m_pages = nullptr;
    QPushButton* m_wizardButton = nullptr;
    AccountGrid* m_accountGrid = nullptr;
    QPushButton* m_back = nullptr;
    QPushButton* m_next = nullptr;
    QPushButton* m_cancel = nullptr;
};

// The first start's wizard: shown modally over owner; the mail programs
// changed when the user finished it; then the help at its topic, whatever the
// user did. Help requests go through setup. The caller ends the first start
// afterwards (completeFirstStart) and shows the main window.
void runWelcomeWizard(QWidget* owner, FirstStartSetup& setup, const UploadWizardRunner& uploadWizard);

} // namespace quillex::ui
