/*
 * An acceptor thread takes connections on a loopback port and starts one serving thread per
 * connection, numbered from 1 by an atomic counter. Each serving thread buffers bytes, cuts
 * complete requests off the front, and records each one under the mutex with an index that counts
 * across all connections. The test's Decide callback then chooses to answer, close or reset. The
 * destructor sets the stop flag, joins the acceptor and then every connection thread, and closes
 * the listener last.
 */
#include "support/keep_alive_http_peer.h"

#include "support/raw_http_peer.h"
#include "support/sandbox.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>

namespace quillex::test {
namespace {

std::string lower(std::string text)
{
    for (auto& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

std::string KeepAliveHttpPeer::Request::header(const std::string& name) const
{
    const std::string folded = lower(head);
    // The match is made in a lower-cased copy, so header names are case-insensitive. Requiring a
    // preceding CR LF keeps the request line from matching.
    const std::size_t at = folded.find("\r\n" + lower(name) + ":");
    if (at == std::string::npos)
        return {};
    // The offset skips the CR LF, the name and the colon. "Host" found at position 20 gives 27.
    // Lower-casing keeps the length, so offsets in the copy are valid in head.
    std::size_t start = at + 3 + name.size();
    while (start < head.size() && head[start] == ' ')
        ++start;
    // head always ends with CR LF, so this find succeeds even for the last header.
    return head.substr(start, head.find("\r\n", start) - start);
}

KeepAliveHttpPeer::KeepAliveHttpPeer(Decide decide) : m_decide(std::move(decide))
{
    m_listener = listenOnLoopback(m_port, "KeepAliveHttpPeer");
    m_acceptor = std::thread([this] {
        acceptUntilStopped(m_listener, m_stop, [this](int fd) {
            // The count rises before the thread exists, so connections() already includes a
            // connection whose first request has not arrived yet.
            const int connection = ++m_connections;
            std::lock_guard lock(m_mutex);
            m_threads.emplace_back([this, fd, connection] { serve(fd, connection); });
        });
    });
}

KeepAliveHttpPeer::~KeepAliveHttpPeer()
{
    m_stop = true;
    m_acceptor.join();
    for (auto& thread : m_threads)
        thread.join();
    ::close(m_listener);
}

std::string KeepAliveHttpPeer::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

std::vector<KeepAliveHttpPeer::Request> KeepAliveHttpPeer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::string KeepAliveHttpPeer::ok(const std::string& body)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

void KeepAliveHttpPeer::serve(int fd, int connection)
{
    std::string pending;
    char buffer[65536];
    bool open = true;
    while (open && !m_stop) {
        const std::size_t headEnd = pending.find("\r\n\r\n");
        if (headEnd != std::string::npos) {
            Request request;
            // The CR LF of the last header stays in head, which header() needs to find where each
            // value ends.
            request.head = pending.substr(0, headEnd + 2);
            const std::string length = request.header("Content-Length");
            // strtoul gives 0 for text that is not a number, so such a request is treated as
            // having no body.
            const std::size_t bodyLength = length.empty() ? 0 : std::strtoul(length.c_str(), nullptr, 10);
            // Until the whole body is buffered, control falls through to read more bytes.
            if (pending.size() >= headEnd + 4 + bodyLength) {
                request.body = pending.substr(headEnd + 4, bodyLength);
                request.connection = connection;
                // Only the consumed bytes are erased, so a pipelined next request already in the
                // buffer is parsed on the next pass.
                pending.erase(0, headEnd + 4 + bodyLength);
                int index = 0;
                {
                    std::lock_guard lock(m_mutex);
                    index = static_cast<int>(m_requests.size());
                    m_requests.push_back(request);
                }
                // The callback runs outside the lock, so it may call requests() without
                // deadlocking.
                const Reply reply = m_decide(request, index);
                if (reply.action == Action::Reset) {
                    linger hard{1, 0}; // close with RST instead of FIN
                    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
                    // Leaving the loop closes the socket with the zero linger set above, which
                    // sends the reset.
                    break;
                }
                if (reply.action == Action::Close || !RawHttpPeer::sendAll(fd, reply.response))
                    break;
                // The loop goes straight back to parsing, so buffered requests are answered before
                // waiting for more input.
                continue;
            }
        }
        pollfd readable{fd, POLLIN, 0};
        // The short 50 ms poll makes the loop recheck m_stop often, letting the destructor's joins
        // finish quickly.
        if (::poll(&readable, 1, 50) <= 0)
            continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // A peer close or a receive error ends the loop, and any partial request still in pending
        // is dropped.
        if (n <= 0)
            open = false;
        else
            pending.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
}

} // namespace quillex::test
