/*
 * Turns listen-address text into a list of address strings, falling back to the IPv4 and IPv6
 * loopback when nothing is given, and checks single addresses with asio's address parser.
 */
#include "gateway/listen_addresses.h"

#include <asio/ip/address.hpp>

#include <algorithm>

namespace quillex {

std::vector<std::string> loopbackAddresses()
{
    return {"127.0.0.1", "::1"};
}

std::vector<std::string> parseListenAddresses(std::string_view text)
{
    std::vector<std::string> addresses;
    constexpr std::string_view separators = ",; \t\r\n";
    for (std::size_t start = text.find_first_not_of(separators); start != std::string_view::npos;) {
        // std::min covers the last token, where no separator follows and find_first_of gives npos.
        const std::size_t end = std::min(text.find_first_of(separators, start), text.size());
        std::string_view address = text.substr(start, end - start);
        if (address.size() >= 2 && address.front() == '[' && address.back() == ']')
            address = address.substr(1, address.size() - 2);
        // Duplicates are compared after the brackets are stripped, so "[::1]" and "::1" count
        // once.
        if (std::find(addresses.begin(), addresses.end(), address) == addresses.end())
            addresses.emplace_back(address);
        start = text.find_first_not_of(separators, end);
    }
    return addresses.empty() ? loopbackAddresses() : addresses;
}

bool isListenAddress(std::string_view text)
{
    asio::error_code ec;
    asio::ip::make_address(std::string(text), ec);
    return !ec;
}

} // namespace quillex
