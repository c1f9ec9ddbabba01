#pragma once

#include "gateway/connection_list.h"
#include "gateway/server_context.h"
#include "gateway/server_switch.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace asio::ssl {
class context;
}

namespace quillex {

class SocketStream;
class TcpServer;
class Pop3Connection;

// The local POP3 server: a plain listener on port() and one with TLS from the
// first byte on tlsPort(). Every command of a logged-in mail program becomes
// one script request on the connection's own thread. The owner calls every
// method on its own thread.
class Pop3ServerModule {
public:
    explicit Pop3ServerModule(ServerContext context);
    ~Pop3ServerModule();
    Pop3ServerModule(const Pop3ServerModule&) = delete;
    Pop3ServerModule& operator=(const Pop3ServerModule&) = delete;

    // Socket send buffer of accepted connections; 0 leaves it to the kernel.
    // A fixed 32 KiB switches off Linux's buffer autotuning and made a large
    // RETR more than three times slower.
    static constexpr int sendBufferSize = 0;

    // Restarts the listeners when enabled and the port changed.
    void setPort(int port);
    int port() const { return m_port; }
    // The implicit-TLS port, 995 unless told otherwise (tests, unprivileged runs).
    void setTlsPort(int port);
    int tlsPort() const { return m_tlsPort; }
    // Where both listeners listen; restarts them when enabled and changed.
    void setListenAddresses(const std::vector<std::string>& addresses);
    const std::vector<std::string>& listenAddresses() const { return m_context.listenAddresses; }

    // Starts or stops listening. A start that fails shows the error through
    // the presenter; the module then stays enabled but not active.
    void setEnabled(bool enabled) { m_switch.setEnabled(enabled); }
    bool enabled() const { return m_switch.enabled(); }
    bool active() const { return m_server != nullptr; }

    // Appends one line per open connection; returns how many.
    int getCurrentOpenConnections(std::vector<std::string>& lines) const;
    int getCurrentOpenConnections() const;

private:
    friend class Pop3Connection;

    void startServers();
    void shutdownServers();
    void session(SocketStream& stream, int listenerId, asio::ssl::context& tls);
    void log(const std::string& line) const;

    ServerContext m_context;
    MainSynchronizer m_synchronizer;
    int m_port = 110;
    int m_tlsPort = 995;
    ServerSwitch m_switch;
    std::unique_ptr<TcpServer> m_server;
    ConnectionList<Pop3Connection> m_clients;
};

} // namespace quillex
