#pragma once

// The road from the process start to the main window, without Qt: the one
// switch of the command line and what a second start does.

#include "platform/message_box.h"

#include <string>
#include <vector>

namespace quillex::ui {

inline constexpr const char* kDeinstallSwitch = "/DEINSTALL";
inline constexpr const char* kAlreadyRunningText = "Quillex läuft bereits, nutzen Sie die laufende Instanz";

// True when an argument after the program's name is exactly "/DEINSTALL".
bool hasDeinstallSwitch(const std::vector<std::string>& argv);

// A second start: the message first, then the running instance is asked to
// come to the front. False when it could not be reached (it may still be
// starting); the second process ends either way.
bool announceSecondStart(MessagePresenter& presenter, const std::string& socketPath);

} // namespace quillex::ui
