#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

// How a second start and "quillexctl quit" reach the running instance: a
// local stream socket in the session's private runtime folder. The client
// sends one line, "SHOW" (come to the front) or "QUIT" (end the program),
// and the instance answers "OK" once it has taken the request over, or
// "ERR unknown request" for anything else.
namespace quillex {

enum class InstanceRequest { Show, Quit };

std::string requestLine(InstanceRequest request);                   // "SHOW", "QUIT"
std::optional<InstanceRequest> parseRequest(std::string_view line); // without the line end

// The file names in the runtime folder.
std::string instanceLockFile(const std::string& runtimeFolder);
std::string instanceSocketFile(const std::string& runtimeFolder);

// The listening end, owned by the running instance. Requests are handed to
// the handler on the server's own thread; the handler must only pass them on
// (post them to the owner's thread) and return.
class InstanceServer {
public:
    using Handler = std::function<void(InstanceRequest)>;

    // Replaces whatever file is at socketPath: call it only while holding the
    // instance lock, which makes any socket found there a stale one. Throws
    // std::runtime_error naming the path when it cannot listen.
    InstanceServer(const std::string& socketPath, Handler handler);
    // Stops the thread and removes the socket file.
    ~InstanceServer();
    InstanceServer(const InstanceServer&) = delete;
    InstanceServer& operator=(const InstanceServer&) = delete;

    const std::string& path() const { return m_path; }

private:
    void serve();
    void answer(int client);

    std::string m_path;
    Handler m_handler;
    int m_listener = -1;
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
    std::thread m_thread;
};

enum class SendResult {
    Delivered,  // the instance answered OK
    NoInstance, // nobody listens at the path (none running, or a stale socket)
    Failed,     // something listens but the exchange failed; see error
};

// Sends one request and waits up to timeout for the answer.
SendResult sendInstanceRequest(const std::string& socketPath, InstanceRequest request, std::string& error,
                               std::chrono::milliseconds timeout = std::chrono::seconds(5));

} // namespace quillex
