#pragma once

#include <QObject>

class QAction;
class QIcon;

namespace quillex::ui {

// The program's one list of actions: the ribbon, the application menu and the
// tray menu all trigger these.
class AppActions final : public QObject {
    Q_OBJECT
public:
    explicit AppActions(QObject* parent = nullptr);

    QAction* settings;           // "Einstellungen..."
    QAction* currentConnections; // "Bestehende Verbindungen..."
    QAction* logView;            // "Logdatei einsehen..."
    QAction* help;               // "Hilfe zur Software"
    QAction* onlineUpdate;       // "Online-Update..."
    QAction* info;               // "Info..."
    QAction* quit;               // "Beenden"
};

// An icon of the desktop's theme, or the program's own drawing of it.
QIcon themedIcon(const char* themeName, const char* fallbackName);
// The program's own icon.
QIcon applicationIcon();

} // namespace quillex::ui
