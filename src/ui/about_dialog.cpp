/*
 * Builds the about box. aboutFacts gathers the version strings and file paths into a plain record,
 * and the AboutDialog constructor lays them out as selectable labels in group boxes. The licence
 * text is loaded from a Qt resource and kept in a hidden read-only text box, which a checkable
 * button shows and hides. The dialog's layout has a fixed size, so showing the licence grows the
 * window and hiding it shrinks it again.
 */
#include "ui/about_dialog.h"

#include "net/library_versions.h"
#include "ui/ui_version.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

// The resource of a static library must be registered by name, from outside any namespace.
static void initAboutResources()
{
    Q_INIT_RESOURCE(about);
}

namespace quillex::ui {
namespace {

QLabel* selectable(const std::string& text, QWidget* parent)
{
    auto* label = new QLabel(QString::fromStdString(text), parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

AboutFacts aboutFacts(const std::string& logFile, const std::string& settingsFile)
{
    const LibraryVersions libraries = libraryVersions();
    return AboutFacts{QUILLEX_VERSION,  qtVersion(), libraries.openssl, libraries.curl,
                      libraries.sqlite, logFile,     settingsFile};
}

QString AboutDialog::licenceText()
{
    // The resource is registered before each lookup; without that, the path below is not found and
    // the text stays empty.
    initAboutResources();
    QFile file(QStringLiteral(":/quillex/LICENSE"));
    // An unreadable resource gives an empty string, so the licence view is then blank instead of
    // failing.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

AboutDialog::AboutDialog(const AboutFacts& facts, QWidget* parent)
    : QDialog(parent), m_licence(new QPlainTextEdit(this))
{
    setWindowTitle(QStringLiteral("Info über Quillex"));

    auto* name = new QLabel(QStringLiteral("Quillex"), this);
    QFont big = name->font();
    // The label's font grows by 1.8, so for example 9 pt becomes 16.2 pt, bold.
    big.setPointSizeF(big.pointSizeF() * 1.8);
    big.setBold(true);
    name->setFont(big);
    // Selectable so that the version can be copied with the mouse.
    auto* version = selectable("Version " + facts.version, this);
    auto* purpose =
        new QLabel(QStringLiteral("Ruft Ihre E-Mails ab und versendet sie, wo nur Web-Zugriffe ins "
                                  "Internet gelangen: über ein PHP-Script auf Ihrem eigenen Webspace."),
                   this);
    purpose->setWordWrap(true);
    purpose->setMinimumWidth(400);

    auto* libraries = new QGroupBox(QStringLiteral("Verwendete Bibliotheken"), this);
    auto* libraryForm = new QFormLayout(libraries);
    libraryForm->addRow(QStringLiteral("Qt:"), selectable(facts.qt, libraries));
    libraryForm->addRow(QStringLiteral("OpenSSL:"), selectable(facts.openssl, libraries));
    libraryForm->addRow(QStringLiteral("libcurl:"), selectable(facts.curl, libraries));
    libraryForm->addRow(QStringLiteral("SQLite:"), selectable(facts.sqlite, libraries));

    auto* files = new QGroupBox(QStringLiteral("Dateien"), this);
    auto* fileForm = new QFormLayout(files);
    fileForm->addRow(QStringLiteral("Logdatei:"), selectable(facts.logFile, files));
    fileForm->addRow(QStringLiteral("Einstellungen:"), selectable(facts.settingsFile, files));

    auto* licence = new QLabel(QStringLiteral("Quillex ist freie Software unter der MIT-Lizenz."), this);
    m_licence->setReadOnly(true);
    m_licence->setPlainText(licenceText());
    m_licence->setVisible(false);
    m_licence->setMinimumHeight(180);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("Schließen"));
    QPushButton* showLicence =
        buttons->addButton(QStringLiteral("Lizenz anzeigen"), QDialogButtonBox::ActionRole);
    showLicence->setCheckable(true);
    // Toggling shows or hides the licence, and adjustSize then recomputes the size of the
    // fixed-size dialog.
    connect(showLicence, &QPushButton::toggled, this, [this](bool on) {
        m_licence->setVisible(on);
        adjustSize();
    });
    // Close has the reject role, so it, like Escape, ends the dialog through reject.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* text = new QVBoxLayout;
    text->addWidget(name);
    text->addWidget(version);
    text->addSpacing(6);
    text->addWidget(purpose);
    auto* head = new QHBoxLayout;
    const QIcon icon = QApplication::windowIcon();
    // Without a window icon the head row holds only the text column.
    if (!icon.isNull()) {
        auto* picture = new QLabel(this);
        picture->setPixmap(icon.pixmap(64, 64));
        picture->setAlignment(Qt::AlignTop);
        head->addWidget(picture);
    }
    // A stretch of 1 lets the text take any extra width beside the icon.
    head->addLayout(text, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(head);
    layout->addWidget(libraries);
    layout->addWidget(files);
    layout->addWidget(licence);
    layout->addWidget(m_licence);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

} // namespace quillex::ui
