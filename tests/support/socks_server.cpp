/*
 * Starts one of three SOCKS server programs as a child process on a free loopback port, then reads
 * its log back as a list of connection targets. The constructor builds the command line for the
 * chosen kind, starts it and waits until the port accepts connections. connections() parses the
 * log with the pattern for that kind's line format.
 */
#include "support/socks_server.h"

#include <regex>
#include <sstream>
#include <stdexcept>

namespace quillex::test {

SocksServer::SocksServer(Kind kind, const std::string& user, const std::string& password) : m_kind(kind)
{
    // The port is only free when asked; the server binds it later.
    m_port = freePort();
    const std::string port = std::to_string(m_port);
    std::vector<std::string> argv;
    switch (kind) {
    case Kind::MicroSocks:
        argv = {"microsocks", "-i", "127.0.0.1", "-p", port};
        // Credentials are passed only when a user name is given; a password alone is dropped.
        if (!user.empty())
            argv.insert(argv.end(), {"-u", user, "-P", password});
        break;
    case Kind::Dante:
        // Dante's config logs to socks.log and listens and connects on 127.0.0.1. It needs no
        // authentication and relays only connect requests between loopback addresses.
        writeFile(m_dir / "danted.conf", "logoutput: " + (m_dir / "socks.log").string() +
                                             "\n"
                                             "internal: 127.0.0.1 port = " +
                                             port +
                                             "\n"
                                             "external: 127.0.0.1\n"
                                             "clientmethod: none\n"
                                             "socksmethod: none\n"
                                             "user.privileged: root\n"
                                             "user.unprivileged: nobody\n"
                                             "client pass {\n  from: 127.0.0.0/8 to: 0.0.0.0/0\n}\n"
                                             "socks pass {\n  from: 127.0.0.0/8 to: 127.0.0.0/8\n"
                                             "  command: connect\n  log: connect\n}\n");
        argv = {"danted", "-f", (m_dir / "danted.conf").string(), "-p", (m_dir / "danted.pid").string()};
        break;
    case Kind::Socks4a:
        argv = {"/usr/bin/python3", std::string(QUILLEX_TEST_DIR) + "/support/socks4_server.py", port,
                (m_dir / "socks.log").string()};
        break;
    }
    ProcessOptions options;
    // microsocks's own output serves as socks.log. Dante and the script write socks.log
    // themselves, so their output goes to socks.out.
    options.logFile = m_dir / (kind == Kind::MicroSocks ? "socks.log" : "socks.out");
    m_process = std::make_unique<ChildProcess>(argv, options);
    // When the port never opens, both files go into the exception text; a file that does not exist
    // reads as empty.
    if (!waitFor([&] { return portOpen(m_port); }))
        throw std::runtime_error(argv[0] + " did not start on port " + port + ": " +
                                 readFile(m_dir / "socks.out") + readFile(m_dir / "socks.log"));
}

SocksServer::~SocksServer() = default;

std::string SocksServer::log() const
{
    return readFile(m_dir / "socks.log");
}

std::vector<std::string> SocksServer::connections() const
{
    // microsocks: "client[4] 127.0.0.1: connected to 127.0.0.1:2121"
    // dante:      "tcp/connect [: 127.0.0.1.5 127.0.0.1.1080 -> 127.0.0.1.6 127.0.0.1.2121"
    // our script: "CONNECT 127.0.0.1:2121 user"
    static const std::regex micro(R"(connected to (\S+:\d+))");
    static const std::regex dante(R"(tcp/connect \[: .* -> \S+ (\S+)\.(\d+)\s*$)");
    static const std::regex script(R"(^CONNECT (\S+:\d+))");
    std::vector<std::string> targets;
    std::istringstream in(log());
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (m_kind == Kind::MicroSocks && std::regex_search(line, m, micro))
            targets.push_back(m[1]);
        else if (m_kind == Kind::Dante && std::regex_search(line, m, dante))
            targets.push_back(m[1].str() + ":" + m[2].str());
        else if (m_kind == Kind::Socks4a && std::regex_search(line, m, script))
            targets.push_back(m[1]);
    }
    return targets;
}

} // namespace quillex::test
