#pragma once

#include <iosfwd>
#include <string>
#include <vector>

// "quillexctl pack": builds, lists and extracts the script package.
namespace quillex {

// args are the words after "pack". Returns the exit code: 0 success, 1 failure
// (with a German message on err), 2 wrong arguments (with the usage on err).
// An extracted entry goes to out as its bytes, nothing added.
int runPackCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace quillex
