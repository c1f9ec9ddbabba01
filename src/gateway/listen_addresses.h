#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillex {

// The loopback addresses of both IP versions: where the servers listen unless
// told otherwise.
std::vector<std::string> loopbackAddresses();

// The addresses of a stored list or a command-line value: separated by commas,
// semicolons or blanks, in brackets or not ("[::1]"), duplicates dropped.
// Empty text gives the loopback addresses.
std::vector<std::string> parseListenAddresses(std::string_view text);

// Whether text is an IPv4 or IPv6 address the servers can listen on.
bool isListenAddress(std::string_view text);

} // namespace quillex
