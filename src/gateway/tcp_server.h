#pragma once

#include "gateway/socket_stream.h"

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl/context.hpp>
#include <asio/steady_timer.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quillex {

struct ListenerConfig {
    // What a listener that cannot listen does to the start of the server.
    enum class IfUnusable {
        Fail,               // the whole server fails to start
        Skip,               // left out, whatever the reason (a port that is only offered besides)
        SkipMissingAddress, // left out when the address does not exist on this machine (::1 without IPv6)
    };

    int id = 0;                                      // handed to the session, to tell the listeners apart
    std::string address;                             // "::" listens on every interface, IPv4 included
    std::uint16_t port = 0;                          // 0: any free port (see TcpServer::port)
    std::shared_ptr<asio::ssl::context> implicitTls; // TLS from the first byte when set
    int sendBufferSize = 0; // socket send buffer of accepted connections; 0 leaves the default
    IfUnusable ifUnusable = IfUnusable::Fail;
};

// What a server allows its peers; zero means no limit.
struct ConnectionLimits {
    std::size_t maxConnections = 0;                // further ones are closed at once, with a log line
    std::chrono::milliseconds idleTimeout{0};      // a read or write without progress for this long
    std::chrono::milliseconds handshakeTimeout{0}; // a TLS handshake, implicit or later
};

// The listener on each address: when there are several, one that does not
// exist on this machine is left out (see TcpServer::skipped) unless base
// says to fail or to skip whatever happens.
std::vector<ListenerConfig> listenersOn(const std::vector<std::string>& addresses,
                                        const ListenerConfig& base);

// The log line of a listener left out at start; server is "POP3" or "SMTP".
std::string skippedListenerText(const std::string& server, const ListenerConfig& config,
                                const std::string& error);

// Throws when no listener of one of these ids listens (every address was
// left out), naming why.
class TcpServer;
void requireListening(const TcpServer& server, const std::vector<int>& listenerIds);

// Listens on one or more addresses and runs every accepted connection on a
// thread of its own, with blocking reads and writes. Accepting happens on one
// further thread. Stopping cuts every connection at once and waits for their
// threads, which therefore must not wait for the stopping thread. A thread
// that has not ended stopWait after the cut is left running on its own: what
// the server gave it stays alive with it, and whatever the session function
// itself reaches must outlive it.
class TcpServer {
public:
    using Session = std::function<void(SocketStream& stream, int listenerId)>;
    using Log = std::function<void(const std::string& line)>;

    // A listener left out at start, and why.
    struct Skipped {
        ListenerConfig config;
        std::string error;
    };

    // Listens on every listener and starts accepting. Throws std::runtime_error
    // when one of them cannot listen (unless it may be skipped); none is left
    // listening then. log, when set, hears of connections refused or dropped
    // and of failed implicit-TLS handshakes. Every accepted connection gets
    // the limits' time-outs.
    TcpServer(const std::vector<ListenerConfig>& listeners, Session session, Log log = {},
              ConnectionLimits limits = {});
    ~TcpServer();
    TcpServer(const TcpServer&) = delete;
    TcpServer& operator=(const TcpServer&) = delete;

    static constexpr std::chrono::milliseconds stopWait{5000};

    void stop();
    // The port the first listener of this id listens on; 0 when none does.
    std::uint16_t port(int listenerId) const;
    std::size_t connectionCount() const;
    const std::vector<Skipped>& skipped() const { return m_skipped; }

private:
    struct Listener {
        ListenerConfig config;
        asio::ip::tcp::acceptor acceptor;
        std::uint16_t boundPort = 0;
    };
    struct Slot {
        std::thread thread;
        std::unique_ptr<SocketStream> stream; // reset by the thread when it ends
        bool finished = false;
    };
    // What connection threads use; shared with them, so a thread left running
    // after stop() never reaches a destroyed server. Its sockets belong to io.
    struct Shared {
        asio::io_context io;
        Session session;
        Log log;
        std::mutex mutex; // guards the slots' streams and finished flags
        std::condition_variable ended;
    };

    void accept(Listener& listener);
    void spawn(asio::ip::tcp::socket socket, const ListenerConfig& config);
    bool refuseOverLimit(asio::ip::tcp::socket& socket);
    void reapFinished();
    void watch();
    void log(const std::string& line) const;

    std::shared_ptr<Shared> m_shared;
    ConnectionLimits m_limits;
    std::vector<std::unique_ptr<Listener>> m_listeners;
    std::vector<Skipped> m_skipped;
    std::unique_ptr<asio::steady_timer> m_watchdog;
    std::chrono::milliseconds m_watchInterval{0};
    std::thread m_ioThread;
    bool m_stopped = false;
    // On the accepting thread only:
    std::uint64_t m_accepted = 0;
    std::uint64_t m_refusedUnlogged = 0;
    std::chrono::steady_clock::time_point m_lastRefusalLog{};

    std::list<std::shared_ptr<Slot>> m_slots; // the list itself changes only on the accepting thread
};

} // namespace quillex
