#pragma once

#include "mailclients/mail_program.h"
#include "platform/message_box.h"
#include "platform/registry_hive.h"

#include <filesystem>

namespace quillex {

// What every store operation works with: the user's settings store (where the
// Windows mail programs keep their accounts and the program its own notes),
// the presenter for the notices, and the running-program check.
struct MailClientContext {
    RegistryHive& hive;
    MessagePresenter& presenter;
    RunningCheck isRunning = isMailProgramRunning;
};

} // namespace quillex
