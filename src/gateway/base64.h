#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillex {

// Standard alphabet with padding, as AUTH LOGIN uses it. Decoding ignores
// nothing: any byte outside the alphabet, or bad padding, gives nothing.
std::string base64Encode(std::string_view bytes);
std::optional<std::string> base64Decode(std::string_view text);

} // namespace quillex
