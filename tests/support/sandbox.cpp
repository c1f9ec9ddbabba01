/*
 * Sandbox helpers for tests, built on POSIX calls: a temporary folder that deletes itself, and a
 * scoped move of the home and XDG variables into such a folder. It also has loopback TCP port
 * helpers, a polling wait, and whole-file read and write. IsolatedHome owns a TempDir and restores
 * the saved environment in its destructor. listenOnLoopback and acceptUntilStopped pair up to run
 * small servers on a thread until a stop flag is set.
 */
#include "support/sandbox.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace quillex::test {

TempDir::TempDir()
{
    // mkdtemp replaces the trailing XXXXXX in place and creates the folder, so the string's buffer
    // must be writable.
    std::string templ = (std::filesystem::temp_directory_path() / "quillex-test-XXXXXX").string();
    if (!mkdtemp(templ.data()))
        throw std::runtime_error("mkdtemp failed for " + templ);
    m_path = templ;
}

TempDir::~TempDir()
{
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(m_path, ec);
}

IsolatedHome::IsolatedHome()
{
    // The empty subfolder maps HOME onto the temp folder itself; the other variables become
    // subfolders of it.
    const std::pair<const char*, const char*> vars[] = {{"HOME", ""},
                                                        {"XDG_CONFIG_HOME", ".config"},
                                                        {"XDG_DATA_HOME", ".local/share"},
                                                        {"XDG_RUNTIME_DIR", "run"},
                                                        {"TMPDIR", "tmp"}};
    for (const auto& [name, sub] : vars) {
        const char* old = std::getenv(name);
        // The old value, or its absence, is saved before overwriting, so the destructor can unset
        // variables that were unset before.
        m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        const auto dir = m_dir.path() / sub;
        std::filesystem::create_directories(dir);
        // A runtime folder is private to its user: Qt and the instance socket insist.
        if (std::string_view(name) == "XDG_RUNTIME_DIR")
            std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
        setenv(name, dir.c_str(), 1);
    }
}

IsolatedHome::~IsolatedHome()
{
    for (const auto& [name, value] : m_saved) {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
}

// Binding to port 0 lets the kernel choose a free port, which getsockname reads back. The socket
// is closed before returning, so another process may take the port before the caller binds it.
int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        throw std::runtime_error("socket() failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        throw std::runtime_error("bind() to a free port failed");
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

bool waitFor(const std::function<bool()>& predicate, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The predicate is checked before the deadline, so even a zero timeout evaluates it once.
    // After that it is polled every 20 ms.
    while (!predicate()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

int listenOnLoopback(int& port, const std::string& what)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port stays 0, so bind picks a free port. A failure in socket, bind or listen closes
    // whatever was opened and throws.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error(what + ": cannot listen on 127.0.0.1");
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

void acceptUntilStopped(int listener, const std::atomic<bool>& stop,
                        const std::function<void(int fd)>& handle)
{
    while (!stop) {
        pollfd listening{listener, POLLIN, 0};
        // Poll time-outs and errors both loop back to the stop check.
        if (::poll(&listening, 1, 50) <= 0)
            continue;
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0)
            handle(fd);
    }
}

bool portOpen(int port, const std::string& host)
{
    // A colon in host marks an IPv6 literal; any other text is parsed as an IPv4 address.
    const bool v6 = host.find(':') != std::string::npos;
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    bool ok = false;
    if (v6) {
        sockaddr_in6 addr{};
        addr.sin6_family = AF_INET6;
        addr.sin6_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET6, host.c_str(), &addr.sin6_addr);
        ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    } else {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, host.c_str(), &addr.sin_addr);
        ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ::close(fd);
    return ok;
}

std::string readFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream ss;
    // Streaming rdbuf copies the whole file byte for byte. A file that cannot be opened yields an
    // empty string, not an exception.
    ss << in.rdbuf();
    return ss.str();
}

void writeFile(const std::filesystem::path& file, std::string_view content)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Checking the stream after the write catches both a failed open and a failed write.
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

} // namespace quillex::test
