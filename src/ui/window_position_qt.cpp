/*
 * Reads a widget's normal geometry and maximised state into a WindowPosition for saving, and sets
 * a saved WindowPosition back on a widget before it is shown.
 */
#include "ui/window_position_qt.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace quillex::ui {

WindowPosition positionOf(const QWidget& window)
{
    // normalGeometry gives the size a maximised window returns to, not its full-screen size.
    const QRect normal = window.normalGeometry();
    WindowPosition position;
    position.left = normal.x();
    position.top = normal.y();
    position.width = normal.width();
    position.height = normal.height();
    position.showCmd = window.isMaximized() ? WindowPosition::kMaximized : WindowPosition::kNormal;
    return position;
}

void applyPosition(QWidget& window, const WindowPosition& position)
{
    const QRect wanted(position.left, position.top, position.width, position.height);
    bool onScreen = false;
    for (const QScreen* screen : QGuiApplication::screens())
        onScreen = onScreen || screen->availableGeometry().intersects(wanted);
    // Off every screen only the size is taken, and the window keeps its current position.
    if (onScreen)
        window.setGeometry(wanted);
    else
        window.resize(wanted.size());
    if (position.showCmd == WindowPosition::kMaximized)
        window.setWindowState(window.windowState() | Qt::WindowMaximized);
}

} // namespace quillex::ui
