#pragma once

class QLabel;
class QWidget;

namespace quillex::ui {

// The help topic on redirecting mail programs, linked from the note above the
// account grid.
inline constexpr int kMailProgramsHelpContext = 60;

// The note above the account grid of the settings dialog and the welcome
// wizard ("AccountNote"): rich text whose link "Hilfe" the label reports
// through linkActivated, reachable by mouse and keyboard.
QLabel* makeAccountGridNote(QWidget* parent);

} // namespace quillex::ui
