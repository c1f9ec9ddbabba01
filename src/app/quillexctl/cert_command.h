#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

// "quillexctl cert": the certificates of web spaces the program has accepted,
// kept in the settings store of the hive file given.
namespace quillex {

// args are the words after "cert":
//   list
//   accept HOST[:PORT] [FINGERPRINT]   (PORT 443 when left out)
//   forget HOST[:PORT]
// Returns 0 when done, 1 when it failed (message on err), 2 for a call it
// does not understand (usage on err).
int runCertCommand(const std::vector<std::string>& args, const std::filesystem::path& hiveFile,
                   std::ostream& out, std::ostream& err);

} // namespace quillex
