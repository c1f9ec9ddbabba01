#pragma once

#include <string_view>

namespace quillex {

// Whether a peer is the machine itself, judged on the address text as the
// socket layer writes it: the IPv4 loopback 127.0.0.1, the IPv6 loopback in
// its compressed and its full forms, and the IPv4 loopback mapped into IPv6.
bool isLocalAddress(std::string_view address, bool ipv6);

} // namespace quillex
