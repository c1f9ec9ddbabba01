// The script's answers as the gateway reads them: a web server on this
// machine sends the input as its whole HTTP response (status line, headers,
// body) to every request of a POP3 session, a sent message and the wizard's
// checks, through the real HTTP transport. Each answer is then shaped as the
// local servers pass it on: trimmed, status lines and errors as 7-bit text
// of one line, message text byte for byte.
#include "fuzz_support.h"
#include "gateway/quillex_client.h"
#include "gateway/reply_writer.h"
#include "gateway/server_text.h"
#include "net/script_error.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace {

using namespace quillex;

// Answers every connection with the current response and closes it. Reads the
// whole request first, so that closing never resets the connection.
class RawHttpServer {
public:
    RawHttpServer()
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
    void setResponse(std::string_view response)
    {
        std::lock_guard lock(m_mutex);
        m_response = response;
    }

private:
    void serve()
    {
        for (;;) {
            const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            readRequest(fd);
            std::string response;
            {
                std::lock_guard lock(m_mutex);
                response = m_response;
            }
            for (std::size_t sent = 0; sent < response.size();) {
                const ssize_t n = ::send(fd, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += static_cast<std::size_t>(n);
            }
            ::close(fd);
        }
    }

    static void readRequest(int fd)
    {
        std::string request;
        char buffer[65536];
        std::size_t headerEnd = std::string::npos;
        std::size_t bodyLength = 0;
        for (;;) {
            if (headerEnd != std::string::npos && request.size() >= headerEnd + 4 + bodyLength)
                return;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            request.append(buffer, static_cast<std::size_t>(n));
            if (headerEnd == std::string::npos &&
                (headerEnd = request.find("\r\n\r\n")) != std::string::npos) {
                // A header line of its own: a cookie the answer set may hold the words too.
                const auto at = request.find("\r\nContent-Length: ");
                if (at != std::string::npos && at < headerEnd)
                    bodyLength = std::strtoul(request.c_str() + at + 18, nullptr, 10);
            }
        }
    }

    int m_listener = -1;
    int m_port = 0;
    std::mutex m_mutex;
    std::string m_response;
};

class FixedPrompt final : public CredentialsPrompt {
public:
    std::optional<Credentials> ask(const std::string&, std::stop_token) override
    {
        return Credentials{"anna", "geheim"};
    }
};

// A status line or an error as the POP3 server writes it.
void checkStatusLine(std::string answer)
{
    trimControlsInPlace(answer);
    makeSevenBit(answer);
    for (const char c : answer)
        FUZZ_CHECK(static_cast<unsigned char>(c) <= 0x7F);
    if (!answer.empty())
        FUZZ_CHECK(static_cast<unsigned char>(answer.front()) > 0x20 &&
                   static_cast<unsigned char>(answer.back()) > 0x20);
}

void checkError(const std::exception& e)
{
    std::string reply = "-ERR " + oneLine(e.what());
    makeSevenBit(reply);
    FUZZ_CHECK(reply.find_first_of("\r\n") == std::string::npos);
}

template <typename Call> void reading(Call call)
{
    try {
        checkStatusLine(call());
    } catch (const ScriptError& e) {
        checkError(e);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static RawHttpServer server;
    static FixedPrompt prompt;
    server.setResponse(fuzz::asText(data, size));
    const std::string folder = "http://127.0.0.1:" + std::to_string(server.port()) + "/mail";

    TargetAccountSettings account;
    account.servername = "pop.example.org";
    account.username = "anna";
    account.password = "geheim";
    account.port = 110;

    Pop3ClientClass pop3(size % 2 ? &prompt : nullptr);
    pop3.setScriptURL(folder);
    pop3.setScriptPassword("abc");
    pop3.targetAccountSettings = account;
    try {
        pop3.login();
        reading([&] { return pop3.stat(); });
        reading([&] { return pop3.list(); });
        reading([&] { return pop3.uidl(1); });
        reading([&] { return pop3.top(1, 5); });
        try {
            std::string message = pop3.retr(1);
            trimControlsInPlace(message);
        } catch (const ScriptError& e) {
            checkError(e);
        }
        pop3.dele(1);
        pop3.rset();
        pop3.dele(2);
        pop3.quit();
    } catch (const ScriptError& e) {
        checkError(e);
    }

    SmtpClientClass smtp(nullptr);
    smtp.setScriptURL(folder);
    account.accountType = AccountType::Smtp;
    account.port = 25;
    smtp.targetAccountSettings = account;
    try {
        const std::string answer =
            smtp.sendMail("anna@example.org", {"bob@example.org"}, "Hallo", "Subject: Hallo\r\n\r\nText\r\n");
        (void)(answer.find("250 ") != std::string::npos && answer.find("-ERR ") == std::string::npos);
        checkStatusLine(answer);
        smtp.test(folder + "/quillex.php");
    } catch (const ScriptError& e) {
        checkError(e);
    }
    try {
        FUZZ_CHECK(smtp.getUploadLimit(folder + "/quillex.php") >= 0);
    } catch (const ScriptError& e) {
        checkError(e);
    }
    return 0;
}
