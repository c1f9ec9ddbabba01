#pragma once

// A bare TCP client for talking to the local servers line by line, with TLS
// from the start or after STARTTLS, without checking the certificate.

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/read_until.hpp>
#include <asio/ssl.hpp>
#include <asio/streambuf.hpp>
#include <asio/write.hpp>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

namespace quillex::test {

class WireClient {
public:
    explicit WireClient(int port, bool tls = false, const std::string& host = "127.0.0.1")
        : m_ssl(asio::ssl::context::tls_client), m_socket(m_io)
    {
        m_ssl.set_verify_mode(asio::ssl::verify_none);
        m_socket.connect({asio::ip::make_address(host), static_cast<unsigned short>(port)});
        // A test that waits for a reply that never comes fails instead of hanging.
        timeval timeout{20, 0};
        ::setsockopt(m_socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        if (tls)
            startTls();
    }

    void startTls()
    {
        m_tls = std::make_unique<asio::ssl::stream<asio::ip::tcp::socket&>>(m_socket, m_ssl);
        m_tls->handshake(asio::ssl::stream_base::client);
    }

    void send(const std::string& bytes)
    {
        if (m_tls)
            asio::write(*m_tls, asio::buffer(bytes));
        else
            asio::write(m_socket, asio::buffer(bytes));
    }

    // One line with its CR LF; empty when the connection ended.
    std::string readLine()
    {
        asio::error_code ec;
        const std::size_t n = m_tls ? asio::read_until(*m_tls, m_buffer, "\r\n", ec)
                                    : asio::read_until(m_socket, m_buffer, "\r\n", ec);
        if (ec && n == 0)
            return {};
        std::string line(asio::buffers_begin(m_buffer.data()), asio::buffers_begin(m_buffer.data()) + n);
        m_buffer.consume(n);
        return line;
    }

    // Sends a command line and returns the first reply line.
    std::string command(const std::string& line)
    {
        send(line + "\r\n");
        return readLine();
    }

    // Lines up to and including the one that is exactly ".\r\n".
    std::string readMultiline()
    {
        std::string all;
        for (std::string line = readLine(); !line.empty(); line = readLine()) {
            all += line;
            if (line == ".\r\n")
                break;
        }
        return all;
    }

    // Exactly n bytes (what is already buffered first).
    std::string readBytes(std::size_t n)
    {
        asio::error_code ec;
        if (m_buffer.size() < n) {
            if (m_tls)
                asio::read(*m_tls, m_buffer, asio::transfer_exactly(n - m_buffer.size()), ec);
            else
                asio::read(m_socket, m_buffer, asio::transfer_exactly(n - m_buffer.size()), ec);
        }
        const std::size_t have = std::min(n, m_buffer.size());
        std::string bytes(asio::buffers_begin(m_buffer.data()), asio::buffers_begin(m_buffer.data()) + have);
        m_buffer.consume(have);
        return bytes;
    }

    // True when the server closed the connection (read gives end of file).
    bool closedByPeer()
    {
        if (m_buffer.size() > 0)
            return false;
        char c;
        asio::error_code ec;
        if (m_tls)
            m_tls->read_some(asio::buffer(&c, 1), ec);
        else
            m_socket.read_some(asio::buffer(&c, 1), ec);
        return ec && ec != asio::error::would_block && ec != asio::error::try_again;
    }

private:
    asio::io_context m_io;
    asio::ssl::context m_ssl;
    asio::ip::tcp::socket m_socket;
    std::unique_ptr<asio::ssl::stream<asio::ip::tcp::socket&>> m_tls;
    asio::streambuf m_buffer;
};

} // namespace quillex::test
