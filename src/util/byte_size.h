#pragma once

#include <cstdint>
#include <string>

namespace quillex {

// A size for people: "99 Byte", "0.1 KB", "1024.0 KB", "1.0 MB", "2.5 GB".
// Units switch above 100 bytes, 1 MiB and 1 GiB; with forceBytes always whole
// bytes. Negative counts read "0 Byte". The decimal separator is that of the
// user's LC_NUMERIC locale as the environment gives it (LC_ALL, LC_NUMERIC, LANG).
std::string formatByteSize(std::int64_t value, bool forceBytes = false);

} // namespace quillex
