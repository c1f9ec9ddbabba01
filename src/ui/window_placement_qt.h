#pragma once

#include "settings/window_placement.h"

class QWidget;

namespace quillex::ui {

// The window's normal geometry and whether it is maximised.
WindowPlacement placementOf(const QWidget& window);
// Puts a window that is not shown yet where the placement says: its normal
// geometry, when that still lies on one of the screens, and maximised when
// it was. A window placed off every screen keeps its own position.
void applyPlacement(QWidget& window, const WindowPlacement& placement);

} // namespace quillex::ui
