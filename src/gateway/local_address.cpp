/*
 * Decides whether a peer is local by exact comparison with a fixed set of address texts; no
 * address is parsed.
 */
#include "gateway/local_address.h"

#include <array>

namespace quillex {

bool isLocalAddress(std::string_view address, bool ipv6)
{
    if (!ipv6)
        return address == "127.0.0.1";
    static constexpr std::array<std::string_view, 5> loopback = {
        "::1", "0:0:0:0:0:0:0:1", "00:00:00:00:00:00:00:01", "::ffff:127.0.0.1", "0:0:0:0:0:ffff:127.0.0.1"};
    for (const auto form : loopback)
        if (address == form)
            return true;
    return false;
}

} // namespace quillex
