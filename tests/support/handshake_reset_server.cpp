/*
 * Listens on a loopback port from a background thread. For each accepted connection it reads the
 * client's first message, records it under the mutex, and then closes the socket with a reset or
 * an ordinary close. highestOfferedVersion parses a recorded ClientHello afterwards, on the test's
 * side. The destructor sets the stop flag and joins the thread before closing the listener.
 */
#include "support/handshake_reset_server.h"

#include "support/sandbox.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace quillex::test {

HandshakeResetServer::HandshakeResetServer(Close close) : m_close(close)
{
    m_listener = listenOnLoopback(m_port, "HandshakeResetServer");
    // The thread starts only after the listener exists and m_port is set, so run() and port() see
    // valid values.
    m_thread = std::thread([this] { run(); });
}

HandshakeResetServer::~HandshakeResetServer()
{
    m_stop = true;
    m_thread.join();
    ::close(m_listener);
}

std::vector<std::string> HandshakeResetServer::firstMessages() const
{
    std::lock_guard lock(m_mutex);
    return m_messages;
}

void HandshakeResetServer::run()
{
    acceptUntilStopped(m_listener, m_stop, [this](int fd) {
        // Read the first message whole: a TLS record says its length; an HTTP
        // request is taken as far as it arrives within a moment.
        std::string message;
        char buffer[4096];
        for (;;) {
            pollfd readable{fd, POLLIN, 0};
            // Half a second of silence ends the read. This is how an HTTP request, which has no
            // length prefix here, counts as complete.
            if (::poll(&readable, 1, 500) <= 0)
                break;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            message.append(buffer, static_cast<std::size_t>(n));
            // Byte 0x16 marks a TLS handshake record. Its length is the big-endian value in bytes
            // 3 and 4 plus the 5-byte header, so length bytes 0x01 0x00 give 5 + 256 = 261 bytes
            // to wait for.
            if (message.size() >= 5 && message[0] == 0x16) {
                const std::size_t record = 5 + ((static_cast<unsigned char>(message[3]) << 8) |
                                                static_cast<unsigned char>(message[4]));
                if (message.size() >= record)
                    break;
            }
        }
        {
            std::lock_guard lock(m_mutex);
            m_messages.push_back(message);
        }
        // Closing with a zero linger time sends a reset instead of a FIN.
        if (m_close == Close::Reset) {
            // Linger is turned on with a time of zero seconds.
            linger reset{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        }
        ::close(fd);
    });
}

std::uint16_t HandshakeResetServer::highestOfferedVersion(const std::string& hello)
{
    const auto byte = [&](std::size_t i) -> unsigned { return static_cast<unsigned char>(hello[i]); };
    const auto word = [&](std::size_t i) -> unsigned { return (byte(i) << 8) | byte(i + 1); };
    // record header (5), handshake header (4), then the ClientHello body
    if (hello.size() < 5 + 4 + 2 + 32 + 1 || byte(0) != 0x16 || byte(5) != 0x01)
        return 0;
    // client_version sits right after the record and handshake headers, at offset 9.
    const unsigned clientVersion = word(9);
    std::size_t pos = 9 + 2 + 32;
    pos += 1 + byte(pos); // session id
    if (pos + 2 > hello.size())
        return 0;
    pos += 2 + word(pos); // cipher suites
    if (pos + 1 > hello.size())
        return 0;
    pos += 1 + byte(pos); // compression methods
    // A hello that ends after the compression methods has no extensions, so its client_version is
    // the answer.
    if (pos + 2 > hello.size())
        return static_cast<std::uint16_t>(clientVersion);
    // The extensions end is clipped to the bytes actually received, so a truncated hello cannot
    // read past the buffer.
    const std::size_t end = std::min(hello.size(), pos + 2 + word(pos));
    pos += 2;
    while (pos + 4 <= end) {
        const unsigned type = word(pos);
        const unsigned length = word(pos + 2);
        // supported_versions has a one-byte list length at pos + 4 and two-byte versions from pos
        // + 5.
        if (type == 0x002B && pos + 5 <= end) { // supported_versions
            unsigned highest = 0;
            for (std::size_t v = pos + 5; v + 1 < pos + 4 + length && v + 1 < end; v += 2)
                if (word(v) >= 0x0300 && word(v) <= 0x0304 && word(v) > highest) // SSL 3.0 to TLS 1.3
                    highest = word(v);
            // Returns 0 when the extension lists no version in that range, instead of falling back
            // to client_version.
            return static_cast<std::uint16_t>(highest);
        }
        pos += 4 + length;
    }
    return static_cast<std::uint16_t>(clientVersion);
}

} // namespace quillex::test
