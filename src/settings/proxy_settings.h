#pragma once

#include <cstdint>
#include <string>

namespace quillex {

// Stored by ordinal.
enum class ProxySetting : std::int32_t {
    NoProxy = 0, // direct
    WinINet = 1, // the desktop's proxy configuration (libproxy)
    Manual = 2,  // the proxy below
};

struct ProxySettings {
    ProxySetting proxySetting = ProxySetting::NoProxy;
    std::string proxyServer;
    std::int32_t proxyPort = 0;
    std::string proxyUserName;
    std::string proxyPassword;

    bool operator==(const ProxySettings&) const = default;
};

} // namespace quillex
