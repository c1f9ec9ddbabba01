// A peer on another machine, played by a network namespace joined to this one
// by a veth pair: it reaches the servers but may not log in.

#include "gateway/pop3_server_module.h"
#include "gateway/server_fixture.h"
#include "gateway/smtp_server_module.h"
#include "support/process.h"

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quillex {
namespace {

// A namespace with its own /30 of the benchmarking range, named after this
// process so that parallel runs do not collide.
class RemoteHost {
public:
    // Builds the namespace in the order the steps list: namespace, veth pair, peer end moved in,
    // then addresses and links up on both sides; the first failing command stops construction with
    // its text in error, and the later steps are not run.
    RemoteHost()
    {
        const int pid = static_cast<int>(::getpid());
        m_name = "qxsrv" + std::to_string(pid);
        m_hostSide = "qxh" + std::to_string(pid);
        const std::string peerSide = "qxp" + std::to_string(pid);
        const std::string net = "198.19." + std::to_string((pid >> 6) & 0xFF) + ".";
        const int base = (pid & 0x3F) * 4;
        hostAddress = net + std::to_string(base + 1);
        peerAddress = net + std::to_string(base + 2);
        const std::vector<std::vector<std::string>> steps = {
            {"ip", "netns", "add", m_name},
            {"ip", "link", "add", m_hostSide, "type", "veth", "peer", "name", peerSide},
            {"ip", "link", "set", peerSide, "netns", m_name},
            {"ip", "addr", "add", hostAddress + "/30", "dev", m_hostSide},
            {"ip", "link", "set", m_hostSide, "up"},
            {"ip", "netns", "exec", m_name, "ip", "addr", "add", peerAddress + "/30", "dev", peerSide},
            {"ip", "netns", "exec", m_name, "ip", "link", "set", peerSide, "up"},
            {"ip", "netns", "exec", m_name, "ip", "link", "set", "lo", "up"},
        };
        for (const auto& step : steps) {
            const auto result = test::runCommand(step);
            if (result.exitCode != 0) {
                // The message keeps the first three words of the step and the command's stderr;
                // each test skips when error is set.
                error = step[0] + " " + step[1] + " " + step[2] + ": " + result.err;
                return;
            }
        }
    }
    // Runs even after a failed constructor and ignores the command results. Deleting one veth end
    // removes its peer too, and the namespace goes last.
    ~RemoteHost()
    {
        test::runCommand({"ip", "link", "del", m_hostSide});
        test::runCommand({"ip", "netns", "del", m_name});
    }

    // Runs argv inside the namespace, so its sockets use the peer address and reach this machine
    // over the veth pair.
    test::CommandResult run(const std::vector<std::string>& argv)
    {
        std::vector<std::string> all = {"ip", "netns", "exec", m_name};
        all.insert(all.end(), argv.begin(), argv.end());
        return test::runCommand(all);
    }

    // error stays empty when every setup step succeeded.
    std::string hostAddress, peerAddress, error;

private:
    std::string m_name, m_hostSide;
};

// Sends each line and prints every reply line it gets, one per output line.
constexpr const char* dialogue = R"(
import socket, sys
host, port, lines = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
s = socket.create_connection((host, port), timeout=20)
f = s.makefile('rb')
def reply():
    while True:
        line = f.readline().decode()
        print(line.rstrip('\r\n'))
        if not line or line[:4] not in ('250-',):
            return line
reply()
for l in lines:
    s.sendall(l.encode() + b'\r\n')
    if reply().startswith('Forbidden'):
        reply()
)";

TEST(RemotePeer, GetsTheGreetingButNoLoginAndIsLogged)
{
    // Creating namespaces and links needs root, so other users skip rather than fail.
    if (::geteuid() != 0)
        GTEST_SKIP() << "network namespaces need root";
    RemoteHost remote;
    if (!remote.error.empty())
        GTEST_SKIP() << "no network namespace here: " << remote.error;

    test::ServerOwner owner;
    // Both modules are built from a context for the host-side address, so the peer in the
    // namespace can reach them.
    Pop3ServerModule pop3(owner.context(remote.hostAddress));
    SmtpServerModule smtp(owner.context(remote.hostAddress));
    const int pop3Port = test::freePort(), smtpPort = test::freePort();
    pop3.setPort(pop3Port);
    pop3.setTlsPort(test::freePort());
    pop3.setEnabled(true);
    smtp.setPort(smtpPort);
    test::useFreeSidePorts(smtp);
    smtp.setEnabled(true);
    ASSERT_TRUE(pop3.active() && smtp.active());

    const auto pop3Result =
        remote.run({"/usr/bin/python3", "-c", dialogue, remote.hostAddress, std::to_string(pop3Port),
                    "USER u@mail.example.org", "PASS pw", "LIST", "QUIT"});
    ASSERT_EQ(pop3Result.exitCode, 0) << pop3Result.err;
    // Trace of the dialogue: the greeting, then one reply per sent line; PASS draws the refusal
    // naming the peer's address, LIST is refused as not logged in, and QUIT still ends politely.
    EXPECT_EQ(pop3Result.out, "+OK Welcome to Quillex 1.10 POP3 Server\n"
                              "+OK Password required\n"
                              "-ERR Forbidden: Your client with IP " +
                                  remote.peerAddress +
                                  " is not allowed to access the pop3 server.\n"
                                  "-ERR Please login first\n"
                                  "+OK Have a nice day\n");

    // The 250- lines of EHLO are read up to the last one and their content is not pinned, hence
    // HasSubstr below. AUTH LOGIN and the two encoded lines each get one reply; the one after the
    // second line starts with Forbidden, so the script also reads the 535 that follows, then MAIL
    // and QUIT get theirs.
    const auto smtpResult =
        remote.run({"/usr/bin/python3", "-c", dialogue, remote.hostAddress, std::to_string(smtpPort),
                    "EHLO far.away", "AUTH LOGIN", "dUBzLm9yZw==", "cHc=", "MAIL FROM:<u@s.org>", "QUIT"});
    ASSERT_EQ(smtpResult.exitCode, 0) << smtpResult.err;
    EXPECT_THAT(smtpResult.out, testing::HasSubstr("334 UGFzc3dvcmQ6\n"
                                                   "Forbidden: Your client with IP " +
                                                   remote.peerAddress +
                                                   " is not allowed to send mail.\n"
                                                   "535 5.7.0 Authentication Failed\n"
                                                   "550 5.7.1 u@s.org Sender Not Permitted\n"
                                                   "221 2.0.0 Signing Off\n"));

    // Each refusal must also reach the owner's log, and the connection itself is logged with its
    // port.
    EXPECT_TRUE(owner.logged("Nicht erlaubter Zugriff auf den POP3-Server durch: " + remote.peerAddress +
                             " Es darf nur mit localhost zugegriffen werden."));
    EXPECT_TRUE(owner.logged("Nicht erlaubter Zugriff auf den SMTP-Server durch: " + remote.peerAddress +
                             ". Es darf nur mit localhost zugegriffen werden."));
    EXPECT_TRUE(owner.logged(remote.peerAddress + " hat die Verbindung über Port " +
                             std::to_string(pop3Port) + " zum POP3-Server aufgebaut."));
    // No command of the peer may have been passed on to the web script.
    EXPECT_TRUE(owner.script.bodies().empty());
}

// Connects to each port and prints "open" or "refused", one per line.
constexpr const char* probe = R"(
import socket, sys
for port in sys.argv[2:]:
    try:
        socket.create_connection((sys.argv[1], int(port)), timeout=10).close()
        print('open')
    except OSError:
        print('refused')
)";

TEST(RemotePeer, ReachesNoListenerOfTheDefaultAddresses)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "network namespaces need root";
    RemoteHost remote;
    if (!remote.error.empty())
        GTEST_SKIP() << "no network namespace here: " << remote.error;

    test::ServerOwner owner;
    ServerContext context = owner.context();
    // Replaces the listen addresses chosen by owner.context() with those a default ServerContext
    // has, so the test checks the defaults themselves.
    context.listenAddresses = ServerContext{}.listenAddresses;
    Pop3ServerModule pop3(context);
    SmtpServerModule smtp(context);
    const int pop3Port = test::freePort(), pop3sPort = test::freePort(), smtpPort = test::freePort();
    const int submissionPort = test::freePort(), smtpsPort = test::freePort();
    pop3.setPort(pop3Port);
    pop3.setTlsPort(pop3sPort);
    pop3.setEnabled(true);
    smtp.setPort(smtpPort);
    smtp.setSubmissionPort(submissionPort);
    smtp.setTlsPort(smtpsPort);
    smtp.setEnabled(true);
    ASSERT_TRUE(pop3.active() && smtp.active());

    std::vector<std::string> argv = {"/usr/bin/python3", "-c", probe, remote.hostAddress};
    // Every POP3 and SMTP port is probed, plain and TLS, submission included.
    for (const int port : {pop3Port, pop3sPort, smtpPort, submissionPort, smtpsPort})
        argv.push_back(std::to_string(port));
    const auto result = remote.run(argv);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // One line per port, in argv order; all five must be refused from the peer.
    EXPECT_EQ(result.out, "refused\nrefused\nrefused\nrefused\nrefused\n");
    EXPECT_TRUE(owner.script.bodies().empty());

    // The machine itself reaches every listener over both loopback addresses.
    for (const char* address : {"127.0.0.1", "::1"})
        for (const int port : {pop3Port, pop3sPort, smtpPort, submissionPort, smtpsPort})
            EXPECT_TRUE(test::portOpen(port, address)) << address << " " << port;
}

// Where the servers are opened to the network, a peer there gets no login
// and cannot keep a connection: it ends after the idle time.
TEST(RemotePeer, AnIdleConnectionFromTheNetworkEndsAfterTheIdleTime)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "network namespaces need root";
    RemoteHost remote;
    if (!remote.error.empty())
        GTEST_SKIP() << "no network namespace here: " << remote.error;

    test::ServerOwner owner;
    // Opens the server to the veth address as well as loopback.
    ServerContext context = owner.context(std::vector<std::string>{"127.0.0.1", remote.hostAddress});
    // A 1 s idle limit lets the server close long before the peer's own 30 s socket timeout.
    context.limits.pop3IdleTimeout = std::chrono::seconds(1);
    Pop3ServerModule pop3(context);
    const int pop3Port = test::freePort();
    pop3.setPort(pop3Port);
    pop3.setTlsPort(test::freePort());
    pop3.setEnabled(true);
    ASSERT_TRUE(pop3.active());

    // Reads the greeting, then waits (at most 30 s) for the server to close.
    const auto result = remote.run({"/usr/bin/python3", "-c", R"(
import socket, sys, time
s = socket.create_connection((sys.argv[1], int(sys.argv[2])), timeout=30)
f = s.makefile('rb')
print(f.readline().decode().rstrip())
print('closed' if f.readline() == b'' else 'data')
)",
                                    remote.hostAddress, std::to_string(pop3Port)});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // closed means the second readline saw the end of the stream; a socket timeout would make the
    // script raise and fail the exit code check above.
    EXPECT_EQ(result.out, "+OK Welcome to Quillex 1.10 POP3 Server\nclosed\n");
    // The log must name the peer and the 1 s limit that was set above.
    EXPECT_TRUE(owner.waitForLog(remote.peerAddress +
                                 " hat den POP3-Server 1 s lang nicht angesprochen; Verbindung getrennt."));
}

} // namespace
} // namespace quillex
