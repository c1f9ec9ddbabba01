/*
 * Lets a later launch reach the running instance over a Unix stream socket: the client sends one
 * line, SHOW or QUIT, and expects "OK". InstanceServer binds the socket and serves one connection
 * at a time on its own thread. For each connection it checks the peer's uid, reads the line within
 * a time limit and calls the handler on that thread before replying. A pipe wakes the thread for
 * shutdown, and the destructor joins it before closing descriptors and removing the socket file.
 */
#include "platform/instance_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace quillex {
namespace {

// A request is one short line; a peer gets this long to send it, so a client
// that connects and says nothing cannot hold up the next one for long.
constexpr int kClientTimeoutMs = 2000;
constexpr std::size_t kMaxLine = 64;

sockaddr_un socketAddress(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path also needs room for the terminating NUL, which the memcpy copies along with the
    // path.
    if (path.size() >= sizeof(address.sun_path))
        throw std::runtime_error("the socket path \"" + path + "\" is longer than " +
                                 std::to_string(sizeof(address.sun_path) - 1) + " bytes");
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

std::string systemError(const std::string& what)
{
    // errno is read here, so callers build the message before any call that could change it, such
    // as close().
    return what + ": " + std::strerror(errno);
}

// Reads up to the first "\n" within the time left; false on time-out, error or
// a line that is too long.
bool readLine(int fd, std::string& line, std::chrono::steady_clock::time_point deadline)
{
    line.clear();
    for (;;) {
        // The time left is recomputed each round, so retries after EINTR and partial reads share
        // one deadline instead of each getting the full time.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        char buffer[kMaxLine];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        line.append(buffer, static_cast<std::size_t>(n));
        // Anything after the first newline is dropped, and a trailing CR is removed so that CRLF
        // peers match too.
        if (const auto end = line.find('\n'); end != std::string::npos) {
            line.resize(end);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return true;
        }
        // Each recv() reads at most 64 bytes, so a line with no newline is rejected once it grows
        // past 64 bytes.
        if (line.size() > kMaxLine)
            return false;
    }
}

void writeAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        // MSG_NOSIGNAL turns a send to a closed peer into an EPIPE error instead of a SIGPIPE that
        // would end the process. Any error ends the write silently.
        const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

} // namespace

std::string requestLine(InstanceRequest request)
{
    return request == InstanceRequest::Show ? "SHOW" : "QUIT";
}

std::optional<InstanceRequest> parseRequest(std::string_view line)
{
    if (line == "SHOW")
        return InstanceRequest::Show;
    if (line == "QUIT")
        return InstanceRequest::Quit;
    return std::nullopt;
}

std::string instanceLockFile(const std::string& runtimeFolder)
{
    return runtimeFolder + "/quillex.lock";
}

std::string instanceSocketFile(const std::string& runtimeFolder)
{
    return runtimeFolder + "/quillex.sock";
}

InstanceServer::InstanceServer(const std::string& socketPath, Handler handler)
    : m_path(socketPath), m_handler(std::move(handler))
{
    const sockaddr_un address = socketAddress(m_path);
    m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listener < 0)
        throw std::runtime_error(systemError("cannot make a socket for \"" + m_path + "\""));
    // A socket file left by an instance that was killed.
    ::unlink(m_path.c_str());
    // bind() fails on a path that already exists, hence the unlink just before it. The backlog of
    // 8 holds launches that arrive while another one is being answered.
    if (::bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 8) != 0) {
        const std::string message = systemError("cannot listen on \"" + m_path + "\"");
        ::close(m_listener);
        throw std::runtime_error(message);
    }
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0) {
        const std::string message = systemError("cannot make a pipe");
        ::close(m_listener);
        ::unlink(m_path.c_str());
        throw std::runtime_error(message);
    }
    m_wakeRead = wake[0];
    m_wakeWrite = wake[1];
    // The thread starts last, once the listener and both pipe ends are set, because serve() reads
    // them.
    m_thread = std::thread([this] { serve(); });
}

InstanceServer::~InstanceServer()
{
    const char stop = 'x';
    // One byte makes the pipe's read end readable, which ends serve(); a write interrupted by a
    // signal is retried.
    while (::write(m_wakeWrite, &stop, 1) < 0 && errno == EINTR) {
    }
    // Joining before closing keeps serve() from polling descriptors that are already closed or
    // reused.
    m_thread.join();
    ::close(m_wakeRead);
    ::close(m_wakeWrite);
    ::close(m_listener);
    ::unlink(m_path.c_str());
}

void InstanceServer::serve()
{
    for (;;) {
        pollfd fds[2] = {{m_listener, POLLIN, 0}, {m_wakeRead, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // The wake pipe is checked first, so a shutdown wins over a client still waiting in the
        // backlog.
        if (fds[1].revents != 0)
            return;
        if ((fds[0].revents & POLLIN) == 0)
            continue;
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        answer(client);
        ::close(client);
    }
}

void InstanceServer::answer(int client)
{
    // The folder is private already; the peer check keeps it so should the
    // socket ever be reachable otherwise.
    ucred peer{};
    socklen_t length = sizeof peer;
    // A peer whose uid cannot be read, or differs from ours, is closed without any reply.
    if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::getuid())
        return;
    std::string line;
    if (!readLine(client, line,
                  std::chrono::steady_clock::now() + std::chrono::milliseconds(kClientTimeoutMs)))
        return;
    const std::optional<InstanceRequest> request = parseRequest(line);
    if (!request) {
        writeAll(client, "ERR unknown request\n");
        return;
    }
    // The handler runs on the server thread and finishes before "OK" is sent, so a client seeing
    // Delivered knows the request was handled.
    m_handler(*request);
    writeAll(client, "OK\n");
}

SendResult sendInstanceRequest(const std::string& socketPath, InstanceRequest request, std::string& error,
                               std::chrono::milliseconds timeout)
{
    sockaddr_un address{};
    try {
        address = socketAddress(socketPath);
    } catch (const std::exception& e) {
        error = e.what();
        return SendResult::Failed;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = systemError("cannot make a socket");
        return SendResult::Failed;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // No file, or a file nobody listens on: a stale socket.
        if (errno == ENOENT || errno == ECONNREFUSED) {
            error = "no instance listens on \"" + socketPath + "\"";
            return SendResult::NoInstance;
        }
        error = systemError("cannot connect to \"" + socketPath + "\"");
        return SendResult::Failed;
    }
    writeAll(fd, requestLine(request) + "\n");
    std::string reply;
    // No complete reply line within the timeout counts as a failure. "ERR unknown request" also
    // fails below, with its text placed in error.
    if (!readLine(fd, reply, std::chrono::steady_clock::now() + timeout)) {
        error = "no answer from the instance at \"" + socketPath + "\"";
        return SendResult::Failed;
    }
    if (reply != "OK") {
        error = "the instance answered \"" + reply + "\"";
        return SendResult::Failed;
    }
    return SendResult::Delivered;
}

} // namespace quillex
