/*
 * A first-start wizard with four stacked pages: welcome, script upload, mail programs and done.
 * Next and Back move between pages through showPage(), which relabels Next on the last page. Next
 * on the last page sets the apply flag and accepts. Upload wizard input, results and help requests
 * go to the FirstStartSetup passed in. runWelcomeWizard() reads the apply flag and the grid
 * choices after exec() and hands them to setup.finish().
 */
#include "ui/welcome_wizard.h"

#include "gateway/first_start_setup.h"
#include "gateway/help_context.h"
#include "ui/account_grid.h"
#include "ui/account_note.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>

namespace quillex::ui {
namespace {

const QString kProduct = QStringLiteral("Quillex");

QLabel* wrappedLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

QWidget* textPage(const QStringList& paragraphs)
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    for (const QString& text : paragraphs)
        layout->addWidget(wrappedLabel(text, page));
    layout->addStretch();
    return page;
}

} // namespace

WelcomeWizard::WelcomeWizard(FirstStartSetup& setup, QWidget* parent) : QDialog(parent), m_setup(setup)
{
    setObjectName(QStringLiteral("WelcomeAssiDlg"));
    setWindowTitle(QStringLiteral("%1 - Einrichtungsassistent").arg(kProduct));
    setModal(true);

    // The heading with the program's icon above the pages.
    auto* icon = new QLabel(this);
    // Falls back to a standard style icon when the application has no window icon, so the heading
    // still shows a picture.
    QIcon programIcon = QApplication::windowIcon();
    if (programIcon.isNull())
        programIcon = style()->standardIcon(QStyle::SP_ComputerIcon);
    icon->setPixmap(programIcon.pixmap(48, 48));
    auto* heading = new QLabel(QStringLiteral("Willkommen bei %1").arg(kProduct), this);
    heading->setObjectName(QStringLiteral("HeadingLabel"));
    QFont headingFont = heading->font();
    // The heading font is 1.5 times the default point size; for example, 9 pt becomes 13.5 pt.
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.5);
    headingFont.setBold(true);
    heading->setFont(headingFont);
    auto* top = new QHBoxLayout;
    top->addWidget(icon);
    top->addSpacing(8);
    top->addWidget(heading, 1);

    m_pages = new QStackedWidget(this);
    m_pages->setObjectName(QStringLiteral("Notebook"));
    // Pages are added in page-constant order, because showPage() and next() treat the stack index
    // as the page; WelcomePage must be index 0 and DonePage the last index.
    m_pages->addWidget(textPage(
        {QStringLiteral(
             "Mit Hilfe dieses Assistenten richten Sie die wichtigsten Programmeinstellungen für %1 ein.")
             .arg(kProduct),
         QStringLiteral("Klicken Sie auf \"Weiter\", um mit der Konfiguration fortzufahren.")}));

    auto* upload = new QWidget;
    m_wizardButton = new QPushButton(QStringLiteral("Script-Upload Assistenten öffnen..."), upload);
    m_wizardButton->setObjectName(QStringLiteral("ScriptUploadWizardBtn"));
    m_wizardButton->setEnabled(false);
    connect(m_wizardButton, &QPushButton::clicked, this, &WelcomeWizard::runUploadWizard);
    auto* uploadLayout = new QVBoxLayout(upload);
    uploadLayout->addWidget(
        wrappedLabel(QStringLiteral("Mit Hilfe des Script-Upload-Assistenten können die notwendigen "
                                    "PHP-Scripte eingerichtet und auf Ihre Webseite übertragen "
                                    "werden."),
                     upload));
    uploadLayout->addSpacing(8);
    uploadLayout->addWidget(m_wizardButton, 0, Qt::AlignLeft);
    uploadLayout->addStretch();
    m_pages->addWidget(upload);

    auto* programs = new QWidget;
    QLabel* note = makeAccountGridNote(programs);
    connect(note, &QLabel::linkActivated, this, [this] { emit helpRequested(kHelpMailPrograms); });
    m_accountGrid = new AccountGrid(programs);
    auto* programsLayout = new QVBoxLayout(programs);
    programsLayout->addWidget(note);
    programsLayout->addWidget(m_accountGrid, 0, Qt::AlignLeft);
    programsLayout->addStretch();
    m_pages->addWidget(programs);

    m_pages->addWidget(
        textPage({QStringLiteral("Die Erstkonfiguration ist damit abgeschlossen. "),
                  QStringLiteral("Klicken Sie auf \"Fertig stellen\", um die Einstellungen zu "
                                 "speichern. Klicken Sie auf \"Zurück\", um Änderungen vorzunehmen.")}));

    m_back = new QPushButton(QStringLiteral("< Zurück"), this);
    m_back->setObjectName(QStringLiteral("PrevBtn"));
    m_next = new QPushButton(QStringLiteral("Weiter >"), this);
    m_next->setObjectName(QStringLiteral("NextBtn"));
    m_next->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("Abbrechen"), this);
    m_cancel->setObjectName(QStringLiteral("CancelBtn"));
    // Cancel stays disabled throughout, and keyPressEvent() swallows Escape to match.
    m_cancel->setEnabled(false);
    connect(m_back, &QPushButton::clicked, this, &WelcomeWizard::back);
    connect(m_next, &QPushButton::clicked, this, &WelcomeWizard::next);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_back);
    buttons->addWidget(m_next);
    buttons->addSpacing(8);
    buttons->addWidget(m_cancel);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_pages, 1);
    layout->addWidget(line);
    layout->addLayout(buttons);
    setMinimumWidth(520);
    // A fixed size constraint sizes the dialog to its layout's hint and makes it non-resizable.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Starting on the welcome page also disables Back and sets Next's label.
    showPage(WelcomePage);
}

WelcomeWizard::~WelcomeWizard() = default;

void WelcomeWizard::setUploadWizard(UploadWizardRunner runner)
{
    m_uploadWizard = std::move(runner);
    m_wizardButton->setEnabled(static_cast<bool>(m_uploadWizard));
}

int WelcomeWizard::currentPage() const
{
    return m_pages->currentIndex();
}

// On DonePage, Next reads "Fertig stellen"; Back is disabled only on the first page.
void WelcomeWizard::showPage(int page)
{
    m_pages->setCurrentIndex(page);
    const bool last = page == DonePage;
    m_next->setText(last ? QStringLiteral("Fertig stellen") : QStringLiteral("Weiter >"));
    m_back->setEnabled(page > WelcomePage);
}

// On the last page, m_apply is set before accept() so that apply() reports true afterwards.
// Otherwise the wizard moves one page forward, for example from 1 to 2.
void WelcomeWizard::next()
{
    const int page = currentPage();
    if (page == DonePage) {
        m_apply = true;
        accept();
        return;
    }
    showPage(page + 1);
}

void WelcomeWizard::back()
{
    const int page = currentPage();
    // The guard keeps Back on the first page from moving to index -1.
    if (page > WelcomePage)
        showPage(page - 1);
}

void WelcomeWizard::runUploadWizard()
{
    if (!m_uploadWizard)
        return;
    // Input comes from, and the result goes to, FirstStartSetup rather than the wizard, so the
    // result reaches setup at once, before the wizard itself finishes.
    if (const std::optional<UploadWizardResult> result = m_uploadWizard(this, m_setup.uploadWizardInput()))
        m_setup.takeUploadWizardResult(*result);
}

// Every showing restarts at the welcome page with the account grid reset.
void WelcomeWizard::showEvent(QShowEvent* event)
{
    showPage(WelcomePage);
    m_accountGrid->resetChoices();
    QDialog::showEvent(event);
}

void WelcomeWizard::keyPressEvent(QKeyEvent* event)
{
    // Escape would be the disabled Cancel button's key.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Accepting the event keeps QDialog from treating Escape as reject; Escape with a modifier
        // still reaches QDialog.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// The wizard is scoped so that apply and choices are copied out before it is destroyed. finish()
// then runs however the wizard closed; apply stays false unless it ended with "Fertig stellen".
void runWelcomeWizard(QWidget* owner, FirstStartSetup& setup, const UploadWizardRunner& uploadWizard)
{
    bool apply = false;
    MailProgramChoices choices;
    {
        WelcomeWizard wizard(setup, owner);
        wizard.setUploadWizard(uploadWizard);
        QObject::connect(&wizard, &WelcomeWizard::helpRequested, &wizard,
                         [&setup](int contextId) { setup.openHelp(contextId); });
        // Modal to its owner only: the help window its link opens stays usable.
        if (owner)
            wizard.setWindowModality(Qt::WindowModal);
        wizard.exec();
        // apply() is true only if next() ran on the last page; any other way of closing leaves it
        // false.
        apply = wizard.apply();
        choices = wizard.accountGrid().choices();
    }
    setup.finish(apply, choices);
}

} // namespace quillex::ui
