/*
 * Keeps each cell's check state in m_properties under grid coordinates, where row 0 is the
 * horizontal header items and grid row r is table row r - 1. The delegate draws the glyph itself
 * from that map, and mouse release and Space toggle it through toggleByUser and setCellChecked.
 * refreshCell copies the state into the item's flags, CheckStateRole and AccessibleTextRole so
 * screen readers see it. Between beginUpdate and endUpdate, refreshes, glyph painting and signals
 * are held back, and the outermost endUpdate refreshes every data row.
 */
#include "ui/check_box_grid.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolTip>

namespace quillex::ui {

// Paints the cell as any table does and the glyph on top; leaves every click
// and key to the grid, which knows where the glyph is.
class CheckBoxGridDelegate final : public QStyledItemDelegate {
public:
    // Parented to the grid, so the grid deletes it; m_grid is only read to find glyphs and state.
    explicit CheckBoxGridDelegate(CheckBoxGrid& grid) : QStyledItemDelegate(&grid), m_grid(grid) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Table rows are shifted by one to grid rows, because grid row 0 is the header.
        const int column = index.column(), row = index.row() + 1;
        QStyleOptionViewItem cell = option;
        // Text moves right past the glyph plus 4 px: with a 13 px glyph and the cell's left at
        // 100, the text starts at 117. A glyph cell with no text keeps its full rect.
        if (m_grid.hasGlyph(column, row) && !index.data(Qt::DisplayRole).toString().isEmpty())
            cell.rect.setLeft(cell.rect.left() + m_grid.glyphSize().width() + 4);
        QStyledItemDelegate::paint(painter, cell, index);
        // During a bulk update only the plain cell is painted, so stale state is not drawn.
        if (m_grid.m_updateDepth > 0 || !m_grid.hasGlyph(column, row))
            return;

        // at() finds the entry, because hasGlyph passed only if isCheckCell found the key.
        const CellProperties& props = m_grid.m_properties.at({column, row});
        QStyleOptionButton glyph;
        glyph.rect = m_grid.glyphRect(column, row);
        glyph.state = props.checked ? QStyle::State_On : QStyle::State_Off;
        // The glyph looks enabled only when both the cell and the whole grid are enabled.
        if (props.enabled && m_grid.isEnabled())
            glyph.state |= QStyle::State_Enabled;
        if (option.state & QStyle::State_HasFocus)
            glyph.state |= QStyle::State_HasFocus;
        glyph.palette = option.palette;
        QStyle* style = m_grid.style();
        style->drawPrimitive(m_grid.radioButtons() ? QStyle::PE_IndicatorRadioButton
                                                   : QStyle::PE_IndicatorCheckBox,
                             &glyph, painter, &m_grid);
    }

    // Returning false keeps the delegate from toggling anything; the glyph hit test lives in
    // mouseReleaseEvent and keyPressEvent.
    bool editorEvent(QEvent*, QAbstractItemModel*, const QStyleOptionViewItem&, const QModelIndex&) override
    {
        return false;
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // The check state is there for screen readers; the grid draws its own glyph.
        option->features &= ~QStyleOptionViewItem::HasCheckIndicator;
    }

private:
    CheckBoxGrid& m_grid;
};

// rows counts the header, so the table gets rows - 1 data rows, clamped at 0: rows 5 gives 4 table
// rows and gridRowCount 5. A header item is made for each column so that gridItem(column, 0) is
// never null in range.
CheckBoxGrid::CheckBoxGrid(int columns, int rows, QWidget* parent)
    : QTableWidget(std::max(rows - 1, 0), columns, parent)
{
    setItemDelegate(new CheckBoxGridDelegate(*this));
    // No editing, and with tab navigation off Tab leaves the grid while the arrow keys still move
    // between cells.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setTabKeyNavigation(false);
    verticalHeader()->hide();
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setWordWrap(false);
    for (int column = 0; column < columns; ++column)
        setHorizontalHeaderItem(column, new QTableWidgetItem);
}

CheckBoxGrid::~CheckBoxGrid() = default;

QTableWidgetItem* CheckBoxGrid::gridItem(int column, int row) const
{
    // Out of range gives null; row 0 maps to the column's header item.
    if (column < 0 || column >= columnCount() || row < 0 || row >= gridRowCount())
        return nullptr;
    return row == 0 ? horizontalHeaderItem(column) : QTableWidget::item(row - 1, column);
}

QTableWidgetItem* CheckBoxGrid::ensureItem(int column, int row)
{
    QTableWidgetItem* cell = gridItem(column, row);
    // Only data rows get new items; header items already exist from the constructor. New items are
    // enabled and selectable, but not editable or checkable.
    if (cell || column < 0 || column >= columnCount() || row < 1 || row >= gridRowCount())
        return cell;
    cell = new QTableWidgetItem;
    cell->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    setItem(row - 1, column, cell);
    return cell;
}

void CheckBoxGrid::setCellText(int column, int row, const QString& text)
{
    if (QTableWidgetItem* cell = ensureItem(column, row)) {
        cell->setText(text);
        // For row 0 this sets the header text, and refreshCell then does nothing.
        refreshCell(column, row);
    }
}

QString CheckBoxGrid::cellText(int column, int row) const
{
    const QTableWidgetItem* cell = gridItem(column, row);
    return cell ? cell->text() : QString();
}

CellProperties& CheckBoxGrid::cellProperties(int column, int row)
{
    // operator[] inserts default properties (enabled, unchecked), so any call turns the cell into
    // a check cell, even at coordinates outside the grid.
    return m_properties[{column, row}];
}

bool CheckBoxGrid::isCheckCell(int column, int row) const
{
    return m_properties.count({column, row}) != 0;
}

bool CheckBoxGrid::hasGlyph(int column, int row) const
{
    return row >= 1 && isCheckCell(column, row) && columnPasses(column);
}

// Outside the checked column this returns false and creates no entry; otherwise reading creates
// the entry, and refreshCell mirrors the new check cell into its item.
bool CheckBoxGrid::cellChecked(int column, int row)
{
    if (!columnPasses(column))
        return false;
    const bool checked = cellProperties(column, row).checked;
    refreshCell(column, row);
    return checked;
}

void CheckBoxGrid::setCellChecked(int column, int row, bool state)
{
    if (!columnPasses(column))
        return;
    CellProperties& props = cellProperties(column, row);
    // Only check-box mode short-cuts an unchanged state. In radio mode, or with both modes off,
    // setting the same state again still unchecks siblings and emits the signal.
    if (m_checkBoxes && props.checked == state) {
        refreshCell(column, row);
        return;
    }
    props.checked = state;
    // Clears every other existing entry of the same row, including entries outside the checked
    // column.
    if (m_radioButtons && state) {
        for (auto& [cell, other] : m_properties)
            if (cell.second == row && cell.first != column)
                other.checked = false;
    }
    // Within a bulk update nothing is refreshed and no signal is emitted, and endUpdate emits none
    // for these changes later.
    if (m_updateDepth > 0)
        return;
    // The whole row is refreshed because radio mode may have changed sibling cells.
    refreshRow(row);
    if (row >= 1)
        emit cellCheckedChanged(column, row, state);
}

// Negative coordinates read as false without creating an entry; any other call creates one.
bool CheckBoxGrid::cellEnabled(int column, int row)
{
    if (column < 0 || row < 0)
        return false;
    const bool enabled = cellProperties(column, row).enabled;
    refreshCell(column, row);
    return enabled;
}

void CheckBoxGrid::setCellEnabled(int column, int row, bool enabled)
{
    if (column < 0 || row < 0)
        return;
    cellProperties(column, row).enabled = enabled;
    refreshCell(column, row);
}

void CheckBoxGrid::setCheckBoxes(bool on)
{
    // Switching check boxes off leaves radio buttons as they are, so both modes can be off.
    m_checkBoxes = on;
    if (on)
        m_radioButtons = false;
    viewport()->update();
}

void CheckBoxGrid::setRadioButtons(bool on)
{
    m_radioButtons = on;
    if (on)
        m_checkBoxes = false;
    viewport()->update();
}

void CheckBoxGrid::setCheckedCol(int column)
{
    // Only a repaint follows; item flags are refreshed only when each cell is next refreshed.
    m_checkedCol = column;
    viewport()->update();
}

void CheckBoxGrid::setScaledRowHeight(int pixelsAt96Dpi)
{
    // Integer scaling: 18 px at 120 dpi gives 18 * 120 / 96 = 22 (22.5 truncated).
    const int height = pixelsAt96Dpi * logicalDpiY() / 96;
    // With a minimum of 1, small row heights are not raised to the header's default minimum; Fixed
    // keeps users from resizing rows.
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(height);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
}

void CheckBoxGrid::beginUpdate()
{
    // Calls nest; only the matching outermost endUpdate refreshes.
    ++m_updateDepth;
}

void CheckBoxGrid::endUpdate()
{
    // An endUpdate without a matching beginUpdate is ignored, so the depth never goes negative.
    if (m_updateDepth == 0 || --m_updateDepth > 0)
        return;
    // refreshCell runs ensureItem, so this creates an item for every data cell.
    for (int row = 1; row < gridRowCount(); ++row)
        refreshRow(row);
    viewport()->update();
}

QSize CheckBoxGrid::glyphSize() const
{
    QStyle* s = style();
    // Radio buttons use the exclusive indicator's metrics, check boxes the plain indicator's.
    if (m_radioButtons)
        return {s->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, this),
                s->pixelMetric(QStyle::PM_ExclusiveIndicatorHeight, nullptr, this)};
    return {s->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this),
            s->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, this)};
}

QRect CheckBoxGrid::glyphRect(int column, int row) const
{
    if (row < 1)
        return {};
    const QRect cell = visualRect(model()->index(row - 1, column));
    const QSize size = glyphSize();
    // The glyph is 2 px from the cell's left and centred vertically: cell top 40, height 24, glyph
    // 13 puts its top at 40 + 5 = 45.
    QRect glyph(cell.left() + 2, cell.top() + (cell.height() - size.height()) / 2, size.width(),
                size.height());
    // A radio glyph without text is centred horizontally in the cell.
    if (m_radioButtons && cellText(column, row).isEmpty())
        glyph.moveLeft(cell.left() + (cell.width() - size.width()) / 2);
    return glyph;
}

bool CheckBoxGrid::isEmptyGrid() const
{
    if (gridRowCount() != 2)
        return false;
    for (int column = 0; column < columnCount(); ++column)
        if (!cellText(column, 1).isEmpty())
            return false;
    return true;
}

void CheckBoxGrid::toggleByUser(int column, int row)
{
    // In radio mode a click on a checked button does nothing, so a row is never left with none
    // checked by the user; check boxes flip.
    if (m_radioButtons) {
        if (!cellProperties(column, row).checked)
            setCellChecked(column, row, true);
    } else {
        setCellChecked(column, row, !cellProperties(column, row).checked);
    }
}

void CheckBoxGrid::mouseReleaseEvent(QMouseEvent* event)
{
    // The base class runs first, so selection and the current cell follow every click, including
    // clicks that do not toggle.
    QTableWidget::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || isEmptyGrid())
        return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid())
        return;
    const int column = index.column(), row = index.row() + 1;
    if (!hasGlyph(column, row) || !m_properties.at({column, row}).enabled)
        return;
    // Only a click inside the glyph toggles; a click on the text just selects the cell.
    if (glyphRect(column, row).contains(event->position().toPoint()))
        toggleByUser(column, row);
}

void CheckBoxGrid::keyPressEvent(QKeyEvent* event)
{
    // Space with a modifier goes to the table's default handling.
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        const QModelIndex index = currentIndex();
        if (!isEmptyGrid() && index.isValid()) {
            const int column = index.column(), row = index.row() + 1;
            if (hasGlyph(column, row) && m_properties.at({column, row}).enabled)
                toggleByUser(column, row);
        }
        // Space is accepted even when nothing toggled, so the table never gets it.
        event->accept();
        return;
    }
    QTableWidget::keyPressEvent(event);
}

bool CheckBoxGrid::viewportEvent(QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return QTableWidget::viewportEvent(event);
    // Tool tip events arrive as QHelpEvent.
    auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = indexAt(help->pos());
    // Handled and hidden: returning true keeps the view from showing its own tip.
    if (!m_showCellToolTips || !index.isValid()) {
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    const int column = index.column(), row = index.row() + 1;
    const QString text = cellText(column, row);
    const QFontMetrics metrics(font());
    // Needed width is the text plus two spaces, and in column 0 also the glyph plus 2: text 80 px,
    // spaces 8 px, glyph 13 px gives 103, so a 100 px column shows the tip.
    int needed = metrics.horizontalAdvance(text + QStringLiteral("  "));
    if (column == 0)
        needed += glyphSize().width() + 2;
    if (text.isEmpty() || columnWidth(column) >= needed) {
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    const QRect cell = visualRect(index);
    // The tip sits 6 px below the cell's bottom left; passing the cell's rect hides it once the
    // mouse leaves that cell.
    QToolTip::showText(viewport()->mapToGlobal(QPoint(cell.left(), cell.bottom() + 6)), text, viewport(),
                       cell);
    return true;
}

QString CheckBoxGrid::accessibleName(int column, int row) const
{
    const QString text = cellText(column, row);
    // Cells without a glyph are named by their own text only.
    if (!hasGlyph(column, row))
        return text;
    // "Microsoft Outlook: Installieren, ausgewählt": the row's label, the
    // column's header, the state.
    QString name = cellText(0, row);
    const QString header = cellText(column, 0);
    if (column != 0 && !header.isEmpty())
        name += (name.isEmpty() ? QString() : QStringLiteral(": ")) + header;
    // Column 0's own text is already the row label, so it is not repeated: column 2 of row 3 with
    // label "A", header "B", no text and checked reads "A: B, ausgewählt".
    if (!text.isEmpty() && column != 0)
        name += QStringLiteral(" ") + text;
    const CellProperties& props = m_properties.at({column, row});
    name += props.checked ? QStringLiteral(", ausgewählt") : QStringLiteral(", nicht ausgewählt");
    if (!props.enabled)
        name += QStringLiteral(", nicht verfügbar");
    return name;
}

void CheckBoxGrid::refreshCell(int column, int row)
{
    // Nothing is mirrored during a bulk update or for the header row.
    if (m_updateDepth > 0 || row < 1)
        return;
    QTableWidgetItem* cell = ensureItem(column, row);
    if (!cell)
        return;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (hasGlyph(column, row)) {
        flags |= Qt::ItemIsUserCheckable;
        cell->setData(Qt::CheckStateRole,
                      m_properties.at({column, row}).checked ? Qt::Checked : Qt::Unchecked);
    }
    // Flags and the accessible text are written only when they differ, so unchanged cells cause no
    // item changes.
    if (cell->flags() != flags)
        cell->setFlags(flags);
    const QString name = accessibleName(column, row);
    if (cell->data(Qt::AccessibleTextRole).toString() != name)
        cell->setData(Qt::AccessibleTextRole, name);
}

void CheckBoxGrid::refreshRow(int row)
{
    // Runs refreshCell for each column of the row.
    for (int column = 0; column < columnCount(); ++column)
        refreshCell(column, row);
}

} // namespace quillex::ui
