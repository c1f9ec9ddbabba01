#pragma once

#include <asio/ip/tcp.hpp>
#include <asio/ssl/context.hpp>
#include <asio/ssl/stream.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace quillex {

// One accepted connection, used with blocking calls by its own thread. TLS can
// start at once (implicit) or later (STARTTLS). cut() may be called from any
// thread: it ends the connection without a word to the peer, so every blocked
// read, write or handshake returns.
//
// A blocked read or write that makes no progress for the idle time, and a TLS
// handshake that has not finished within the handshake time, are cut by
// whoever calls cutIfOverdue() now and then (the server's watchdog).
class SocketStream {
public:
    using Clock = std::chrono::steady_clock;
    enum class Overdue { None, Idle, Handshake };

    // sequence: the connection's place in the order of acceptance.
    SocketStream(asio::ip::tcp::socket socket, std::uint64_t sequence = 0);
    ~SocketStream();
    SocketStream(const SocketStream&) = delete;
    SocketStream& operator=(const SocketStream&) = delete;

    // Bytes read into buffer; 0 when the peer closed, the connection broke or was cut.
    std::size_t readSome(char* buffer, std::size_t size);
    // False when the connection broke; the caller notices at its next read.
    bool write(std::string_view bytes);
    // Server side of the TLS handshake; false (and the reason in error) on failure.
    bool startTls(asio::ssl::context& context, std::string& error);
    bool tlsActive() const { return m_tls != nullptr; }

    // Zero: no limit (the default).
    void setIdleTimeout(std::chrono::milliseconds timeout) { m_idleTimeout = timeout; }
    void setHandshakeTimeout(std::chrono::milliseconds timeout) { m_handshakeTimeout = timeout; }
    std::chrono::milliseconds idleTimeout() const { return m_idleTimeout; }
    std::chrono::milliseconds handshakeTimeout() const { return m_handshakeTimeout; }
    // Cuts the connection when the read, write or handshake in progress is
    // past its time; true when it did. Any thread.
    bool cutIfOverdue(Clock::time_point now);
    // What was overdue when the connection was cut for it.
    Overdue overdue() const
    {
        std::lock_guard lock(m_cutMutex);
        return m_overdue;
    }

    void cut();
    // Runs at cut() (at once when already cut); used to abort a script request
    // in progress. Must be quick and must not call back into this object.
    // Replace with an empty function before what it reaches goes away.
    void setCutHook(std::function<void()> hook);

    const std::string& peerAddress() const { return m_peerAddress; }
    bool peerIsV6() const { return m_peerIsV6; }
    std::uint16_t localPort() const { return m_localPort; }
    std::uint64_t sequence() const { return m_sequence; }
    int nativeHandle() const { return m_fd; }

private:
    // The time by which the blocking call now in progress must make progress.
    void arm(std::chrono::milliseconds timeout, Overdue kind);
    // False when the call was cut for being overdue.
    bool disarm();
    void cutLocked();

    asio::ip::tcp::socket m_socket;
    std::unique_ptr<asio::ssl::stream<asio::ip::tcp::socket&>> m_tls;
    const int m_fd;
    std::string m_peerAddress;
    bool m_peerIsV6 = false;
    std::uint16_t m_localPort = 0;
    std::uint64_t m_sequence = 0;
    std::chrono::milliseconds m_idleTimeout{0};
    std::chrono::milliseconds m_handshakeTimeout{0};
    // Guarded by m_cutMutex:
    Clock::rep m_deadline = 0; // 0: nothing in progress with a limit
    Overdue m_deadlineKind = Overdue::None;
    Overdue m_overdue = Overdue::None;

    mutable std::mutex m_cutMutex;
    bool m_cut = false;
    std::function<void()> m_cutHook;
};

// "30 s", or "1500 ms" where whole seconds do not fit; for log lines.
std::string durationText(std::chrono::milliseconds duration);

} // namespace quillex
