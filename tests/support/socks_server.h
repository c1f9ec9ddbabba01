#pragma once

#include "support/process.h"
#include "support/sandbox.h"

#include <memory>
#include <string>
#include <vector>

namespace quillex::test {

// A SOCKS server on 127.0.0.1 and a free port that logs the connections it
// makes on a client's behalf, as "host:port" each.
class SocksServer {
public:
    enum class Kind {
        MicroSocks, // SOCKS 5, with a password when one is given
        Dante,      // SOCKS 4 and 5 without authentication
        Socks4a,    // SOCKS 4 and 4A, a small script of our own
    };

    explicit SocksServer(Kind kind, const std::string& user = {}, const std::string& password = {});
    ~SocksServer();

    int port() const { return m_port; }
    // The targets of the connections made so far, in order.
    std::vector<std::string> connections() const;
    // For Socks4a: the host names (4A) or addresses (4) the clients asked for.
    std::string log() const;

private:
    Kind m_kind;
    TempDir m_dir;
    int m_port = 0;
    std::unique_ptr<ChildProcess> m_process;
};

} // namespace quillex::test
