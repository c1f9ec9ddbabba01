#pragma once

#include "mailclients/mail_program.h"
#include "platform/message_box.h"
#include "platform/registry_hive.h"

#include <chrono>
#include <filesystem>

namespace quillex {

// What every store operation works with: the user's settings store (where the
// Windows mail programs keep their accounts and the program its own notes),
// the presenter for the notices, and the running-program check.
struct MailClientContext {
    RegistryHive& hive;
    MessagePresenter& presenter;
    RunningCheck isRunning = isMailProgramRunning;
    // How long the look after the request to end a mail program waits for it
    // to go: a program closed while the notice was up may need a moment to
    // write its files and end. Zero where nobody answers the notice.
    std::chrono::milliseconds quitWait = std::chrono::seconds(5);
};

// How a store operation ended. A mail program that still runs after it was
// asked to end would write its own settings back when it quits, so its store
// is left exactly as it was.
enum class StoreOutcome { Done, ProgramStillRuns };

} // namespace quillex
