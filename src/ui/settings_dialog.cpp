/*
 * Builds the four-page settings dialog and moves values between its controls and SettingsChoices.
 * setChoices() loads the controls and the held script set-up, then reapplies the enable rules.
 * choices() reads everything back and commits any spin box text still being typed. When a runner
 * is given, the upload wizard works on the current proxy and SOCKS controls, and its result
 * replaces the held script set-up and marks the dialog changed, so reject() asks before discarding
 * it. runSettingsDialog() fills the dialog, runs it and, after OK, hands choices() to
 * SettingsApply.
 */
#include "ui/settings_dialog.h"

#include "gateway/help_context.h"
#include "platform/message_box.h"
#include "ui/account_grid.h"
#include "ui/account_note.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>

namespace quillex::ui {
namespace {

const QString kProduct = QStringLiteral("Quillex");

// reject() asks this only after a wizard result was taken; answering No keeps the dialog open.
const std::string kDiscardQuestion =
    "Die Script-Konfiguration wurde geändert, zur Übernahme der Daten müssen Sie hier in dem Dialog auf "
    "\"OK\" klicken.\r\n\r\nMöchten Sie die Änderungen wirklich verwerfen?";

// QSpinBox clamps setValue() to the range, so a stored value outside it shows as the nearest
// bound; for example, a port of 0 shows as 1. Accelerated stepping speeds up while an arrow is
// held.
QSpinBox* numberEdit(const char* name, int minimum, int maximum, QWidget* parent)
{
    auto* edit = new QSpinBox(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setRange(minimum, maximum);
    edit->setAccelerated(true);
    return edit;
}

// With masked set, the field uses password echo and the typed text is not shown.
QLineEdit* textEdit(const char* name, QWidget* parent, bool masked = false)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    if (masked)
        edit->setEchoMode(QLineEdit::Password);
    return edit;
}

QLabel* wrappedLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

// A label that names the control it stands for, to screen readers and for
// its mnemonic.
QLabel* labelFor(const QString& text, QWidget* buddy, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setBuddy(buddy);
    return label;
}

} // namespace

// Each make*Page() assigns the member control pointers that setChoices(), choices() and the enable
// rules use, so all pages are built here before anything else touches them.
SettingsDialog::SettingsDialog(MessagePresenter& presenter, QWidget* parent)
    : QDialog(parent), m_presenter(presenter)
{
    setObjectName(QStringLiteral("CfgDlg"));
    setWindowTitle(QStringLiteral("Einstellungen"));
    setModal(true);

    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("PC"));
    // Every page's caption in full: the dialog grows instead of scrolling the tabs.
    m_pages->setUsesScrollButtons(false);
    m_pages->addTab(makeGeneralPage(), QStringLiteral("Allgemein"));
    m_pages->addTab(makeScriptUploadPage(), QStringLiteral("Script-Upload"));
    m_pages->addTab(makeMailProgramPage(), QStringLiteral("E-Mail-Programm"));
    m_pages->addTab(makeProxyPage(), QStringLiteral("Proxy-Server/Socks-Server"));

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("OKBtn"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Abbrechen"), this);
    cancel->setObjectName(QStringLiteral("CancelBtn"));
    auto* help = new QPushButton(QStringLiteral("Hilfe"), this);
    help->setObjectName(QStringLiteral("HelpBtn"));
    connect(ok, &QPushButton::clicked, this, &SettingsDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &SettingsDialog::reject);
    // Help leaves the dialog as a signal carrying the settings topic; the dialog opens nothing
    // itself.
    connect(help, &QPushButton::clicked, this, [this] { emit helpRequested(kHelpSettings); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addWidget(help);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pages);
    layout->addLayout(buttons);
    // SetFixedSize gives the dialog its layout's size hint and makes it non-resizable, so the
    // full-width tab captions set the width.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    m_pages->setCurrentIndex(0);
}

SettingsDialog::~SettingsDialog() = default;

QWidget* SettingsDialog::makeGeneralPage()
{
    auto* page = new QWidget;
    m_autostart =
        new QCheckBox(QStringLiteral("%1 bei jeder Anmeldung am Desktop ausführen").arg(kProduct), page);
    m_autostart->setObjectName(QStringLiteral("AutostartChkBox"));
    // Both ports are limited to 1..65535, the TCP port range without 0.
    m_pop3Port = numberEdit("POP3PortEdit", 1, 65535, page);
    m_smtpPort = numberEdit("SMTPPortEdit", 1, 65535, page);
    m_maxLogFileSize = numberEdit("MaxLogFileSizeEdit", 1, 1048575, page);

    auto* numbers = new QGridLayout;
    numbers->addWidget(labelFor(QStringLiteral("Port des POP3-Servers (Standard 110):"), m_pop3Port, page), 0,
                       0);
    numbers->addWidget(m_pop3Port, 0, 1);
    numbers->addWidget(labelFor(QStringLiteral("Port des SMTP-Servers (Standard 25):"), m_smtpPort, page), 1,
                       0);
    numbers->addWidget(m_smtpPort, 1, 1);
    numbers->addWidget(
        wrappedLabel(QStringLiteral("Hinweis: Nach Änderung der Ports müssen Sie %1 beenden und neu starten.")
                         .arg(kProduct),
                     page),
        2, 0, 1, 3);
    numbers->addWidget(labelFor(QStringLiteral("Maximale Größe der Log-Datei:"), m_maxLogFileSize, page), 3,
                       0);
    numbers->addWidget(m_maxLogFileSize, 3, 1);
    numbers->addWidget(new QLabel(QStringLiteral("MByte"), page), 3, 2);
    // Column 3 takes all spare width, which keeps the spin boxes and the MByte label at their
    // natural size on the left.
    numbers->setColumnStretch(3, 1);
    // Row 2 holds the wrapped restart hint and gets at least 36 pixels of height.
    numbers->setRowMinimumHeight(2, 36);

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(m_autostart);
    layout->addSpacing(8);
    layout->addLayout(numbers);
    layout->addStretch();
    return page;
}

QWidget* SettingsDialog::makeScriptUploadPage()
{
    auto* page = new QWidget;
    m_wizardButton = new QPushButton(QStringLiteral("Script-Upload Assistenten öffnen..."), page);
    m_wizardButton->setObjectName(QStringLiteral("ScriptUploadWizardBtn"));
    // The button stays disabled until setUploadWizard() receives a non-empty runner.
    m_wizardButton->setEnabled(false);
    connect(m_wizardButton, &QPushButton::clicked, this, &SettingsDialog::runUploadWizard);

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(
        wrappedLabel(QStringLiteral("Mit Hilfe des Assistenten können die notwendigen PHP-Scripte "
                                    "eingerichtet und auf Ihre Webseite übertragen werden."),
                     page));
    layout->addSpacing(8);
    layout->addWidget(m_wizardButton, 0, Qt::AlignLeft);
    layout->addStretch();
    return page;
}

QWidget* SettingsDialog::makeMailProgramPage()
{
    auto* page = new QWidget;
    QLabel* note = makeAccountGridNote(page);
    // Any link in the note opens the mail program help, whatever its target.
    connect(note, &QLabel::linkActivated, this, [this] { emit helpRequested(kHelpMailPrograms); });
    m_accountGrid = new AccountGrid(page);

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(
        labelFor(QStringLiteral("%1 automatisch einrichten für:").arg(kProduct), m_accountGrid, page));
    layout->addWidget(note);
    layout->addWidget(m_accountGrid, 0, Qt::AlignLeft);
    layout->addStretch();
    return page;
}

QWidget* SettingsDialog::makeProxyPage()
{
    auto* page = new QWidget;

    auto* proxyBox = new QGroupBox(QStringLiteral(" Proxy-Server "), page);
    m_noProxy = new QRadioButton(QStringLiteral("Keinen Proxy-Server verwenden"), proxyBox);
    m_noProxy->setObjectName(QStringLiteral("NoProxyRB"));
    m_systemProxy = new QRadioButton(QStringLiteral("Einstellungen des Systems übernehmen"), proxyBox);
    m_systemProxy->setObjectName(QStringLiteral("UseWinInetRB"));
    m_manualProxy = new QRadioButton(QStringLiteral("Einstellungen manuell angeben:"), proxyBox);
    m_manualProxy->setObjectName(QStringLiteral("ManProxyRB"));
    auto* proxyChoice = new QButtonGroup(proxyBox);
    // The button group makes the three choices exclusive. A change toggles two buttons, so
    // applyProxyRule() runs twice; it only reads the current state, so the second run gives the
    // same result.
    for (QRadioButton* button : {m_noProxy, m_systemProxy, m_manualProxy}) {
        proxyChoice->addButton(button);
        connect(button, &QRadioButton::toggled, this, &SettingsDialog::applyProxyRule);
    }
    m_proxyServer = textEdit("ProxyServer", proxyBox);
    // Trims the server name when editing ends; proxyControls() trims again for the case where
    // editing never ended.
    connect(m_proxyServer, &QLineEdit::editingFinished, this,
            [this] { m_proxyServer->setText(m_proxyServer->text().trimmed()); });
    m_proxyPort = numberEdit("ProxyPort", 1, 65535, proxyBox);
    m_proxyPortLabel = labelFor(QStringLiteral("Port:"), m_proxyPort, proxyBox);
    m_proxyUserName = textEdit("ProxyUserName", proxyBox);
    m_proxyPassword = textEdit("ProxyPassword", proxyBox, true);

    auto* proxy = new QGridLayout(proxyBox);
    proxy->addWidget(wrappedLabel(QStringLiteral("Ein Proxy-Server könnte für den Zugriff auf das Internet, "
                                                 "besonders in Firmennetzwerken, notwendig sein."),
                                  proxyBox),
                     0, 0, 1, 4);
    proxy->addWidget(m_noProxy, 1, 0, 1, 4);
    proxy->addWidget(m_systemProxy, 2, 0, 1, 4);
    proxy->addWidget(m_manualProxy, 3, 0, 1, 4);
    proxy->addWidget(labelFor(QStringLiteral("Proxy-Server:"), m_proxyServer, proxyBox), 4, 0);
    proxy->addWidget(m_proxyServer, 4, 1);
    proxy->addWidget(m_proxyPortLabel, 4, 2);
    proxy->addWidget(m_proxyPort, 4, 3);
    proxy->addWidget(labelFor(QStringLiteral("Proxy-Benutzername:"), m_proxyUserName, proxyBox), 5, 0);
    proxy->addWidget(m_proxyUserName, 5, 1);
    proxy->addWidget(labelFor(QStringLiteral("Proxy-Passwort:"), m_proxyPassword, proxyBox), 6, 0);
    proxy->addWidget(m_proxyPassword, 6, 1);
    proxy->setColumnStretch(1, 1);

    auto* socksBox = new QGroupBox(QStringLiteral(" Socks-Server "), page);
    m_socksVersion = new QComboBox(socksBox);
    m_socksVersion->setObjectName(QStringLiteral("SocksVersionCB"));
    // The item index is the stored SOCKS version: 0 none, 1 Socks 4, 2 Socks 4A, 3 Socks 5.
    // setChoices() and socksControls() depend on this order.
    m_socksVersion->addItems({QStringLiteral("keinen verwenden"), QStringLiteral("Socks 4"),
                              QStringLiteral("Socks 4A"), QStringLiteral("Socks 5")});
    m_socksHost = textEdit("SocksHostnameEdit", socksBox);
    m_socksPort = numberEdit("SocksPort", 1, 65535, socksBox);
    m_socksNoAuthentication = new QRadioButton(QStringLiteral("keine Authentifizierung"), socksBox);
    m_socksNoAuthentication->setObjectName(QStringLiteral("SocksNoAuthenticationRB"));
    m_socksAuthentication = new QRadioButton(QStringLiteral("Authentifizierung notwendig:"), socksBox);
    m_socksAuthentication->setObjectName(QStringLiteral("SocksAuthenticationRB"));
    auto* socksChoice = new QButtonGroup(socksBox);
    for (QRadioButton* button : {m_socksNoAuthentication, m_socksAuthentication}) {
        socksChoice->addButton(button);
        connect(button, &QRadioButton::toggled, this, &SettingsDialog::applySocksRule);
    }
    m_socksUserName = textEdit("SocksUserNameEdit", socksBox);
    m_socksPassword = textEdit("SocksPasswordEdit", socksBox, true);

    auto* socks = new QGridLayout(socksBox);
    socks->addWidget(labelFor(QStringLiteral("Socks-Server-Version:"), m_socksVersion, socksBox), 0, 0);
    socks->addWidget(m_socksVersion, 0, 1, Qt::AlignLeft);
    socks->addWidget(labelFor(QStringLiteral("Socks-Server:"), m_socksHost, socksBox), 1, 0);
    socks->addWidget(m_socksHost, 1, 1);
    socks->addWidget(labelFor(QStringLiteral("Port:"), m_socksPort, socksBox), 1, 2);
    socks->addWidget(m_socksPort, 1, 3);
    socks->addWidget(m_socksNoAuthentication, 2, 0, 1, 4);
    socks->addWidget(m_socksAuthentication, 3, 0, 1, 4);
    socks->addWidget(labelFor(QStringLiteral("Benutzername:"), m_socksUserName, socksBox), 4, 0);
    socks->addWidget(m_socksUserName, 4, 1);
    socks->addWidget(labelFor(QStringLiteral("Passwort:"), m_socksPassword, socksBox), 5, 0);
    socks->addWidget(m_socksPassword, 5, 1);
    socks->setColumnStretch(1, 1);

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(proxyBox);
    layout->addWidget(socksBox);
    layout->addStretch();
    return page;
}

// The enable rules are reapplied explicitly at the end, because setChecked() on a button that is
// already checked emits no toggled signal.
void SettingsDialog::setChoices(const SettingsChoices& choices)
{
    m_script = choices.script;
    m_autostart->setChecked(choices.autoStart);
    m_pop3Port->setValue(choices.pop3ServerPort);
    m_smtpPort->setValue(choices.smtpServerPort);
    m_maxLogFileSize->setValue(choices.maxLogFileSize);

    const ProxySettings& proxy = choices.proxySettings;
    // WinINet selects the system-settings button and Manual the manual one; any other value,
    // NoProxy included, selects no proxy.
    switch (proxy.proxySetting) {
    case ProxySetting::WinINet:
        m_systemProxy->setChecked(true);
        break;
    case ProxySetting::Manual:
        m_manualProxy->setChecked(true);
        break;
    default:
        m_noProxy->setChecked(true);
        break;
    }
    m_proxyServer->setText(QString::fromStdString(proxy.proxyServer));
    m_proxyPort->setValue(proxy.proxyPort);
    m_proxyUserName->setText(QString::fromStdString(proxy.proxyUserName));
    m_proxyPassword->setText(QString::fromStdString(proxy.proxyPassword));

    // Authentication 0 checks the no-authentication button, and every other value checks the
    // authentication button.
    const SocksSettings& socks = choices.socksSettings;
    const int version = socks.version;
    // A version outside the combo's items, for example 7 or -1, falls back to index 0, no SOCKS
    // server.
    m_socksVersion->setCurrentIndex(version >= 0 && version < m_socksVersion->count() ? version : 0);
    m_socksHost->setText(QString::fromStdString(socks.host));
    m_socksPort->setValue(socks.port);
    m_socksUserName->setText(QString::fromStdString(socks.userName));
    m_socksPassword->setText(QString::fromStdString(socks.password));
    (socks.authentication == 0 ? m_socksNoAuthentication : m_socksAuthentication)->setChecked(true);

    applyProxyRule();
    applySocksRule();
}

// Reads the proxy controls as they stand, including disabled ones, and passes the result through
// proxyAsChosen() before returning it.
ProxySettings SettingsDialog::proxyControls() const
{
    ProxySettings proxy;
    // Manual wins when it is checked, then system; with neither checked the result is NoProxy.
    proxy.proxySetting = m_manualProxy->isChecked()   ? ProxySetting::Manual
                         : m_systemProxy->isChecked() ? ProxySetting::WinINet
                                                      : ProxySetting::NoProxy;
    // Also when OK came by the Enter key, before the field was left.
    proxy.proxyServer = m_proxyServer->text().trimmed().toStdString();
    // interpretText() commits text still being typed, so value() sees it. This works in a const
    // method because only the pointer is const, not the spin box.
    m_proxyPort->interpretText();
    proxy.proxyPort = m_proxyPort->value();
    proxy.proxyUserName = m_proxyUserName->text().toStdString();
    proxy.proxyPassword = m_proxyPassword->text().toStdString();
    return proxyAsChosen(proxy);
}

SocksSettings SettingsDialog::socksControls() const
{
    SocksSettings socks;
    socks.host = m_socksHost->text().toStdString();
    m_socksPort->interpretText();
    socks.port = m_socksPort->value();
    socks.userName = m_socksUserName->text().toStdString();
    socks.password = m_socksPassword->text().toStdString();
    socks.version = m_socksVersion->currentIndex();
    // This reverses setChoices(): 0 for none and 1 otherwise, so a stored 2 comes back as 1.
    socks.authentication = m_socksNoAuthentication->isChecked() ? 0 : 1;
    return socks;
}

// Mail program choices come only from the grid, which setChoices() never fills and showEvent()
// resets.
SettingsChoices SettingsDialog::choices() const
{
    SettingsChoices choices;
    choices.script = m_script;
    choices.autoStart = m_autostart->isChecked();
    // Typed text in the three spin boxes is committed before their values are read.
    for (QSpinBox* edit : {m_pop3Port, m_smtpPort, m_maxLogFileSize})
        edit->interpretText();
    choices.pop3ServerPort = m_pop3Port->value();
    choices.smtpServerPort = m_smtpPort->value();
    choices.maxLogFileSize = m_maxLogFileSize->value();
    choices.proxySettings = proxyControls();
    choices.socksSettings = socksControls();
    choices.mailPrograms = m_accountGrid->choices();
    return choices;
}

void SettingsDialog::setUploadWizard(UploadWizardRunner runner)
{
    m_uploadWizard = std::move(runner);
    // An empty std::function converts to false, so passing no runner disables the button again.
    m_wizardButton->setEnabled(static_cast<bool>(m_uploadWizard));
}

UploadWizardInput SettingsDialog::uploadWizardInput() const
{
    // Uses the unsaved control values, so a wizard run sees proxy edits that OK has not yet
    // confirmed.
    return {m_script, proxyControls(), socksControls()};
}

void SettingsDialog::takeUploadWizardResult(const UploadWizardResult& result)
{
    // The held set-up is replaced at once but reaches the caller only through choices() after OK;
    // the flag makes reject() ask first.
    m_script = scriptSetupFrom(result);
    m_scriptUploadSettingsChanged = true;
}

// Runs the wizard modally over this dialog; an empty optional, as returned for Cancel, changes
// nothing.
void SettingsDialog::runUploadWizard()
{
    if (!m_uploadWizard)
        return;
    if (const std::optional<UploadWizardResult> result = m_uploadWizard(this, uploadWizardInput()))
        takeUploadWizardResult(*result);
}

void SettingsDialog::applyProxyRule()
{
    const bool manual = m_manualProxy->isChecked();
    // The port label is enabled and disabled together with its field. The initializer_list type
    // must be spelled out because the pointers are of different widget types.
    for (QWidget* control : std::initializer_list<QWidget*>{m_proxyServer, m_proxyPortLabel, m_proxyPort,
                                                            m_proxyPassword, m_proxyUserName})
        control->setEnabled(manual);
}

void SettingsDialog::applySocksRule()
{
    const bool authentication = m_socksAuthentication->isChecked();
    m_socksUserName->setEnabled(authentication);
    m_socksPassword->setEnabled(authentication);
}

// Every showing starts on the first page, reapplies both enable rules and resets the account grid,
// so no state from an earlier showing carries over.
void SettingsDialog::showEvent(QShowEvent* event)
{
    m_pages->setCurrentIndex(0);
    applyProxyRule();
    applySocksRule();
    m_accountGrid->resetChoices();
    QDialog::showEvent(event);
}

void SettingsDialog::accept()
{
    // OK keeps the wizard's result, so the discard question is no longer due.
    m_scriptUploadSettingsChanged = false;
    QDialog::accept();
}

void SettingsDialog::reject()
{
    // The dialog closes as cancelled when no wizard result is pending or the user answers Yes.
    if (m_scriptUploadSettingsChanged &&
        messageBox(m_presenter, kDiscardQuestion, "Quillex", MsgKind::Confirmation, MsgButtons::YesNo) ==
            MsgResult::No)
        return;
    QDialog::reject();
}

// The dialog lives only for this call; choices() is read after exec() returns but before the
// dialog is destroyed.
bool runSettingsDialog(QWidget* parent, SettingsApply& apply, MessagePresenter& presenter,
                       const UploadWizardRunner& uploadWizard, const std::function<void(int)>& openHelp)
{
    SettingsDialog dialog(presenter, parent);
    dialog.setChoices(apply.current());
    dialog.setUploadWizard(uploadWizard);
    // openHelp is captured by reference, which holds because the dialog dies before this function
    // returns. An empty openHelp turns help requests into no-ops.
    QObject::connect(&dialog, &SettingsDialog::helpRequested, &dialog, [&openHelp](int contextId) {
        if (openHelp)
            openHelp(contextId);
    });
    // Modal to its owner only: the help window it opens stays usable.
    if (parent)
        dialog.setWindowModality(Qt::WindowModal);
    // Cancel leaves the settings untouched; apply() runs only when the dialog was accepted.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    apply.apply(dialog.choices());
    return true;
}

} // namespace quillex::ui
