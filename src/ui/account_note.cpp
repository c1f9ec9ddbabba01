/*
 * Builds the label shown above the account grid: a wrapped rich-text paragraph with one help link,
 * which the label reports through its linkActivated signal for the caller to handle.
 */
#include "ui/account_note.h"

#include <QLabel>

namespace quillex::ui {

QLabel* makeAccountGridNote(QWidget* parent)
{
    const QString product = QStringLiteral("Quillex");
    // The product name fills both %1 and %2; the two-argument arg() replaces both markers in a
    // single pass.
    auto* note = new QLabel(
        QStringLiteral("%1 kann die POP3- und SMTP-Konten der gewählten E-Mail-Programme so einrichten, dass "
                       "sie ihre E-Mails über %2 abrufen und versenden. \"Deinstallieren\" stellt die "
                       "ursprünglichen Einstellungen wieder her. Näheres finden Sie in der "
                       "<a href=\"help:60\">Hilfe</a>.")
            .arg(product, product),
        parent);
    note->setObjectName(QStringLiteral("AccountNote"));
    note->setWordWrap(true);
    // RichText is set explicitly so the anchor is never shown as literal markup; the flags below
    // let the link be clicked, reached with Tab and activated from the keyboard.
    note->setTextFormat(Qt::RichText);
    note->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    return note;
}

} // namespace quillex::ui
