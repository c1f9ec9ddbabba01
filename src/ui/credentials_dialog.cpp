/*
 * Builds the modal prompt: a question icon, an explanation, the address in italics, user name and
 * password edits, and OK and Cancel. An event filter on both edits turns Enter into a move to the
 * next control, and neither button is auto-default, so only a button decides.
 * DialogCredentialsPrompt runs the dialog modally over the active window and returns the two texts
 * when it is accepted.
 */
#include "ui/credentials_dialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

namespace quillex::ui {

CredentialsDialog::CredentialsDialog(const QString& url, QWidget* parent)
    : QDialog(parent), m_userName(new QLineEdit(this)), m_password(new QLineEdit(this))
{
    // The object names let code find the controls with findChild.
    setObjectName(QStringLiteral("InternetAuthorizationDlg"));
    setWindowTitle(QStringLiteral("Authentifizierung erforderlich"));
    setModal(true);

    auto* icon = new QLabel(this);
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    // The standard question icon, at the size the style uses for message boxes.
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion, nullptr, this).pixmap(iconSize));
    icon->setAlignment(Qt::AlignTop);
    auto* text = new QLabel(QStringLiteral("Für den Zugriff auf die Webseite ist Benutzername und Passwort "
                                           "erforderlich. Bitte geben Sie die Daten ein."),
                            this);
    text->setWordWrap(true);
    auto* address = new QLabel(url, this);
    address->setObjectName(QStringLiteral("AddressLabel"));
    // The address can be selected with the mouse and copied.
    address->setTextInteractionFlags(Qt::TextSelectableByMouse);
    address->setWordWrap(true);
    QFont small = address->font();
    small.setItalic(true);
    address->setFont(small);

    m_userName->setObjectName(QStringLiteral("UserNameEdit"));
    m_password->setObjectName(QStringLiteral("PasswordEdit"));
    m_password->setEchoMode(QLineEdit::Password);
    auto* form = new QFormLayout;
    // The ampersands make Alt+B and Alt+P shortcuts, because the form's labels take the edits as
    // buddies.
    form->addRow(QStringLiteral("&Benutzername:"), m_userName);
    form->addRow(QStringLiteral("&Passwort:"), m_password);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("OKBtn"));
    QPushButton* cancel = buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("CancelBtn"));
    // Enter in the edits moves on; only a click or Enter on a button decides.
    ok->setAutoDefault(false);
    cancel->setAutoDefault(false);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* texts = new QVBoxLayout;
    texts->addWidget(text);
    texts->addWidget(address);
    texts->addLayout(form);
    auto* top = new QHBoxLayout;
    top->addWidget(icon);
    top->addLayout(texts, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(buttons);

    // Only the two edits are filtered; Enter on a button still activates that button.
    m_userName->installEventFilter(this);
    m_password->installEventFilter(this);
    setMinimumWidth(420);
    // adjustSize fixes the height of the wrapped text at the 420 px width before centring, so
    // rect() already has the final size.
    adjustSize();
    // Centred on the primary screen rather than over the parent; without a primary screen the
    // position is left as it is.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

QString CredentialsDialog::userName() const
{
    return m_userName->text();
}

QString CredentialsDialog::password() const
{
    return m_password->text();
}

bool CredentialsDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Both Return and the keypad Enter are consumed; every other key reaches the edit.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // From the password edit, focus goes to whatever follows it in the focus chain.
            focusNextChild();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

std::optional<Credentials> DialogCredentialsPrompt::ask(const std::string& url, std::stop_token)
{
    // The active window may be null, in which case the dialog has no parent.
    CredentialsDialog dialog(QString::fromStdString(url), QApplication::activeWindow());
    // Shown, raised and activated before exec so that it comes up in front.
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
    // Cancel, Escape or closing the window gives nullopt; OK returns the texts even when they are
    // empty.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return Credentials{dialog.userName().toStdString(), dialog.password().toStdString()};
}

} // namespace quillex::ui
