#pragma once

#include "ui/side_bar_menu.h"

#include <QObject>
#include <memory>

class QAction;
class QSystemTrayIcon;

namespace quillex::ui {

class AppActions;

// The tray's menu under the side bar "Quillex": "Anzeigen" (ShowItem),
// "Minimieren" (HideItem), a divider, then "Hilfe", "Info" and "Beenden",
// which run the program's actions.
std::unique_ptr<SideBarMenu> makeTrayMenu(AppActions& actions);

// The icon in the desktop's tray with its tooltip and menu: "Anzeigen",
// "Minimieren", a divider, "Hilfe", "Info", "Beenden" under the side bar
// "Quillex". A click on the icon asks for the window.
class TrayIcon final : public QObject {
    Q_OBJECT
public:
    explicit TrayIcon(AppActions& actions, QObject* parent = nullptr);
    ~TrayIcon() override;

    // Tooltip and the first states of the items; the icon is not shown yet.
    void prepare();
    void setVisible(bool visible);
    bool isVisible() const;
    // "Anzeigen" enabled while the window is hidden, "Minimieren" while it is shown.
    void setWindowShown(bool shown);

    SideBarMenu* menu() const { return m_menu.get(); }
    QAction* showItem() const { return m_show; }
    QAction* hideItem() const { return m_hide; }
    QSystemTrayIcon* icon() const { return m_icon; }

signals:
    void showRequested();
    void hideRequested();

private:
    std::unique_ptr<SideBarMenu> m_menu;
    QSystemTrayIcon* m_icon;
    QAction* m_show;
    QAction* m_hide;
};

} // namespace quillex::ui
