/*
 * Ends the running desktop program for "quillexctl quit". It sends a quit request over the
 * instance socket in the user's private runtime folder. It then tries every 50 ms to take the
 * instance lock: success means the program has gone and gives 0, while passing the wait gives 1.
 */
#include "quit_command.h"

#include "platform/instance_channel.h"
#include "platform/instance_lock.h"
#include "platform/runtime_folder.h"

#include <ostream>
#include <thread>

namespace quillex {
namespace {

bool instanceEnded(const std::string& lockFile)
{
    // Taking the lock for a moment is the only way to see that it is free.
    const InstanceLock probe(lockFile);
    // Only Acquired counts as ended. Taken and Failed both count as still running, so a lock that
    // cannot be probed waits out the deadline.
    return probe.state() == InstanceLock::State::Acquired;
}

} // namespace

int runQuitCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   std::chrono::milliseconds wait)
{
    if (args.size() == 1 && (args[0] == "/?" || args[0] == "--help")) {
        out << "Aufruf: quillexctl quit\n"
               "Beendet das laufende Quillex dieser Sitzung wie \"Beenden\" im Programm und wartet, bis es "
               "beendet ist.\n";
        return 0;
    }
    if (!args.empty()) {
        err << "Aufruf: quillexctl quit\n";
        return 2;
    }
    std::string error;
    const std::string folder = privateRuntimeFolder(error);
    if (folder.empty()) {
        err << "FEHLER: " << error << "\n";
        return 1;
    }
    // Only Delivered goes on to wait. No instance and a failed send both give 1 at once, without
    // polling.
    switch (sendInstanceRequest(instanceSocketFile(folder), InstanceRequest::Quit, error)) {
    case SendResult::Delivered:
        break;
    case SendResult::NoInstance:
        err << "Quillex läuft nicht.\n";
        return 1;
    case SendResult::Failed:
        err << "FEHLER: " << error << "\n";
        return 1;
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (!instanceEnded(instanceLockFile(folder))) {
        if (std::chrono::steady_clock::now() >= deadline) {
            // The wait is shown in whole seconds, truncated: a wait of 1500 ms reads as 1.
            err << "FEHLER: Quillex hat sich nicht innerhalb von "
                << std::chrono::duration_cast<std::chrono::seconds>(wait).count() << " Sekunden beendet.\n";
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
}

} // namespace quillex
