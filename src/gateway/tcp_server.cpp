#include "gateway/tcp_server.h"

#include "gateway/server_text.h"

#include <asio/ip/v6_only.hpp>
#include <asio/post.hpp>
#include <asio/socket_base.hpp>
#include <asio/steady_timer.hpp>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace quillex {

namespace {

// Opens, binds and listens; "::" also takes IPv4 connections, and falls back
// to IPv4 alone on a machine without IPv6. On failure the acceptor is closed
// and the error returned.
asio::error_code openAcceptor(asio::ip::tcp::acceptor& acceptor, const ListenerConfig& config)
{
    asio::error_code ec;
    auto address = asio::ip::make_address(config.address, ec);
    if (ec)
        throw std::runtime_error("Invalid listening address \"" + config.address + "\"");
    asio::ip::tcp::endpoint endpoint(address, config.port);
    acceptor.open(endpoint.protocol(), ec);
    if (ec == asio::error::address_family_not_supported && config.address == "::") {
        endpoint = asio::ip::tcp::endpoint(asio::ip::address_v4::any(), config.port);
        acceptor.open(endpoint.protocol(), ec);
    }
    if (!ec && endpoint.protocol() == asio::ip::tcp::v6())
        acceptor.set_option(asio::ip::v6_only(false), ec);
    if (!ec)
        acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec)
        acceptor.bind(endpoint, ec);
    if (!ec)
        acceptor.listen(500, ec);
    if (ec) {
        asio::error_code ignored;
        acceptor.close(ignored);
    }
    return ec;
}

std::string listenError(const asio::error_code& ec, const ListenerConfig& config)
{
    return ec.message() + " (" + config.address + " port " + std::to_string(config.port) + ")";
}

bool isMissingAddress(const asio::error_code& ec)
{
    // Asio's system category does not compare equal to std::errc values.
    return ec == asio::error_code(EADDRNOTAVAIL, asio::system_category()) ||
           ec == asio::error::address_family_not_supported;
}

} // namespace

std::vector<ListenerConfig> listenersOn(const std::vector<std::string>& addresses, const ListenerConfig& base)
{
    std::vector<ListenerConfig> listeners;
    for (const auto& address : addresses) {
        ListenerConfig config = base;
        config.address = address;
        if (addresses.size() > 1 && config.ifUnusable == ListenerConfig::IfUnusable::Fail)
            config.ifUnusable = ListenerConfig::IfUnusable::SkipMissingAddress;
        listeners.push_back(std::move(config));
    }
    return listeners;
}

std::string skippedListenerText(const std::string& server, const ListenerConfig& config,
                                const std::string& error)
{
    return server + "-Server lauscht nicht auf " + config.address + " Port " + std::to_string(config.port) +
           ": " + error;
}

void requireListening(const TcpServer& server, const std::vector<int>& listenerIds)
{
    for (const int id : listenerIds) {
        if (server.port(id) != 0)
            continue;
        std::string error = "No listening address usable";
        std::string_view separator = ": ";
        for (const auto& skipped : server.skipped())
            if (skipped.config.id == id) {
                error.append(separator).append(skipped.config.address + " (" + skipped.error + ")");
                separator = ", ";
            }
        throw std::runtime_error(error);
    }
}

TcpServer::TcpServer(const std::vector<ListenerConfig>& listeners, Session session, Log log,
                     ConnectionLimits limits)
    : m_shared(std::make_shared<Shared>()), m_limits(limits)
{
    m_shared->session = std::move(session);
    m_shared->log = std::move(log);
    for (const ListenerConfig& config : listeners) {
        auto listener = std::make_unique<Listener>(Listener{config, asio::ip::tcp::acceptor(m_shared->io)});
        // On failure the opened ones close with this object.
        if (const auto ec = openAcceptor(listener->acceptor, config)) {
            const bool skip =
                config.ifUnusable == ListenerConfig::IfUnusable::Skip ||
                (config.ifUnusable == ListenerConfig::IfUnusable::SkipMissingAddress && isMissingAddress(ec));
            if (!skip)
                throw std::runtime_error(listenError(ec, config));
            m_skipped.push_back({config, ec.message()});
            continue;
        }
        asio::error_code ec;
        listener->boundPort = listener->acceptor.local_endpoint(ec).port();
        m_listeners.push_back(std::move(listener));
    }
    for (auto& listener : m_listeners)
        accept(*listener);
    // The watchdog looks often enough to cut within a quarter of the shortest
    // time-out, and at least four times a second.
    std::chrono::milliseconds interval(250);
    bool watched = false;
    for (const auto timeout : {m_limits.idleTimeout, m_limits.handshakeTimeout})
        if (timeout.count() > 0) {
            watched = true;
            interval = std::min(interval, std::max(timeout / 4, std::chrono::milliseconds(10)));
        }
    if (watched) {
        m_watchInterval = interval;
        m_watchdog = std::make_unique<asio::steady_timer>(m_shared->io);
        watch();
    }
    m_ioThread = std::thread([this] { m_shared->io.run(); });
}

// On the accepting thread, which alone changes the list of slots.
void TcpServer::watch()
{
    m_watchdog->expires_after(m_watchInterval);
    m_watchdog->async_wait([this](const asio::error_code& ec) {
        if (ec)
            return;
        const auto now = SocketStream::Clock::now();
        {
            std::lock_guard lock(m_shared->mutex);
            for (auto& slot : m_slots)
                if (slot->stream)
                    slot->stream->cutIfOverdue(now);
        }
        watch();
    });
}

TcpServer::~TcpServer()
{
    stop();
}

void TcpServer::accept(Listener& listener)
{
    listener.acceptor.async_accept(
        [this, &listener](const asio::error_code& ec, asio::ip::tcp::socket socket) {
            if (ec == asio::error::operation_aborted || !listener.acceptor.is_open())
                return;
            if (!ec) {
                // Whatever goes wrong with one connection must not end the
                // accepting thread: an exception here would leave io_context::run.
                try {
                    if (!refuseOverLimit(socket))
                        spawn(std::move(socket), listener.config);
                } catch (const std::exception& e) {
                    log(std::string("Verbindung konnte nicht angenommen werden: ") + e.what());
                }
                accept(listener);
                return;
            }
            // Out of descriptors or the like: try again a little later instead of spinning.
            auto timer = std::make_shared<asio::steady_timer>(m_shared->io, std::chrono::milliseconds(100));
            timer->async_wait([this, &listener, timer](const asio::error_code& waitError) {
                if (!waitError)
                    accept(listener);
            });
        });
}

// Closes the new connection when the limit is reached; the log hears of it
// at most once a second, with the number of refusals since the last line.
bool TcpServer::refuseOverLimit(asio::ip::tcp::socket& socket)
{
    reapFinished();
    if (m_limits.maxConnections == 0 || m_slots.size() < m_limits.maxConnections)
        return false;
    asio::error_code ec;
    const auto peer = socket.remote_endpoint(ec);
    const auto local = socket.local_endpoint(ec);
    socket.close(ec);
    ++m_refusedUnlogged;
    const auto now = std::chrono::steady_clock::now();
    if (m_lastRefusalLog == std::chrono::steady_clock::time_point{} ||
        now - m_lastRefusalLog >= std::chrono::seconds(1)) {
        auto address = peer.address();
        if (address.is_v6() && address.to_v6().is_v4_mapped())
            address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
        std::string line = "Verbindung von " + address.to_string() + " über Port " +
                           std::to_string(local.port()) + " abgewiesen: schon " +
                           std::to_string(m_limits.maxConnections) + " Verbindungen offen.";
        if (m_refusedUnlogged > 1)
            line += " (" + std::to_string(m_refusedUnlogged) + " abgewiesen seit der letzten Meldung)";
        log(line);
        m_refusedUnlogged = 0;
        m_lastRefusalLog = now;
    }
    return true;
}

void TcpServer::spawn(asio::ip::tcp::socket socket, const ListenerConfig& config)
{
    if (config.sendBufferSize > 0) {
        asio::error_code ignored;
        socket.set_option(asio::socket_base::send_buffer_size(config.sendBufferSize), ignored);
    }
    auto slot = std::make_shared<Slot>();
    slot->stream = std::make_unique<SocketStream>(std::move(socket), ++m_accepted);
    slot->stream->setIdleTimeout(m_limits.idleTimeout);
    slot->stream->setHandshakeTimeout(m_limits.handshakeTimeout);
    // The slot joins the list only once its thread runs, so stop() never
    // joins a thread that was not started.
    std::lock_guard lock(m_shared->mutex);
    try {
        slot->thread = std::thread([shared = m_shared, slot, config] {
            SocketStream& stream = *slot->stream;
            try {
                std::string error;
                if (!config.implicitTls || stream.startTls(*config.implicitTls, error))
                    shared->session(stream, config.id);
                else if (shared->log)
                    shared->log(tlsFailureText(stream.peerAddress(), stream.localPort(), error));
            } catch (...) {
                // A session's failure ends its connection, never the program.
            }
            std::lock_guard lock(shared->mutex);
            slot->stream.reset(); // closes the socket
            slot->finished = true;
            shared->ended.notify_all();
        });
    } catch (const std::system_error& e) {
        // Out of threads (process limit, memory): drop this one connection;
        // the socket closes with the slot.
        const std::string peer = slot->stream->peerAddress();
        log("Verbindung von " + peer + " abgewiesen, kein Thread frei: " + e.what());
        return;
    }
    m_slots.push_back(std::move(slot));
}

void TcpServer::log(const std::string& line) const
{
    if (m_shared->log)
        m_shared->log(line);
}

void TcpServer::reapFinished()
{
    std::list<std::shared_ptr<Slot>> finished;
    {
        std::lock_guard lock(m_shared->mutex);
        for (auto it = m_slots.begin(); it != m_slots.end();) {
            const auto next = std::next(it);
            if ((*it)->finished)
                finished.splice(finished.end(), m_slots, it);
            it = next;
        }
    }
    for (auto& slot : finished)
        slot->thread.join();
}

void TcpServer::stop()
{
    if (m_stopped)
        return;
    m_stopped = true;
    m_shared->io.stop(); // the watchdog with it
    if (m_ioThread.joinable())
        m_ioThread.join();
    for (auto& listener : m_listeners) {
        asio::error_code ignored;
        listener->acceptor.close(ignored);
    }
    {
        std::lock_guard lock(m_shared->mutex);
        for (auto& slot : m_slots)
            if (slot->stream)
                slot->stream->cut();
    }
    // No slot is added or removed any more: the accepting thread has ended.
    // A session that ignores the cut must not hold up the owner for ever.
    const auto deadline = std::chrono::steady_clock::now() + stopWait;
    for (auto& slot : m_slots) {
        bool finished = false;
        std::string peer;
        {
            std::unique_lock lock(m_shared->mutex);
            finished = m_shared->ended.wait_until(lock, deadline, [&] { return slot->finished; });
            if (!finished && slot->stream)
                peer = slot->stream->peerAddress();
        }
        if (finished) {
            slot->thread.join();
        } else {
            slot->thread.detach(); // the thread holds the slot and the shared part
            log("Verbindung von " + peer + " endet nicht nach dem Trennen; ihr Thread läuft allein weiter.");
        }
    }
    m_slots.clear();
}

std::uint16_t TcpServer::port(int listenerId) const
{
    for (const auto& listener : m_listeners)
        if (listener->config.id == listenerId)
            return listener->boundPort;
    return 0;
}

std::size_t TcpServer::connectionCount() const
{
    std::lock_guard lock(m_shared->mutex);
    std::size_t count = 0;
    for (const auto& slot : m_slots)
        count += slot->finished ? 0 : 1;
    return count;
}

} // namespace quillex
