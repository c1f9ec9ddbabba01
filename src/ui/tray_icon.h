#pragma once

#include <QObject>

class QAction;
class QSystemTrayIcon;

namespace quillex::ui {

class AppActions;
class SideBarMenu;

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

    SideBarMenu* menu() const { return m_menu; }
    QAction* showItem() const { return m_show; }
    QAction* hideItem() const { return m_hide; }
    QSystemTrayIcon* icon() const { return m_icon; }

signals:
    void showRequested();
    void hideRequested();

private:
    SideBarMenu* m_menu;
    QSystemTrayIcon* m_icon;
    QAction* m_show;
    QAction* m_hide;
};

} // namespace quillex::ui
