#pragma once

#include <QTableWidget>
#include <map>
#include <utility>

namespace quillex::ui {

enum class CellSortOrder { None, Ascending, Descending };

// What a check cell carries besides its text.
struct CellProperties {
    bool enabled = true;
    bool checked = false;
    int imageIndex = -1; // no image
    CellSortOrder sortOrder = CellSortOrder::None;
    int tag = 0;
    void* data = nullptr; // not owned
};

// A grid of text cells some of which are check boxes or radio buttons.
// Coordinates are (column, row) with row 0 the header row, shown as the
// table's column headers; data rows start at 1. A cell becomes a check cell
// once its checked or enabled state is read or set; only check cells of data
// rows get a glyph. In radio mode the check cells of a row form one group.
//
// A click changes a cell only on its glyph; Space changes the current cell.
// Tab leaves the grid, the arrow keys move between cells.
class CheckBoxGrid : public QTableWidget {
    Q_OBJECT
public:
    // rows counts the header row.
    CheckBoxGrid(int columns, int rows, QWidget* parent = nullptr);
    ~CheckBoxGrid() override;

    int gridRowCount() const { return rowCount() + 1; }

    void setCellText(int column, int row, const QString& text);
    QString cellText(int column, int row) const;

    // False outside the checked column when one is set.
    bool cellChecked(int column, int row);
    // Ignored outside the checked column when one is set. Check-box mode
    // changes only a differing state; radio mode unchecks the row's other
    // check cells when it checks one.
    void setCellChecked(int column, int row, bool state);
    // Negative coordinates read as disabled.
    bool cellEnabled(int column, int row);
    void setCellEnabled(int column, int row, bool enabled);
    bool isCheckCell(int column, int row) const;
    // Created on first use.
    CellProperties& cellProperties(int column, int row);

    // Check boxes and radio buttons exclude each other: switching one on
    // switches the other off.
    void setCheckBoxes(bool on);
    bool checkBoxes() const { return m_checkBoxes; }
    void setRadioButtons(bool on);
    bool radioButtons() const { return m_radioButtons; }
    // -1: check cells in every column; otherwise only in that column.
    void setCheckedCol(int column);
    int checkedCol() const { return m_checkedCol; }
    // A cell's text as its tool tip, where the column is too narrow for it.
    void setShowCellToolTips(bool on) { m_showCellToolTips = on; }
    bool showCellToolTips() const { return m_showCellToolTips; }

    // Row height in pixels at 96 dots per inch, scaled by the screen's.
    void setScaledRowHeight(int pixelsAt96Dpi);

    // Bulk changes: no repaint, no signal until endUpdate().
    void beginUpdate();
    void endUpdate();

    // Where a cell's glyph lies, in viewport coordinates.
    QRect glyphRect(int column, int row) const;
    QSize glyphSize() const;
    // Exactly one data row and nothing written in it: clicks and keys do nothing.
    bool isEmptyGrid() const;

signals:
    // A data cell was checked or unchecked through setCellChecked().
    void cellCheckedChanged(int column, int row, bool state);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    friend class CheckBoxGridDelegate;

    bool columnPasses(int column) const { return m_checkedCol < 0 || m_checkedCol == column; }
    bool hasGlyph(int column, int row) const;
    void toggleByUser(int column, int row);
    QTableWidgetItem* gridItem(int column, int row) const;
    QTableWidgetItem* ensureItem(int column, int row);
    // Mirrors the state into the item for screen readers and repaints it.
    void refreshCell(int column, int row);
    void refreshRow(int row);
    QString accessibleName(int column, int row) const;

    std::map<std::pair<int, int>, CellProperties> m_properties; // (column, row)
    bool m_checkBoxes = true;
    bool m_radioButtons = false;
    int m_checkedCol = 0;
    bool m_showCellToolTips = false;
    int m_updateDepth = 0;
};

} // namespace quillex::ui
