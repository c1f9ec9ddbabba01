#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillex::test {

// A fresh folder under the temp directory, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// Points HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_RUNTIME_DIR and TMPDIR into a
// TempDir for the lifetime of the object, so no test touches the real ones.
class IsolatedHome {
public:
    IsolatedHome();
    ~IsolatedHome();
    const std::filesystem::path& path() const { return m_dir.path(); }

private:
    TempDir m_dir;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// A TCP port on 127.0.0.1 that nobody listens on at the moment of asking.
int freePort();

// Polls the predicate until it holds or the timeout passes.
bool waitFor(const std::function<bool()>& predicate,
             std::chrono::milliseconds timeout = std::chrono::seconds(10));

// A listening TCP socket on 127.0.0.1 and a free port; the port is stored in
// port. Throws with what's name when it cannot listen.
int listenOnLoopback(int& port, const std::string& what);

// Accepts connections on listener until stop is set and hands each socket to
// handle, which closes it. Polls, so a set stop ends the loop within 50 ms.
void acceptUntilStopped(int listener, const std::atomic<bool>& stop,
                        const std::function<void(int fd)>& handle);

// True when something accepts TCP connections on host:port (IPv4 or IPv6).
bool portOpen(int port, const std::string& host = "127.0.0.1");

std::string readFile(const std::filesystem::path& file);
void writeFile(const std::filesystem::path& file, std::string_view content);

} // namespace quillex::test
