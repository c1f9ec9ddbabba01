#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quillex::test {

// A TCP server on 127.0.0.1 that reads what a client sends first (a TLS
// ClientHello, or an HTTP request) and answers with a connection reset (or,
// with Close::Orderly, an ordinary close without a word). It keeps each first
// message, so a test can see how often and how a client tried.
class HandshakeResetServer {
public:
    enum class Close { Reset, Orderly };
    explicit HandshakeResetServer(Close close = Close::Reset);
    ~HandshakeResetServer();
    HandshakeResetServer(const HandshakeResetServer&) = delete;
    HandshakeResetServer& operator=(const HandshakeResetServer&) = delete;

    int port() const { return m_port; }
    std::vector<std::string> firstMessages() const;
    std::size_t connections() const { return firstMessages().size(); }

    // The highest protocol version a ClientHello offers (0x0301 = TLS 1.0 ...
    // 0x0304 = TLS 1.3), from its supported_versions extension when present,
    // else its client_version; 0 when the bytes are no ClientHello.
    static std::uint16_t highestOfferedVersion(const std::string& hello);

private:
    void run();

    Close m_close;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::vector<std::string> m_messages;
    std::thread m_thread;
};

} // namespace quillex::test
