#pragma once

#include <cstdint>
#include <vector>

namespace quillex {

// Binary data that is not text: registry binary values, enciphered streams.
// (Mail travels as std::string holding bytes 0-255.)
using Bytes = std::vector<std::uint8_t>;

} // namespace quillex
