#pragma once

#include <chrono>
#include <iosfwd>
#include <string>
#include <vector>

namespace quillex {

// "quillexctl quit": asks the running desktop program of this user session
// to end, as its "Beenden" does, and waits until it has (its instance lock
// is free), at most wait. Returns 0 when it ended, 1 when none runs or it did
// not end in time (message on err), 2 for arguments it does not understand.
int runQuitCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   std::chrono::milliseconds wait = std::chrono::seconds(30));

} // namespace quillex
