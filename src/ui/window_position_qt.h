#pragma once

#include "settings/window_position.h"

class QWidget;

namespace quillex::ui {

// The window's normal geometry and whether it is maximised.
WindowPosition positionOf(const QWidget& window);
// Puts a window that is not shown yet where the position says: its normal
// geometry, when that still lies on one of the screens, and maximised when
// it was. A window placed off every screen keeps its own position.
void applyPosition(QWidget& window, const WindowPosition& position);

} // namespace quillex::ui
