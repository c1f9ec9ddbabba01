#pragma once

class QLabel;
class QWidget;

namespace quillex::ui {

// The note above the account grid of the settings dialog and the welcome
// wizard ("AccountNote"): rich text whose link "Hilfe" the label reports
// through linkActivated (it leads to kHelpMailPrograms), reachable by mouse and keyboard.
QLabel* makeAccountGridNote(QWidget* parent);

} // namespace quillex::ui
