/*
 * Runs a loopback TCP peer on a thread of its own. The constructor opens a listener and starts
 * run, which passes the listener and m_stop to acceptUntilStopped. Its handler counts the
 * connection, reads the request, lets the test's answer write to the socket and closes it. The
 * destructor sets m_stop and joins the thread before closing the listener, so the listener stays
 * open while the thread can use it.
 */
#include "support/raw_http_peer.h"

#include "support/sandbox.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <stdexcept>

namespace quillex::test {
namespace {

// The Content-Length of a request head, 0 when it has none.
std::size_t contentLength(const std::string& head)
{
    std::string lower = head;
    for (auto& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The match starts after CR LF, so only a header line can match. 17 is the length of
    // "\r\ncontent-length:", and strtoul skips the spaces after the colon; e.g. "Content-Length:
    // 42" gives 42.
    const std::size_t at = lower.find("\r\ncontent-length:");
    return at == std::string::npos ? 0 : std::strtoul(lower.c_str() + at + 17, nullptr, 10);
}

// Reads the request; gives up when the client goes quiet for a while.
void readRequest(int fd)
{
    std::string request;
    char buffer[4096];
    for (;;) {
        // Done once the blank line has arrived and the body holds Content-Length bytes past it.
        const std::size_t headEnd = request.find("\r\n\r\n");
        if (headEnd != std::string::npos &&
            request.size() >= headEnd + 4 + contentLength(request.substr(0, headEnd)))
            return;
        pollfd readable{fd, POLLIN, 0};
        // Five seconds without data, or a closed connection, ends the read; the answer is still
        // called.
        if (::poll(&readable, 1, 5000) <= 0)
            return;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return;
        request.append(buffer, static_cast<std::size_t>(n));
    }
}

} // namespace

RawHttpPeer::RawHttpPeer(Answer answer) : m_answer(std::move(answer))
{
    m_listener = listenOnLoopback(m_port, "RawHttpPeer");
    m_thread = std::thread([this] { run(); });
}

RawHttpPeer::~RawHttpPeer()
{
    m_stop = true;
    m_thread.join();
    ::close(m_listener);
}

std::string RawHttpPeer::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

bool RawHttpPeer::sendAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        // MSG_NOSIGNAL stops a closed peer from raising SIGPIPE; a partial send continues from
        // where it stopped.
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void RawHttpPeer::run()
{
    acceptUntilStopped(m_listener, m_stop, [this](int fd) {
        // Counted before the request is read, so connections() also includes clients that send
        // nothing.
        ++m_connections;
        readRequest(fd);
        m_answer(fd);
        ::close(fd);
    });
}

} // namespace quillex::test
