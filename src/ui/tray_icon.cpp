/*
 * Builds the tray menu and wraps the system tray icon. The Show and Hide items are plain actions
 * that TrayIcon finds by object name and turns into showRequested and hideRequested signals. The
 * other items forward to the program's own actions. prepare() sets the tooltip and the first item
 * states, and setWindowShown() keeps Show and Hide in opposite states.
 */
#include "ui/tray_icon.h"

#include "ui/app_actions.h"
#include "ui/side_bar_menu.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>

namespace quillex::ui {
namespace {

// A tray item with its own caption that runs one of the program's actions.
QAction* forward(QMenu* menu, const QString& caption, QAction* target)
{
    // The item takes the target's icon but not its text, and gets the target's object name with
    // "Item" appended.
    QAction* item = menu->addAction(target->icon(), caption);
    item->setObjectName(target->objectName() + QStringLiteral("Item"));
    // Choosing the item triggers the target, so whatever is connected to the target runs as if the
    // target itself had been chosen.
    QObject::connect(item, &QAction::triggered, target, &QAction::trigger);
    return item;
}

} // namespace

std::unique_ptr<SideBarMenu> makeTrayMenu(AppActions& actions)
{
    auto menu = std::make_unique<SideBarMenu>(QStringLiteral("Quillex"));
    menu->addAction(QStringLiteral("Anzeigen"))->setObjectName(QStringLiteral("ShowItem"));
    menu->addAction(QStringLiteral("Minimieren"))->setObjectName(QStringLiteral("HideItem"));
    menu->addSeparator();
    forward(menu.get(), QStringLiteral("Hilfe"), actions.help);
    forward(menu.get(), QStringLiteral("Info"), actions.info);
    forward(menu.get(), QStringLiteral("Beenden"), actions.quit);
    return menu;
}

// m_menu must be initialized before m_show and m_hide because their initializers search it;
// members initialize in declaration order, and the header declares m_menu first.
TrayIcon::TrayIcon(AppActions& actions, QObject* parent)
    : QObject(parent), m_menu(makeTrayMenu(actions)), m_icon(new QSystemTrayIcon(this)),
      m_show(m_menu->findChild<QAction*>(QStringLiteral("ShowItem"))),
      m_hide(m_menu->findChild<QAction*>(QStringLiteral("HideItem")))
{
    connect(m_show, &QAction::triggered, this, &TrayIcon::showRequested);
    connect(m_hide, &QAction::triggered, this, &TrayIcon::hideRequested);

    m_icon->setIcon(applicationIcon());
    m_icon->setContextMenu(m_menu.get());
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // A single click and a double click both ask for the window; other activation reasons are
        // ignored here.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            emit showRequested();
    });
}

TrayIcon::~TrayIcon()
{
    m_icon->hide();
}

void TrayIcon::prepare()
{
    m_icon->setToolTip(QStringLiteral("Quillex aktiv"));
    // The starting state assumes the window is hidden: Show is enabled and Hide disabled.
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
