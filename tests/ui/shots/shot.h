#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quillex::test {

// One picture of the program for docs/screenshots/: the file name and a function
// that builds the window filled with sample data. The tool shows it, waits for
// the window manager and grabs the window with its frame.
struct Shot {
    std::string fileName; // "main_window.png"
    std::function<std::unique_ptr<QWidget>()> make;
};

// The main window, the tray menu, message boxes and prompts.
std::vector<Shot> coreShots();
// The status dialogs, help, about box and update messages.
std::vector<Shot> extraShots();
// Every page of the settings dialog and of the welcome wizard.
std::vector<Shot> settingsShots();

} // namespace quillex::test
