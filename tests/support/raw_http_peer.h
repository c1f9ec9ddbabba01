#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace quillex::test {

// A TCP server on 127.0.0.1 that reads one HTTP request per connection (the
// head, and a body as long as its Content-Length says) and answers with
// whatever the test writes: for peers that no web server plays, such as one
// that is no HTTP server at all or one whose answer never ends.
class RawHttpPeer {
public:
    // Called on the peer's thread with the connected socket; the peer closes
    // it afterwards.
    using Answer = std::function<void(int fd)>;

    explicit RawHttpPeer(Answer answer);
    ~RawHttpPeer();
    RawHttpPeer(const RawHttpPeer&) = delete;
    RawHttpPeer& operator=(const RawHttpPeer&) = delete;

    int port() const { return m_port; }
    // "http://127.0.0.1:PORT" followed by path.
    std::string url(const std::string& path = "/") const;
    int connections() const { return m_connections; }

    // Writes all of bytes; false once the other side has gone.
    static bool sendAll(int fd, std::string_view bytes);

private:
    void run();

    Answer m_answer;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::thread m_thread;
};

} // namespace quillex::test
