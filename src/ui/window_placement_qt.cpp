/*
 * Converts between a widget's geometry and the stored WindowPlacement record: placementOf reads it
 * for saving, and applyPlacement sets it again on a window that has not been shown yet.
 */
#include "ui/window_placement_qt.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace quillex::ui {

WindowPlacement placementOf(const QWidget& window)
{
    const QRect normal = window.normalGeometry();
    WindowPlacement placement;
    placement.left = normal.x();
    placement.top = normal.y();
    placement.width = normal.width();
    placement.height = normal.height();
    // Any state other than maximised, minimised included, is stored as Normal.
    placement.showCmd = window.isMaximized() ? WindowPlacement::Maximized : WindowPlacement::Normal;
    return placement;
}

void applyPlacement(QWidget& window, const WindowPlacement& placement)
{
    const QRect wanted(placement.left, placement.top, placement.width, placement.height);
    bool onScreen = false;
    // The wanted rectangle only has to touch some screen's available area, not fit inside it.
    for (const QScreen* screen : QGuiApplication::screens())
        onScreen = onScreen || screen->availableGeometry().intersects(wanted);
    if (onScreen)
        window.setGeometry(wanted);
    else
        window.resize(wanted.size());
    if (placement.showCmd == WindowPlacement::Maximized)
        window.setWindowState(window.windowState() | Qt::WindowMaximized);
}

} // namespace quillex::ui
