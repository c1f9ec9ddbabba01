#pragma once

// The context numbers by which the dialogs open a page of the help. The
// help window (ui/help_contexts.h) maps them to its pages; the set-up logic
// below the widgets opens them too, so they live here.
namespace quillex {

inline constexpr int kHelpContents = 0;
inline constexpr int kHelpAfterWelcome = 40; // after the first set-up, however the welcome wizard ended
inline constexpr int kHelpMailPrograms = 60; // automatic set-up of mail programs
inline constexpr int kHelpScriptUpload = 61; // the script upload wizard
inline constexpr int kHelpSettings = 95;     // the settings dialog

} // namespace quillex
