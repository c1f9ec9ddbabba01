/*
 * Sets up a grid of radio buttons in which each row is an e-mail program and the user picks
 * install, uninstall or nothing for it. The constructor fills the header and program names, sizes
 * the columns for screen density and text, and starts every row on Nothing. choices reads the
 * checked column back for each row, and sizeHint reports the full size of all columns and rows so
 * the grid shows without scroll bars.
 */
#include "ui/account_grid.h"

#include <QHeaderView>
#include <array>

namespace quillex::ui {
namespace {

constexpr std::array<int, 4> kColumnWidths = {160, 71, 84, 50}; // at 96 dots per inch
constexpr int kRowHeight = 18;

} // namespace

// One header row plus one row per program.
AccountGrid::AccountGrid(QWidget* parent) : CheckBoxGrid(4, kProgramRows + 1, parent)
{
    setObjectName(QStringLiteral("POP3ServerInst"));
    setRadioButtons(true);
    setCheckedCol(-1);
    setShowCellToolTips(true);
    const QStringList header = {QStringLiteral("E-Mail-Programm"), QStringLiteral("Installieren"),
                                QStringLiteral("Deinstallieren"), QStringLiteral("Nichts")};
    const QStringList programs = {
        QStringLiteral("Microsoft Outlook Express"), QStringLiteral("Microsoft Outlook"),
        QStringLiteral("Mozilla/Netscape/Thunderbird"), QStringLiteral("Windows Mail (Windows Vista)"),
        QStringLiteral("Windows Live Mail")};
    for (int column = 0; column < columnCount(); ++column)
        setCellText(column, 0, header[column]);
    for (int row = 1; row <= kProgramRows; ++row)
        setCellText(ProgramColumn, row, programs[row - 1]);

    // Columns as wide as at 96 dots per inch, scaled like the rows, and wide
    // enough for their texts in the fonts of this desktop.
    const int dpi = logicalDpiX();
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    const QFontMetrics headerMetrics(horizontalHeader()->font()), cellMetrics(font());
    for (int column = 0; column < columnCount(); ++column) {
        int textWidth = headerMetrics.horizontalAdvance(header[column]) + 16;
        if (column == ProgramColumn)
            for (const QString& program : programs)
                textWidth =
                    std::max(textWidth, cellMetrics.horizontalAdvance(program + QStringLiteral("  ")) +
                                            glyphSize().width() + 2);
        // The 96-dpi width is scaled to this screen, so 160 at 144 dpi gives 240, and widened
        // further when the measured text needs more.
        setColumnWidth(column, std::max(kColumnWidths[column] * dpi / 96, textWidth));
    }
    setScaledRowHeight(kRowHeight);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    resetChoices();
    // The keyboard starts on the first program's "Nichts"; nothing is highlighted before it is used.
    selectionModel()->setCurrentIndex(model()->index(0, NothingColumn), QItemSelectionModel::NoUpdate);
}

void AccountGrid::resetChoices()
{
    beginUpdate();
    for (int row = 1; row < gridRowCount(); ++row)
        for (int column = 1; column < columnCount(); ++column)
            setCellChecked(column, row, column == columnCount() - 1);
    endUpdate();
}

MailProgramChoices AccountGrid::choices()
{
    auto choice = [this](int row) {
        // Install wins if it is checked, then Deinstall; with neither, the row counts as Nothing.
        if (cellChecked(InstallColumn, row))
            return MailProgramChoice::Install;
        if (cellChecked(DeinstallColumn, row))
            return MailProgramChoice::Deinstall;
        return MailProgramChoice::Nothing;
    };
    MailProgramChoices choices;
    // Rows 1 to 5 follow the order of the program names set in the constructor.
    choices.outlookExpress = choice(1);
    choices.outlook = choice(2);
    choices.mozilla = choice(3);
    choices.windowsMail = choice(4);
    choices.windowsLiveMail = choice(5);
    return choices;
}

QSize AccountGrid::sizeHint() const
{
    // The frame on both sides plus every column width, and the header plus every row height, give
    // a size at which no scroll bar is needed.
    int width = 2 * frameWidth();
    for (int column = 0; column < columnCount(); ++column)
        width += columnWidth(column);
    int height = 2 * frameWidth() + horizontalHeader()->sizeHint().height();
    for (int row = 0; row < rowCount(); ++row)
        height += rowHeight(row);
    return {width, height};
}

} // namespace quillex::ui
