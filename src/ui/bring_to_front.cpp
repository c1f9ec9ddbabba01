/*
 * Restores a minimised window, then shows, raises and activates it.
 */
#include "ui/bring_to_front.h"

namespace quillex::ui {

void bringFormToFront(QWidget& window)
{
    if (window.isMinimized())
        window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    window.activateWindow();
}

} // namespace quillex::ui
