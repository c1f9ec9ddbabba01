#include "ui/tray_icon.h"

#include "ui/app_actions.h"
#include "ui/side_bar_menu.h"

#include <QAction>
#include <QSystemTrayIcon>

namespace quillex::ui {
namespace {

// A tray item with its own caption that runs one of the program's actions.
QAction* forward(QMenu* menu, const QString& caption, QAction* target)
{
    QAction* item = menu->addAction(target->icon(), caption);
    item->setObjectName(target->objectName() + QStringLiteral("Item"));
    QObject::connect(item, &QAction::triggered, target, &QAction::trigger);
    return item;
}

} // namespace

TrayIcon::TrayIcon(AppActions& actions, QObject* parent)
    : QObject(parent), m_menu(new SideBarMenu(QStringLiteral("Quillex"))), m_icon(new QSystemTrayIcon(this))
{
    m_show = m_menu->addAction(QStringLiteral("Anzeigen"));
    m_show->setObjectName(QStringLiteral("ShowItem"));
    m_hide = m_menu->addAction(QStringLiteral("Minimieren"));
    m_hide->setObjectName(QStringLiteral("HideItem"));
    m_menu->addSeparator();
    forward(m_menu, QStringLiteral("Hilfe"), actions.help);
    forward(m_menu, QStringLiteral("Info"), actions.info);
    forward(m_menu, QStringLiteral("Beenden"), actions.quit);
    connect(m_show, &QAction::triggered, this, &TrayIcon::showRequested);
    connect(m_hide, &QAction::triggered, this, &TrayIcon::hideRequested);

    m_icon->setIcon(applicationIcon());
    m_icon->setContextMenu(m_menu);
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            emit showRequested();
    });
}

TrayIcon::~TrayIcon()
{
    m_icon->hide();
    delete m_menu;
}

void TrayIcon::prepare()
{
    m_icon->setToolTip(QStringLiteral("Quillex aktiv"));
    setWindowShown(false);
}

void TrayIcon::setVisible(bool visible)
{
    m_icon->setVisible(visible);
}

bool TrayIcon::isVisible() const
{
    return m_icon->isVisible();
}

void TrayIcon::setWindowShown(bool shown)
{
    m_show->setEnabled(!shown);
    m_hide->setEnabled(shown);
}

} // namespace quillex::ui
