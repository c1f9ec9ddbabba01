/*
 * Starts tinyproxy in the foreground (-d) on a free loopback port with a configuration written
 * into a temporary folder. Basic authentication is added only when a user name is given. The
 * constructor waits until the port accepts connections and throws with tinyproxy's output if it
 * never does. url() builds the address clients use, while log() and requestCount() read
 * tinyproxy's log file afterwards.
 */
#include "support/http_proxy.h"

#include <stdexcept>

namespace quillex::test {

HttpProxy::HttpProxy(const std::string& userName, const std::string& password)
    : m_userName(userName), m_password(password)
{
    m_port = freePort();
    // LogLevel Connect makes tinyproxy log the per-request lines that requestCount() searches for.
    std::string config = "Port " + std::to_string(m_port) +
                         "\n"
                         "Listen 127.0.0.1\n"
                         "Allow 127.0.0.1\n"
                         "Timeout 60\n"
                         "LogLevel Connect\n"
                         "PidFile \"" +
                         (m_dir / "tinyproxy.pid").string() +
                         "\"\n"
                         "LogFile \"" +
                         (m_dir / "tinyproxy.log").string() + "\"\n";
    // An empty user name leaves the proxy open, and the password is then ignored.
    if (!userName.empty())
        config += "BasicAuth " + userName + " " + password + "\n";
    writeFile(m_dir / "tinyproxy.conf", config);
    ProcessOptions options;
    options.logFile = m_dir / "tinyproxy.out";
    m_process = std::make_unique<ChildProcess>(
        std::vector<std::string>{"tinyproxy", "-d", "-c", (m_dir / "tinyproxy.conf").string()}, options);
    if (!waitFor([&] { return portOpen(m_port); }))
        throw std::runtime_error("tinyproxy did not start on port " + std::to_string(m_port) + ": " +
                                 readFile(m_dir / "tinyproxy.out"));
}

HttpProxy::~HttpProxy() = default;

std::string HttpProxy::url(bool withCredentials) const
{
    std::string credentials;
    // Credentials go into the URL only when they are asked for and a user name exists, so
    // url(false) tests the missing-credentials path.
    if (withCredentials && !m_userName.empty())
        credentials = m_userName + ":" + m_password + "@";
    return "http://" + credentials + "127.0.0.1:" + std::to_string(m_port);
}

std::string HttpProxy::log() const
{
    return readFile(m_dir / "tinyproxy.log");
}

int HttpProxy::requestCount(const std::string& startingWith) const
{
    const std::string text = log();
    const std::string marker = "]: Request (file descriptor ";
    int count = 0;
    // Each occurrence of the marker counts as one request. Searching again from pos + 1 moves past
    // the occurrence just found.
    for (auto pos = text.find(marker); pos != std::string::npos; pos = text.find(marker, pos + 1)) {
        const auto start = text.find("): ", pos);
        // The text after "): " is the request line. An empty prefix always compares equal, so the
        // default counts every request.
        if (start != std::string::npos && text.compare(start + 3, startingWith.size(), startingWith) == 0)
            ++count;
    }
    return count;
}

} // namespace quillex::test
