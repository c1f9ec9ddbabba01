#pragma once

#include "gateway/connection_list.h"
#include "gateway/server_context.h"
#include "gateway/server_switch.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace asio::ssl {
class context;
}

namespace quillex {

class SocketStream;
class TcpServer;
class SmtpConnection;

// The local SMTP server: a listener on port() that offers STARTTLS, and
// beside it the submission ports a mail program may have been set up for:
// submissionPort() (587, STARTTLS) and tlsPort() (465, TLS from the first
// byte); those two are left out, with a log line, when they equal port() or
// cannot listen. A message of a logged-in mail program becomes one script
// request on the connection's own thread. The owner calls every method on its
// own thread.
class SmtpServerModule {
public:
    explicit SmtpServerModule(ServerContext context);
    ~SmtpServerModule();
    SmtpServerModule(const SmtpServerModule&) = delete;
    SmtpServerModule& operator=(const SmtpServerModule&) = delete;

    // Restarts the listener when enabled and the port changed.
    void setPort(int port);
    int port() const { return m_port; }
    // The submission ports besides port(); tests and unprivileged runs change them.
    void setSubmissionPort(int port);
    int submissionPort() const { return m_submissionPort; }
    void setTlsPort(int port);
    int tlsPort() const { return m_tlsPort; }
    // Where every listener listens; restarts them when enabled and changed.
    void setListenAddresses(const std::vector<std::string>& addresses);
    const std::vector<std::string>& listenAddresses() const { return m_context.listenAddresses; }
    // True: messages go through the SMTP server named in the login; false:
    // through the web host's mail function. For connections accepted later.
    void setSmtpServerUseSmtp(bool useSmtp) { m_useSmtp = useSmtp; }
    bool smtpServerUseSmtp() const { return m_useSmtp; }

    // Starts or stops listening. A start that fails shows the error through
    // the presenter; the module then stays enabled but not active.
    void setEnabled(bool enabled) { m_switch.setEnabled(enabled); }
    bool enabled() const { return m_switch.enabled(); }
    bool active() const { return m_server != nullptr; }

    int getOpenConnections() const;
    // Appends one line per open connection; returns how many.
    int getCurrentOpenConnections(std::vector<std::string>& lines) const;
    // Cuts every connection and stops listening.
    void disconnect();

private:
    friend class SmtpConnection;

    void start();
    void session(SocketStream& stream, int listenerId, asio::ssl::context& tls);
    void log(const std::string& line) const;

    ServerContext m_context;
    MainSynchronizer m_synchronizer;
    int m_port = 25;
    int m_submissionPort = 587;
    int m_tlsPort = 465;
    std::atomic<bool> m_useSmtp{true}; // read by each new connection's thread
    ServerSwitch m_switch;
    std::shared_ptr<asio::ssl::context> m_tls; // kept across restarts; sessions hold it too
    std::unique_ptr<TcpServer> m_server;
    ConnectionList<SmtpConnection> m_clients; // its lock also guards each record's status text
};

} // namespace quillex
