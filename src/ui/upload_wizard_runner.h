#pragma once

#include "settings/script_setup.h"

#include <QWidget>
#include <functional>
#include <optional>

namespace quillex::ui {

// Runs the script upload wizard modally over parent and returns what it
// reports when it ended with OK; nothing for Cancel. The dialogs that offer
// the wizard take one; without it their wizard button stays disabled.
using UploadWizardRunner =
    std::function<std::optional<UploadWizardResult>(QWidget* parent, const UploadWizardInput& input)>;

} // namespace quillex::ui
