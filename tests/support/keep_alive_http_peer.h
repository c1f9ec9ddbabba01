#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quillex::test {

// An HTTP/1.1 server on 127.0.0.1 that keeps connections open and serves
// any number of requests on each, the way a web host with keep-alive does.
// For every request read in full (head and Content-Length body) the test
// decides what happens: an answer, or the connection closed or reset without
// one. It counts and keeps every request it received.
class KeepAliveHttpPeer {
public:
    struct Request {
        std::string head; // request line and headers, CR LF included
        std::string body;
        int connection = 0;                                // 1 for the first connection accepted, and so on
        std::string header(const std::string& name) const; // value of the first such header, "" when none
    };
    enum class Action { Answer, Close, Reset };
    struct Reply {
        Action action = Action::Answer;
        std::string response; // the whole HTTP response for Action::Answer
    };
    // index: 0 for the first request received. Runs on a connection's thread.
    using Decide = std::function<Reply(const Request& request, int index)>;

    explicit KeepAliveHttpPeer(Decide decide);
    ~KeepAliveHttpPeer();
    KeepAliveHttpPeer(const KeepAliveHttpPeer&) = delete;
    KeepAliveHttpPeer& operator=(const KeepAliveHttpPeer&) = delete;

    int port() const { return m_port; }
    std::string url(const std::string& path = "/") const;
    std::vector<Request> requests() const;
    int connections() const { return m_connections; }

    // A 200 answer with body and a Content-Length, keeping the connection.
    static std::string ok(const std::string& body);

private:
    void serve(int fd, int connection);

    Decide m_decide;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    mutable std::mutex m_mutex;
    std::vector<Request> m_requests;
    std::vector<std::thread> m_threads; // one per connection, joined at the end
    std::thread m_acceptor;
};

} // namespace quillex::test
