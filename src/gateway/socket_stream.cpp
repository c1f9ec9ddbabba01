#include "gateway/socket_stream.h"

#include <sys/socket.h>

#include <asio/read.hpp>
#include <asio/write.hpp>

namespace quillex {

std::string durationText(std::chrono::milliseconds duration)
{
    const auto ms = duration.count();
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

SocketStream::SocketStream(asio::ip::tcp::socket socket, std::uint64_t sequence)
    : m_socket(std::move(socket)), m_fd(m_socket.native_handle()), m_sequence(sequence)
{
    asio::error_code ec;
    const auto peer = m_socket.remote_endpoint(ec);
    if (!ec) {
        // An IPv4 peer of a dual-stack listener is shown as the IPv4 address it is.
        auto address = peer.address();
        if (address.is_v6() && address.to_v6().is_v4_mapped())
            address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
        m_peerAddress = address.to_string();
        m_peerIsV6 = address.is_v6();
    }
    const auto local = m_socket.local_endpoint(ec);
    if (!ec)
        m_localPort = local.port();
}

SocketStream::~SocketStream()
{
    std::lock_guard lock(m_cutMutex);
    m_cutHook = nullptr;
}

void SocketStream::arm(std::chrono::milliseconds timeout, Overdue kind)
{
    if (timeout.count() <= 0)
        return;
    std::lock_guard lock(m_cutMutex);
    m_deadlineKind = kind;
    m_deadline = (Clock::now() + timeout).time_since_epoch().count();
}

// Under the cut lock, as cutIfOverdue() decides: either the call finished in
// time and nothing will cut it for its deadline any more, or it was cut and
// whatever it brought is dropped, so a command that arrived just at the
// deadline never starts a script request the cut would then abort.
bool SocketStream::disarm()
{
    std::lock_guard lock(m_cutMutex);
    m_deadline = 0;
    return m_overdue == Overdue::None;
}

bool SocketStream::cutIfOverdue(Clock::time_point now)
{
    std::lock_guard lock(m_cutMutex);
    if (m_deadline == 0 || now.time_since_epoch().count() < m_deadline)
        return false;
    m_overdue = m_deadlineKind;
    m_deadline = 0;
    cutLocked();
    return true;
}

std::size_t SocketStream::readSome(char* buffer, std::size_t size)
{
    arm(m_idleTimeout, Overdue::Idle);
    asio::error_code ec;
    const std::size_t n = m_tls ? m_tls->read_some(asio::buffer(buffer, size), ec)
                                : m_socket.read_some(asio::buffer(buffer, size), ec);
    const bool inTime = disarm();
    return ec || !inTime ? 0 : n;
}

bool SocketStream::write(std::string_view bytes)
{
    // In pieces, so that a slow reader that still reads is not taken for an
    // idle one while a large message goes out.
    constexpr std::size_t piece = 256 * 1024;
    asio::error_code ec;
    bool inTime = true;
    while (!bytes.empty() && !ec && inTime) {
        const std::string_view part = bytes.substr(0, piece);
        arm(m_idleTimeout, Overdue::Idle);
        if (m_tls)
            asio::write(*m_tls, asio::buffer(part.data(), part.size()), ec);
        else
            asio::write(m_socket, asio::buffer(part.data(), part.size()), ec);
        inTime = disarm();
        bytes.remove_prefix(part.size());
    }
    return !ec && inTime;
}

bool SocketStream::startTls(asio::ssl::context& context, std::string& error)
{
    auto tls = std::make_unique<asio::ssl::stream<asio::ip::tcp::socket&>>(m_socket, context);
    asio::error_code ec;
    arm(m_handshakeTimeout, Overdue::Handshake);
    tls->handshake(asio::ssl::stream_base::server, ec);
    if (!disarm()) {
        error = "nicht innerhalb von " + durationText(m_handshakeTimeout) + " abgeschlossen";
        return false;
    }
    if (ec) {
        error = ec.message();
        return false;
    }
    m_tls = std::move(tls);
    return true;
}

// The hook runs under the lock, so whatever it reaches cannot be freed while
// it runs: the owner replaces the hook (taking the lock) before freeing it.
void SocketStream::cut()
{
    std::lock_guard lock(m_cutMutex);
    cutLocked();
}

void SocketStream::cutLocked()
{
    if (!m_cut) {
        m_cut = true;
        // shutdown() on the descriptor is safe while another thread blocks on
        // it; the socket object itself is left to its owner thread.
        ::shutdown(m_fd, SHUT_RDWR);
    }
    if (m_cutHook)
        m_cutHook();
}

void SocketStream::setCutHook(std::function<void()> hook)
{
    std::lock_guard lock(m_cutMutex);
    m_cutHook = std::move(hook);
    if (m_cut && m_cutHook)
        m_cutHook();
}

} // namespace quillex
