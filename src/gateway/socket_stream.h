#pragma once

#include <asio/ip/tcp.hpp>
#include <asio/ssl/context.hpp>
#include <asio/ssl/stream.hpp>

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
class SocketStream {
public:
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
    asio::ip::tcp::socket m_socket;
    std::unique_ptr<asio::ssl::stream<asio::ip::tcp::socket&>> m_tls;
    const int m_fd;
    std::string m_peerAddress;
    bool m_peerIsV6 = false;
    std::uint16_t m_localPort = 0;
    std::uint64_t m_sequence = 0;

    std::mutex m_cutMutex;
    bool m_cut = false;
    std::function<void()> m_cutHook;
};

} // namespace quillex
