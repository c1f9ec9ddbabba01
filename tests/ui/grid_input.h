#pragma once

// Mouse and keyboard on a check-box grid, the way a user reaches its cells.

#include "ui/check_box_grid.h"

#include <QTest>

namespace quillex::test {

inline QRect cellRect(ui::CheckBoxGrid& grid, int column, int row)
{
    return grid.visualRect(grid.model()->index(row - 1, column));
}

inline void clickGlyph(ui::CheckBoxGrid& grid, int column, int row)
{
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.glyphRect(column, row).center());
}

// A click in the cell but away from its glyph.
inline void clickBesideGlyph(ui::CheckBoxGrid& grid, int column, int row)
{
    const QRect cell = cellRect(grid, column, row);
    const QRect glyph = grid.glyphRect(column, row);
    const QPoint point = glyph.left() - cell.left() > 3 ? QPoint(cell.left() + 1, cell.center().y())
                                                        : QPoint(cell.right() - 1, cell.center().y());
    Q_ASSERT(!glyph.contains(point));
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, point);
}

inline void pressSpaceOn(ui::CheckBoxGrid& grid, int column, int row)
{
    grid.setCurrentCell(row - 1, column);
    grid.setFocus();
    QTest::keyClick(&grid, Qt::Key_Space);
}

} // namespace quillex::test
