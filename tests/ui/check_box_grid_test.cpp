/*
 * Tests drive the check-box grid, and the account grid built on it, through real clicks and key
 * presses. They then read back which cell in each row is checked and how many cellCheckedChanged
 * signals fired. A table of named cases feeds one parameterized test: each case gets a freshly
 * shown grid, acts on it, and compares the checked column per row and the signal count. Further
 * tests pin the account grid's fixed layout, its choices, keyboard reach and accessible names.
 * Others cover the base grid's checked-column limit, check-box mode, bulk updates, the empty grid,
 * enabled state and tool tips. Cells are addressed as (column, row) with row 0 the header, while
 * the model index the helpers use is row - 1.
 */
#include "dialog_input.h"
#include "grid_input.h"
#include "ui/account_grid.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleTableInterface>
#include <QApplication>
#include <QCursor>
#include <QHeaderView>
#include <QSignalSpy>
#include <QToolTip>
#include <array>
#include <functional>

namespace quillex {
namespace {

using ui::AccountGrid;
using ui::CheckBoxGrid;

// The checked column of each program row, 1 to 3.
std::array<int, 5> checkedColumns(AccountGrid& grid)
{
    // Value-initialised, so a row with no checked cell reports 0; no expected array uses 0, so
    // such a row fails the comparison visibly.
    std::array<int, 5> columns{};
    // Only rows 1 to 5 hold programs; row 0 is the header and is never read here.
    for (int row = 1; row <= 5; ++row) {
        int found = 0;
        for (int column = 1; column <= 3; ++column)
            if (grid.cellChecked(column, row)) {
                // A row is one radio group, so a second hit is a failure; if it happens, the later
                // column is the one kept.
                EXPECT_EQ(found, 0) << "row " << row << " has two checked cells";
                found = column;
            }
        // Row r is stored at index r - 1, so {3, 1, 3, 3, 3} means row 2 is checked in column 1
        // and every other row in column 3.
        columns[row - 1] = found;
    }
    return columns;
}

// Clicks and key presses need a window on screen, so the grid is shown and its exposure awaited
// before any case acts; ownership stays with the caller.
std::unique_ptr<AccountGrid> shownAccountGrid()
{
    auto grid = std::make_unique<AccountGrid>();
    grid->show();
    // EXPECT rather than ASSERT, because gtest's fatal assertions only compile in functions
    // returning void; a failed exposure still fails the test.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(grid.get()));
    return grid;
}

// One row of the case table: a readable name, what the user does, and what the grid must show
// afterwards.
struct GridCase {
    const char* name;
    std::function<void(AccountGrid&)> act;
    std::array<int, 5> expected; // checked column per program row
    int changes;                 // cellCheckedChanged signals
};

// A fresh grid has every row in column 3, so each case is written as its change from that. For
// example, a glyph click on column 1 of row 2 gives {3, 1, 3, 3, 3} and is counted as one change,
// though two cells flip.
const GridCase kGridCases[] = {
    {"OpensOnNothing", [](AccountGrid&) {}, {3, 3, 3, 3, 3}, 0},
    {"GlyphClickChecksAndUnchecksTheRowsOthers",
     [](AccountGrid& g) { test::clickGlyph(g, 1, 2); },
     {3, 1, 3, 3, 3},
     1},
    {"ClickBesideTheGlyphChangesNothing",
     [](AccountGrid& g) { test::clickBesideGlyph(g, 1, 2); },
     {3, 3, 3, 3, 3},
     0},
    {"SpaceChecksTheCurrentCell", [](AccountGrid& g) { test::pressSpaceOn(g, 2, 4); }, {3, 3, 3, 2, 3}, 1},
    {"SpaceOnACheckedCellChangesNothing",
     [](AccountGrid& g) { test::pressSpaceOn(g, 3, 1); },
     {3, 3, 3, 3, 3},
     0},
    {"ClickOnACheckedGlyphChangesNothing",
     [](AccountGrid& g) { test::clickGlyph(g, 3, 5); },
     {3, 3, 3, 3, 3},
     0},
    {"RowsAreIndependentGroups",
     [](AccountGrid& g) {
         // Row 3 is clicked twice; the later click (column 1) wins, and row 1 goes to column 2,
         // for three changes in all.
         test::clickGlyph(g, 2, 3);
         test::clickGlyph(g, 1, 3);
         test::clickGlyph(g, 2, 1);
     },
     {2, 3, 1, 3, 3},
     3},
    {"ADisabledCellTakesNoClickAndNoSpace",
     [](AccountGrid& g) {
         // Disabled before any input, so neither the click nor the space reaches the cell.
         g.setCellEnabled(1, 5, false);
         test::clickGlyph(g, 1, 5);
         test::pressSpaceOn(g, 1, 5);
     },
     {3, 3, 3, 3, 3},
     0},
    {"ProgramNamesAreNoCheckCells", [](AccountGrid& g) { test::pressSpaceOn(g, 0, 2); }, {3, 3, 3, 3, 3}, 0},
    {"ShowingAgainResetsToNothing",
     [](AccountGrid& g) {
         // Two clicks count two changes; hiding and resetting then brings every row back to column
         // 3 without adding to the count.
         test::clickGlyph(g, 1, 1);
         test::clickGlyph(g, 2, 2);
         g.hide();
         g.resetChoices();
         g.show();
     },
     {3, 3, 3, 3, 3},
     2},
};

// Empty fixture; it only carries the GridCase parameter into TEST_P.
class AccountGridCases : public ::testing::TestWithParam<GridCase> {};

TEST_P(AccountGridCases, ChoiceAfterUserInput)
{
    const GridCase& c = GetParam();
    auto grid = shownAccountGrid();
    // The spy is attached after the grid is built and shown, so only the changes made by the
    // case's action are counted.
    QSignalSpy changes(grid.get(), &CheckBoxGrid::cellCheckedChanged);
    c.act(*grid);
    // std::array compares element by element, so one wrong row fails the whole case.
    EXPECT_EQ(checkedColumns(*grid), c.expected);
    EXPECT_EQ(changes.count(), c.changes);
}

// Uses each case's name as its test name; all names are plain identifiers, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Cases, AccountGridCases, ::testing::ValuesIn(kGridCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AccountGrid, LayoutAsBothDialogsPlaceIt)
{
    AccountGrid grid;
    EXPECT_EQ(grid.objectName(), "POP3ServerInst");
    EXPECT_EQ(grid.columnCount(), 4);
    // Six grid rows: the header plus five programs, across four columns (name, Installieren,
    // Deinstallieren, Nichts).
    EXPECT_EQ(grid.gridRowCount(), 6);
    const QStringList header = {"E-Mail-Programm", "Installieren", "Deinstallieren", "Nichts"};
    const QStringList programs = {"Microsoft Outlook Express", "Microsoft Outlook",
                                  "Mozilla/Netscape/Thunderbird", "Windows Mail (Windows Vista)",
                                  "Windows Live Mail"};
    for (int column = 0; column < 4; ++column)
        EXPECT_EQ(grid.cellText(column, 0), header[column]);
    for (int row = 1; row <= 5; ++row) {
        EXPECT_EQ(grid.cellText(0, row), programs[row - 1]);
        for (int column = 1; column <= 3; ++column) {
            EXPECT_TRUE(grid.isCheckCell(column, row));
            EXPECT_TRUE(grid.cellText(column, row).isEmpty());
        }
    }
    EXPECT_TRUE(grid.radioButtons());
    EXPECT_FALSE(grid.checkBoxes());
    // -1 lifts any limit to one column (see CheckedColumnLimitsCheckCellsToIt), so all three
    // choice columns accept checks.
    EXPECT_EQ(grid.checkedCol(), -1);
    EXPECT_TRUE(grid.showCellToolTips());
    EXPECT_EQ(grid.editTriggers(), QAbstractItemView::NoEditTriggers);
    // The row height scales with the DPI from 18 pixels at 96: at 144 dots per inch it must be 27.
    EXPECT_EQ(grid.rowHeight(0), 18 * grid.logicalDpiY() / 96);
    // Every column at least as wide as at 96 dots per inch, and the names fit.
    const int widths[] = {160, 71, 84, 50};
    for (int column = 0; column < 4; ++column)
        EXPECT_GE(grid.columnWidth(column), widths[column] * grid.logicalDpiX() / 96);
    for (const QString& program : programs)
        EXPECT_GE(grid.columnWidth(0), grid.fontMetrics().horizontalAdvance(program));
    // Nothing hidden behind scroll bars.
    EXPECT_GE(grid.sizeHint().height(), grid.horizontalHeader()->height() + 5 * grid.rowHeight(0));
}

TEST(AccountGrid, ChoicesFollowTheGridRows)
{
    auto grid = shownAccountGrid();
    test::clickGlyph(*grid, 1, 1);
    test::clickGlyph(*grid, 2, 2);
    test::clickGlyph(*grid, 1, 3);
    // Column 1 maps to Install, 2 to Deinstall and 3 to Nothing, and grid rows map to the struct's
    // fields in order; the two untouched rows stay at Nothing.
    const MailProgramChoices choices = grid->choices();
    EXPECT_EQ(choices.outlookExpress, MailProgramChoice::Install);
    EXPECT_EQ(choices.outlook, MailProgramChoice::Deinstall);
    EXPECT_EQ(choices.mozilla, MailProgramChoice::Install);
    EXPECT_EQ(choices.windowsMail, MailProgramChoice::Nothing);
    EXPECT_EQ(choices.windowsLiveMail, MailProgramChoice::Nothing);
}

TEST(AccountGrid, KeyboardAloneReachesEveryChoice)
{
    auto grid = shownAccountGrid();
    grid->setFocus();
    // setCurrentCell takes (model row, column), so (0, 0) is the first program's name cell. Right,
    // Down and Right then land on row 2, column 2, and Space checks it.
    grid->setCurrentCell(0, 0);
    QTest::keyClick(grid.get(), Qt::Key_Right); // row 1, "Installieren"
    QTest::keyClick(grid.get(), Qt::Key_Down);  // row 2
    QTest::keyClick(grid.get(), Qt::Key_Right); // "Deinstallieren"
    QTest::keyClick(grid.get(), Qt::Key_Space);
    EXPECT_EQ(checkedColumns(*grid), (std::array<int, 5>{3, 2, 3, 3, 3}));
}

// What a screen reader hears per cell, and the checked state it reads.
TEST(AccountGrid, CellsHaveAccessibleNamesAndStates)
{
    auto grid = shownAccountGrid();
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(grid.get());
    ASSERT_NE(iface, nullptr);
    QAccessibleTableInterface* table = iface->tableInterface();
    ASSERT_NE(table, nullptr);
    // The accessible table leaves the header out and takes (row, column), so grid row r is
    // accessible row r - 1.
    auto cell = [&](int column, int row) { return table->cellAt(row - 1, column); };

    EXPECT_EQ(cell(0, 3)->text(QAccessible::Name), "Mozilla/Netscape/Thunderbird");
    // A name is made of the program, the column header and the checked state.
    EXPECT_EQ(cell(1, 2)->text(QAccessible::Name), "Microsoft Outlook: Installieren, nicht ausgewählt");
    EXPECT_EQ(cell(3, 2)->text(QAccessible::Name), "Microsoft Outlook: Nichts, ausgewählt");
    EXPECT_TRUE(cell(3, 2)->state().checked);
    EXPECT_TRUE(cell(1, 2)->state().checkable);

    // One click flips both the new and the old cell of the row, in the name as well as in the
    // checked state.
    test::clickGlyph(*grid, 1, 2);
    EXPECT_EQ(cell(1, 2)->text(QAccessible::Name), "Microsoft Outlook: Installieren, ausgewählt");
    EXPECT_TRUE(cell(1, 2)->state().checked);
    EXPECT_EQ(cell(3, 2)->text(QAccessible::Name), "Microsoft Outlook: Nichts, nicht ausgewählt");
    EXPECT_FALSE(cell(3, 2)->state().checked);

    // A disabled cell adds "nicht verfügbar" after its state.
    grid->setCellEnabled(2, 4, false);
    EXPECT_EQ(cell(2, 4)->text(QAccessible::Name),
              "Windows Mail (Windows Vista): Deinstallieren, nicht ausgewählt, nicht verfügbar");
}

// Header cells never get a glyph, even in the radio columns and checked.
TEST(CheckBoxGrid, HeaderCellsShowNoGlyph)
{
    auto grid = shownAccountGrid();
    // Reference image taken before any header change, for a pixel-for-pixel comparison.
    const QImage before = grid->grab().toImage();
    // Checks set on header cells, which must leave the rendering unchanged.
    grid->setCellChecked(1, 0, true);
    grid->setCellChecked(2, 0, true);
    QApplication::processEvents();
    EXPECT_EQ(grid->grab().toImage(), before);
    // A null glyph rect means clickGlyph has no target in the header.
    EXPECT_TRUE(grid->glyphRect(1, 0).isNull());
    // A data cell that is checked does look different.
    test::clickGlyph(*grid, 1, 1);
    QApplication::processEvents();
    EXPECT_NE(grid->grab().toImage(), before);
}

TEST(CheckBoxGrid, CheckedColumnLimitsCheckCellsToIt)
{
    CheckBoxGrid grid(3, 3);
    grid.setRadioButtons(true);
    // Limits check cells to column 2, so checks set elsewhere are refused.
    grid.setCheckedCol(2);
    QSignalSpy changes(&grid, &CheckBoxGrid::cellCheckedChanged);
    // Refused silently: the cell stays unchecked and no signal fires.
    grid.setCellChecked(1, 1, true);
    EXPECT_FALSE(grid.cellChecked(1, 1));
    EXPECT_EQ(changes.count(), 0);
    grid.setCellChecked(2, 1, true);
    EXPECT_TRUE(grid.cellChecked(2, 1));
    EXPECT_EQ(changes.count(), 1);
    // The signal carries column, row and the new state.
    EXPECT_EQ(changes.at(0), (QList<QVariant>{2, 1, true}));

    // -1 removes the limit; in radio mode, checking column 1 now unchecks column 2 of the same
    // row.
    grid.setCheckedCol(-1);
    grid.setCellChecked(1, 1, true);
    EXPECT_TRUE(grid.cellChecked(1, 1));
    EXPECT_FALSE(grid.cellChecked(2, 1)) << "radio mode unchecks the row's other cells";
}

TEST(CheckBoxGrid, CheckBoxModeTogglesAndReportsOnlyChanges)
{
    CheckBoxGrid grid(2, 3);
    grid.setCheckedCol(1);
    grid.setCellText(0, 1, "Eins");
    grid.setCellText(0, 2, "Zwei");
    // Without setRadioButtons, the grid starts in check-box mode.
    EXPECT_TRUE(grid.checkBoxes());
    // Set before the spy exists, so this setup is not counted.
    grid.setCellChecked(1, 1, false);
    grid.setCellChecked(1, 2, true);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    QSignalSpy changes(&grid, &CheckBoxGrid::cellCheckedChanged);
    // Setting a cell to the state it already has emits nothing.
    grid.setCellChecked(1, 2, true); // unchanged: no signal
    EXPECT_EQ(changes.count(), 0);
    // In check-box mode input toggles: the click checks row 1 and space unchecks the already
    // checked row 2, unlike radio mode, where space on a checked cell does nothing.
    test::clickGlyph(grid, 1, 1);
    test::pressSpaceOn(grid, 1, 2);
    EXPECT_TRUE(grid.cellChecked(1, 1));
    EXPECT_FALSE(grid.cellChecked(1, 2));
    EXPECT_EQ(changes.count(), 2);
    // The two modes exclude each other: turning either one on turns the other off.
    grid.setRadioButtons(true);
    EXPECT_FALSE(grid.checkBoxes());
    grid.setCheckBoxes(true);
    EXPECT_FALSE(grid.radioButtons());
}

TEST(CheckBoxGrid, BulkChangesAreReportedNeverAndShownOnce)
{
    CheckBoxGrid grid(3, 3);
    grid.setCheckedCol(-1);
    QSignalSpy changes(&grid, &CheckBoxGrid::cellCheckedChanged);
    // Changes between beginUpdate and endUpdate emit no cellCheckedChanged, even after endUpdate.
    grid.beginUpdate();
    grid.setCellChecked(1, 1, true);
    grid.setCellChecked(2, 2, true);
    grid.endUpdate();
    EXPECT_EQ(changes.count(), 0);
    EXPECT_TRUE(grid.cellChecked(1, 1));
    // Model index (1, 2) is grid row 2, column 2; the model's check state reflects the bulk
    // change.
    EXPECT_EQ(grid.model()->index(1, 2).data(Qt::CheckStateRole).toInt(), Qt::Checked);
}

// One data row with nothing written in it counts as an empty grid: clicks
// and keys do nothing. With a text it is a grid like any other.
TEST(CheckBoxGrid, AnEmptyGridIgnoresClicksAndKeys)
{
    // The same grid is run twice, once without and once with text in its only data row.
    for (const bool withText : {false, true}) {
        CheckBoxGrid grid(2, 2);
        grid.setRadioButtons(true);
        grid.setCheckedCol(-1);
        grid.setColumnWidth(1, 60);
        grid.setCellChecked(1, 1, false);
        // Setting a state on column 0 makes the name cell a check cell too, so space on it can
        // check it when the grid has text.
        grid.setCellChecked(0, 1, false);
        if (withText)
            grid.setCellText(0, 1, "Zeile");
        grid.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
        // With no text, the single data row counts as empty and the grid ignores input; a text
        // makes it an ordinary grid.
        EXPECT_EQ(grid.isEmptyGrid(), !withText);
        test::clickGlyph(grid, 1, 1);
        EXPECT_EQ(grid.cellChecked(1, 1), withText);
        test::pressSpaceOn(grid, 0, 1);
        EXPECT_EQ(grid.cellChecked(0, 1), withText);
    }
}

TEST(CheckBoxGrid, EnabledStateOfCells)
{
    CheckBoxGrid grid(2, 3);
    // Coordinates outside the grid read as disabled.
    EXPECT_FALSE(grid.cellEnabled(-1, 1));
    EXPECT_FALSE(grid.cellEnabled(1, -1));
    // A plain cell is not a check cell until its enabled state is read; that read has the side
    // effect of making it one.
    EXPECT_FALSE(grid.isCheckCell(1, 1));
    EXPECT_TRUE(grid.cellEnabled(1, 1));
    EXPECT_TRUE(grid.isCheckCell(1, 1)) << "reading the state makes a check cell";
    grid.setCellEnabled(1, 1, false);
    EXPECT_FALSE(grid.cellEnabled(1, 1));
    // Disabling leaves the cell's other properties at their defaults.
    const ui::CellProperties& props = grid.cellProperties(1, 1);
    EXPECT_FALSE(props.checked);
    EXPECT_EQ(props.imageIndex, -1);
    EXPECT_EQ(props.tag, 0);
    EXPECT_EQ(props.sortOrder, ui::CellSortOrder::None);
}

// The text of a cell shows as its tool tip, 6 pixels below the cell, only
// where the column is too narrow for it.
TEST(CheckBoxGrid, ToolTipOnlyWhereTheTextDoesNotFit)
{
    CheckBoxGrid grid(2, 3);
    grid.setShowCellToolTips(true);
    grid.setCellText(0, 1, "Ein sehr langer Name eines E-Mail-Programms");
    grid.setCellText(0, 2, "Kurz");
    grid.setCellText(1, 1, "Ein anderer langer Text");
    // A width of 120 is too narrow for the long name but wide enough for "Kurz"; 40 is too narrow
    // for the second long text.
    grid.setColumnWidth(0, 120);
    grid.setColumnWidth(1, 40);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));

    // Shows the tool tip for one cell and returns its text, or an empty string when none shows.
    auto toolTipAt = [&](int column, int row) {
        // Hides any earlier tip and waits up to 5 seconds, so a leftover tip cannot answer for
        // this cell.
        QToolTip::hideText();
        EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 5000));
        const QRect cell = test::cellRect(grid, column, row);
        QCursor::setPos(grid.viewport()->mapToGlobal(cell.center()));
        // Sends the ToolTip help event directly at the cell centre instead of waiting for a hover.
        QHelpEvent help(QEvent::ToolTip, cell.center(), grid.viewport()->mapToGlobal(cell.center()));
        QApplication::sendEvent(grid.viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    EXPECT_EQ(toolTipAt(0, 1), "Ein sehr langer Name eines E-Mail-Programms");
    EXPECT_EQ(toolTipAt(0, 2), "");
    EXPECT_EQ(toolTipAt(1, 1), "Ein anderer langer Text");
    grid.setShowCellToolTips(false);
    // With cell tool tips switched off, even text that does not fit gets none.
    EXPECT_EQ(toolTipAt(0, 1), "");
    // Leaves no tip open for the tests that follow.
    QToolTip::hideText();
}

} // namespace
} // namespace quillex
