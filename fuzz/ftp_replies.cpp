// The replies of an FTP server as the upload and the folder browser read
// them: a server on this machine answers the greeting and every command with
// the next piece of the input (pieces end at a NUL byte) and closes when they
// run out or the client waits for more. The session logs in, asks for the folder and runs commands, as the
// browser does; only the control connection is used.
#include "deployment/ftp_session.h"
#include "fuzz_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace quillex;

class ScriptedFtpServer {
public:
    ScriptedFtpServer()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        FUZZ_CHECK(m_listener >= 0);
        FUZZ_CHECK(::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
        FUZZ_CHECK(::listen(m_listener, 16) == 0);
        FUZZ_CHECK(::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) == 0);
        m_port = ntohs(address.sin_port);
        std::thread([this] { serve(); }).detach();
    }

    int port() const { return m_port; }
    void setReplies(std::string_view input)
    {
        std::vector<std::string> replies;
        std::size_t start = 0;
        while (start <= input.size() && replies.size() < 32) {
            const auto end = input.find('\0', start);
            replies.emplace_back(
                input.substr(start, end == std::string_view::npos ? input.npos : end - start));
            if (end == std::string_view::npos)
                break;
            start = end + 1;
        }
        std::lock_guard lock(m_mutex);
        m_replies = std::move(replies);
    }

private:
    void serve()
    {
        for (;;) {
            const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            // A client that waits for the rest of a reply sends nothing: the
            // connection closes soon, so the input costs no response time-out.
            timeval wait{0, 50000};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            std::vector<std::string> replies;
            {
                std::lock_guard lock(m_mutex);
                replies = m_replies;
            }
            // The greeting, then one reply per command line.
            for (std::size_t i = 0; i < replies.size(); ++i) {
                if (i > 0 && !readLine(fd))
                    break;
                if (!sendAll(fd, replies[i]))
                    break;
            }
            ::close(fd);
        }
    }

    static bool readLine(int fd)
    {
        char c;
        for (;;) {
            if (::recv(fd, &c, 1, 0) != 1)
                return false;
            if (c == '\n')
                return true;
        }
    }

    static bool sendAll(int fd, std::string_view bytes)
    {
        while (!bytes.empty()) {
            const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    int m_listener = -1;
    int m_port = 0;
    std::mutex m_mutex;
    std::vector<std::string> m_replies;
};

void checkReplies(const FtpSession& session, const std::vector<std::string>& replies)
{
    for (const auto& line : replies)
        FUZZ_CHECK(line.size() >= 3 && line.find('\n') == std::string::npos);
    if (!replies.empty())
        FUZZ_CHECK(session.lastReply() == replies.back());
    (void)FtpSession::folderFromPwdReply(replies);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static ScriptedFtpServer server;
    server.setReplies(fuzz::asText(data, size));

    FtpAccess access;
    access.host = "127.0.0.1";
    access.port = server.port();
    access.userName = "anna";
    access.password = "geheim";
    FtpTimeouts timeouts;
    timeouts.connect = std::chrono::milliseconds(2000);
    timeouts.response = std::chrono::milliseconds(1000);
    FtpSession session(access, SocksSettings{}, timeouts);
    session.setGreeting("CLNT Quillex");
    try {
        checkReplies(session, session.command("", {"PWD"}));
        checkReplies(session, session.command("/htdocs", {"*SITE CHMOD 755 quillex.php"}));
    } catch (const FtpError& e) {
        // What the user sees: one line.
        FUZZ_CHECK(std::string_view(e.what()).find('\n') == std::string_view::npos);
        FUZZ_CHECK(e.reply().find('\n') == std::string::npos);
    }
    session.disconnect();
    return 0;
}
