#pragma once

#include "gateway/socket_stream.h"

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl/context.hpp>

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
    int id = 0;                                      // handed to the session, to tell the listeners apart
    std::string address;                             // "::" listens on every interface, IPv4 included
    std::uint16_t port = 0;                          // 0: any free port (see TcpServer::port)
    std::shared_ptr<asio::ssl::context> implicitTls; // TLS from the first byte when set
    int sendBufferSize = 0; // socket send buffer of accepted connections; 0 leaves the default
};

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

    // Listens on every listener and starts accepting. Throws std::runtime_error
    // when one of them cannot listen; none is left listening then. log, when
    // set, hears of connections dropped because no thread could be started.
    TcpServer(const std::vector<ListenerConfig>& listeners, Session session, Log log = {});
    ~TcpServer();
    TcpServer(const TcpServer&) = delete;
    TcpServer& operator=(const TcpServer&) = delete;

    static constexpr std::chrono::milliseconds stopWait{5000};

    void stop();
    std::uint16_t port(int listenerId) const;
    std::size_t connectionCount() const;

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
        std::mutex mutex; // guards the slots' streams and finished flags
        std::condition_variable ended;
    };

    void accept(Listener& listener);
    void spawn(asio::ip::tcp::socket socket, const ListenerConfig& config);
    void reapFinished();
    void log(const std::string& line) const;

    std::shared_ptr<Shared> m_shared;
    Log m_log;
    std::vector<std::unique_ptr<Listener>> m_listeners;
    std::thread m_ioThread;
    bool m_stopped = false;
    std::uint64_t m_accepted = 0; // on the accepting thread only

    std::list<std::shared_ptr<Slot>> m_slots; // the list itself changes only on the accepting thread
};

} // namespace quillex
