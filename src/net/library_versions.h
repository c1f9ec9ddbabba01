#pragma once

#include <string>

namespace quillex {

// The versions of the libraries the program runs with, as the loaded
// libraries report them (not the headers it was built against).
struct LibraryVersions {
    std::string openssl; // "3.0.15"
    std::string curl;    // "7.88.1"
    std::string sqlite;  // "3.40.1"
};

LibraryVersions libraryVersions();

} // namespace quillex
