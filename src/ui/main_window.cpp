/*
 * Builds the fixed-size main window: a ribbon whose round Datei button pops up the application
 * menu and whose single Start tab holds grouped tool buttons, above two group boxes of POP3 and
 * SMTP status labels. Menu entries and ribbon buttons share the QActions of AppActions, so both
 * follow the same enabled state and triggers. The value labels get object names made of a prefix
 * and a value name, and showStatus() finds them by exactly those names, so the two lists must
 * match. Close, minimise and show become signals; setQuitting(true) lets a close through and
 * silences the minimise signal.
 */
#include "ui/main_window.h"

#include "ui/app_actions.h"

#include <QAction>
#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace quillex::ui {
namespace {

constexpr int kRibbonIconSize = 32;
constexpr int kFileButtonSize = 46;

// setDefaultAction() makes the button take its text, icon, tooltip and enabled state from the
// action and trigger it on click.
QToolButton* ribbonButton(QAction* action, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setDefaultAction(action);
    // An action with the object name X gives a button named XButton; one without a name gives just
    // "Button".
    button->setObjectName(action->objectName() + QStringLiteral("Button"));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setIconSize(QSize(kRibbonIconSize, kRibbonIconSize));
    button->setAutoRaise(true);
    button->setMinimumWidth(84);
    return button;
}

// One group of the ribbon page: its buttons in a row, its caption below.
QFrame* ribbonGroup(const QString& caption, const QList<QAction*>& actions, QWidget* parent)
{
    auto* group = new QFrame(parent);
    // The caption becomes part of the name, e.g. "RibbonGroupHilfe".
    group->setObjectName(QStringLiteral("RibbonGroup") + caption);
    group->setFrameShape(QFrame::StyledPanel);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(2);
    for (QAction* action : actions)
        buttons->addWidget(ribbonButton(action, group));
    auto* title = new QLabel(caption, group);
    title->setObjectName(QStringLiteral("RibbonGroupCaption"));
    title->setAlignment(Qt::AlignHCenter);
    title->setEnabled(false); // drawn in the softer colour of a group caption
    auto* layout = new QVBoxLayout(group);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(0);
    layout->addLayout(buttons);
    layout->addWidget(title);
    return group;
}

} // namespace

MainWindow::MainWindow(AppActions& actions, QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("TMain"));
    setWindowTitle(QStringLiteral("Quillex"));
    setWindowIcon(applicationIcon());
    // A system menu and a minimise box, no maximise box.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    // A fixed size also stops resizing by the frame, since the layout is laid out for this one
    // size.
    setFixedSize(kClientWidth, kClientHeight);

    auto* boxes = new QHBoxLayout;
    boxes->setSpacing(12);
    // The prefix gives the labels' object names, such as lPOP3Ready, that showStatus() looks up.
    boxes->addWidget(makeServerBox(QStringLiteral(" POP3-Server "), QStringLiteral("E-Mails abgerufen:"),
                                   QStringLiteral("lPOP3")));
    boxes->addWidget(makeServerBox(QStringLiteral(" SMTP-Server "), QStringLiteral("E-Mails versendet:"),
                                   QStringLiteral("lSMTP")));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 10);
    layout->setSpacing(8);
    layout->addWidget(makeRibbon(actions));
    // Stretch 1 gives the boxes all height left under the ribbon.
    layout->addLayout(boxes, 1);
}

QWidget* MainWindow::makeRibbon(AppActions& actions)
{
    auto* ribbon = new QWidget(this);
    ribbon->setObjectName(QStringLiteral("Ribbon"));

    // The same action objects as on the ribbon page, so e.g. a disabled settings action is
    // disabled in both places.
    m_appMenu = new QMenu(this);
    m_appMenu->setObjectName(QStringLiteral("ApplicationMenu"));
    m_appMenu->addAction(actions.logView);
    m_appMenu->addAction(actions.currentConnections);
    m_appMenu->addSeparator();
    m_appMenu->addAction(actions.settings);
    m_appMenu->addSeparator();
    m_appMenu->addAction(actions.onlineUpdate);
    m_appMenu->addAction(actions.help);
    m_appMenu->addAction(actions.info);
    m_appMenu->addSeparator();
    m_appMenu->addAction(actions.quit);

    m_fileButton = new QToolButton(ribbon);
    m_fileButton->setObjectName(QStringLiteral("FileButton"));
    m_fileButton->setToolTip(QStringLiteral("Datei"));
    m_fileButton->setAccessibleName(QStringLiteral("Datei"));
    m_fileButton->setIcon(applicationIcon());
    // A 32-pixel icon inside the 46-pixel button, leaving 7 pixels of border on each side.
    m_fileButton->setIconSize(QSize(kFileButtonSize - 14, kFileButtonSize - 14));
    m_fileButton->setFixedSize(kFileButtonSize, kFileButtonSize);
    // InstantPopup opens the menu on any click, with no separate arrow part.
    m_fileButton->setPopupMode(QToolButton::InstantPopup);
    m_fileButton->setMenu(m_appMenu);
    // A border radius of half the size, 23 px here, makes the button round; the menu arrow is
    // hidden so the circle stays clear.
    m_fileButton->setStyleSheet(
        QStringLiteral("QToolButton#FileButton { border: 1px solid palette(mid); border-radius: %1px;"
                       " background: qradialgradient(cx:0.5, cy:0.35, radius:0.7, fx:0.5, fy:0.3,"
                       " stop:0 palette(light), stop:1 palette(button)); }"
                       "QToolButton#FileButton:hover { border-color: palette(highlight); }"
                       "QToolButton#FileButton::menu-indicator { image: none; width: 0px; }")
            .arg(kFileButtonSize / 2));

    // Created without a parent; addTab() below gives it to the tab widget.
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("StartPage"));
    auto* groups = new QHBoxLayout(page);
    groups->setContentsMargins(4, 4, 4, 4);
    groups->setSpacing(6);
    groups->addWidget(ribbonGroup(QStringLiteral("Konfiguration"), {actions.settings}, page));
    groups->addWidget(
        ribbonGroup(QStringLiteral("Ansicht"), {actions.currentConnections, actions.logView}, page));
    groups->addWidget(ribbonGroup(QStringLiteral("Hilfe"), {actions.help}, page));
    // The trailing stretch keeps the groups packed at the left.
    groups->addStretch(1);

    auto* tabs = new QTabWidget(ribbon);
    tabs->setObjectName(QStringLiteral("RibbonTabs"));
    tabs->addTab(page, QStringLiteral("Start"));

    auto* layout = new QHBoxLayout(ribbon);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(m_fileButton, 0, Qt::AlignTop);
    layout->addWidget(tabs, 1);
    return ribbon;
}

QWidget* MainWindow::makeServerBox(const QString& caption, const QString& countCaption, const QString& prefix)
{
    auto* box = new QGroupBox(caption, this);
    box->setObjectName(prefix + QStringLiteral("Box"));
    auto* grid = new QGridLayout(box);
    // The value column takes the spare width, the captions only what they need.
    grid->setColumnStretch(1, 1);
    grid->setHorizontalSpacing(16);
    const QStringList captions = {QStringLiteral("Status:"), QStringLiteral("Letzter Zugriff:"), countCaption,
                                  QStringLiteral("Bytes in E-Mails:")};
    const QStringList valueNames = {QStringLiteral("Ready"), QStringLiteral("LastAccess"),
                                    QStringLiteral("EMailCount"), QStringLiteral("BytesCount")};
    for (int row = 0; row < captions.size(); ++row) {
        grid->addWidget(new QLabel(captions[row], box), row, 0);
        // Every value shows "-" until the first showStatus() call.
        auto* value = new QLabel(QStringLiteral("-"), box);
        value->setObjectName(prefix + valueNames[row]);
        // Row 0 is the status line, drawn bold.
        if (row == 0) {
            QFont bold = value->font();
            bold.setBold(true);
            value->setFont(bold);
        }
        grid->addWidget(value, row, 1);
    }
    return box;
}

void MainWindow::showStatus(const StatusTexts& texts)
{
    // findChild() searches all descendants; a name with no label is skipped without notice.
    const auto set = [this](const char* name, const std::string& text) {
        if (auto* label = findChild<QLabel*>(QLatin1String(name)))
            label->setText(QString::fromStdString(text));
    };
    set("lPOP3Ready", texts.pop3.ready);
    set("lPOP3LastAccess", texts.pop3.lastAccess);
    set("lPOP3EMailCount", texts.pop3.eMailCount);
    set("lPOP3BytesCount", texts.pop3.bytesCount);
    set("lSMTPReady", texts.smtp.ready);
    set("lSMTPLastAccess", texts.smtp.lastAccess);
    set("lSMTPEMailCount", texts.smtp.eMailCount);
    set("lSMTPBytesCount", texts.smtp.bytesCount);
    update();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Only while quitting is the close accepted, so the window really closes.
    if (m_quitting) {
        event->accept();
        return;
    }
    // The event is ignored so the window stays; what happens is up to whoever handles
    // closeClicked().
    event->ignore();
    emit closeClicked();
}

void MainWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The base class runs first so isMinimized() already reflects the new state; restoring from
    // minimised emits nothing.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && !m_quitting)
        emit minimizeClicked();
}

void MainWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Qt also sends spontaneous show events from the window system, e.g. when a minimised window
    // is restored; only the one sent before the widget is shown emits shown().
    if (!event->spontaneous())
        emit shown();
}

} // namespace quillex::ui
