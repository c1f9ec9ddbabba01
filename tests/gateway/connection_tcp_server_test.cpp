/*
 * Tests the TCP layer that the gateway builds on. TcpServer opens one or more listeners, each with
 * an id and an optional TLS context, and runs the given session function with a SocketStream and
 * the listener id for each accepted connection. The tests cover plain and implicit-TLS listeners
 * side by side, how IPv4 and IPv6 peers are reported, how stop() cuts blocked sessions and gives
 * up on stuck ones, what happens when connection threads cannot start, and port conflicts and
 * failed handshakes. Separate tests cover how TLS set-up names its errors and which addresses
 * isLocalAddress accepts.
 */
#include "gateway/local_address.h"
#include "gateway/tcp_server.h"
#include "gateway/tls_context.h"
#include "gateway/wire_client.h"
#include "support/sandbox.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <future>
#include <thread>

namespace quillex {
namespace {

using test::WireClient;

// Echoes each line with the listener's id and the peer address until "bye".
void echoSession(SocketStream& stream, int id)
{
    // Bytes are collected across reads, because one read may end in the middle of a line or hold
    // several lines.
    std::string pending;
    char buffer[256];
    // The loop ends when readSome returns 0, which ends the session.
    for (std::size_t n; (n = stream.readSome(buffer, sizeof buffer)) > 0;) {
        pending.append(buffer, n);
        for (std::size_t eol; (eol = pending.find("\r\n")) != std::string::npos;) {
            const std::string line = pending.substr(0, eol);
            // Drops the line together with its CR LF, leaving any following bytes for the next
            // pass.
            pending.erase(0, eol + 2);
            // Returning without a reply ends the session, and the server then closes the
            // connection; the first test relies on this when it checks closedByPeer.
            if (line == "bye")
                return;
            // The reply carries the listener id, the peer address and its family, so a client can
            // tell which listener served it and how the peer was seen.
            stream.write(std::to_string(id) + " " + stream.peerAddress() +
                         (stream.peerIsV6() ? " v6 " : " v4 ") + line + "\r\n");
        }
    }
}

std::shared_ptr<asio::ssl::context> tlsContext()
{
    return makeServerTlsContext(TlsFiles::inFolder(QUILLEX_TLS_DIR));
}

TEST(TcpServer, PlainAndImplicitTlsListenersRunConnectionsSideBySide)
{
    const int plainPort = test::freePort(), tlsPort = test::freePort();
    // Listener 1 is plain and listener 2 carries a TLS context. Clients a and c both reach
    // listener 1 and so see id 1 in their replies.
    TcpServer server({{1, "127.0.0.1", static_cast<std::uint16_t>(plainPort), nullptr, 32768},
                      {2, "127.0.0.1", static_cast<std::uint16_t>(tlsPort), tlsContext(), 0}},
                     echoSession);
    WireClient a(plainPort), b(tlsPort, true), c(plainPort);
    EXPECT_EQ(a.command("one"), "1 127.0.0.1 v4 one\r\n");
    EXPECT_EQ(b.command("two"), "2 127.0.0.1 v4 two\r\n");
    EXPECT_EQ(c.command("three"), "1 127.0.0.1 v4 three\r\n");
    // All three connections are still open here, so all three are counted.
    EXPECT_EQ(server.connectionCount(), 3u);
    a.send("bye\r\n");
    EXPECT_TRUE(a.closedByPeer());
    // The count drops only after the session thread has ended, which happens after the client has
    // seen the close, so it is polled.
    EXPECT_TRUE(test::waitFor([&] { return server.connectionCount() == 2; }));
}

TEST(TcpServer, DualStackListenerShowsIpv4PeersAsIpv4AndIpv6PeersAsIpv6)
{
    const int port = test::freePort();
    TcpServer server({{0, "::", static_cast<std::uint16_t>(port), nullptr, 0}}, echoSession);
    WireClient v4(port), v6(port, false, "::1");
    EXPECT_EQ(v4.command("x"), "0 127.0.0.1 v4 x\r\n");
    EXPECT_EQ(v6.command("y"), "0 ::1 v6 y\r\n");
}

TEST(TcpServer, StopCutsBlockedConnectionsAndRunsTheirHooks)
{
    const int port = test::freePort();
    std::atomic<int> hooks{0}, ended{0};
    auto server = std::make_unique<TcpServer>(
        std::vector<ListenerConfig>{{0, "127.0.0.1", static_cast<std::uint16_t>(port), nullptr, 0}},
        [&](SocketStream& stream, int) {
            // The hook is set while the session is blocked in a read. The test counts how many
            // times stop() fires it.
            stream.setCutHook([&] { ++hooks; });
            stream.write("ready\r\n");
            char c;
            // The read blocks until the connection is cut, and then readSome returns 0.
            while (stream.readSome(&c, 1) > 0) {
            }
            // The hook is cleared before the session ends, so nothing calls it after this point.
            stream.setCutHook(nullptr);
            ++ended;
        });
    WireClient a(port), b(port);
    ASSERT_EQ(a.readLine(), "ready\r\n");
    ASSERT_EQ(b.readLine(), "ready\r\n");
    // stop() runs on another thread so that a hang shows up as a timeout instead of blocking the
    // test run.
    auto stopped = std::async(std::launch::async, [&] { server->stop(); });
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // Two hooks and two ended sessions show that stop() cut both blocked connections and let both
    // sessions run to their end.
    EXPECT_EQ(hooks, 2);
    EXPECT_EQ(ended, 2);
    EXPECT_TRUE(a.closedByPeer());
    // After stop() the listening port no longer accepts connections.
    EXPECT_FALSE(test::portOpen(port));
}

// Returns the "Threads:" count from /proc/self/status; substr(8) skips the label, and stoi skips
// the blank space after it. If no such line is found, it returns 1.
int threadsOfThisProcess()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Threads:", 0) == 0)
            return std::stoi(line.substr(8));
    return 1;
}

// A server that cannot start a connection thread drops that connection and
// keeps serving. The process limit only binds a user without privileges, so
// the server runs in a child under a user id nobody else has.
TEST(TcpServer, ConnectionsBeyondTheThreadLimitAreDroppedAndTheServerLives)
{
    // Switching to another user id needs root.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to change to a user the thread limit applies to";
    // The pipe carries the port that the child's server was given from the child back to the
    // parent.
    int portPipe[2];
    ASSERT_EQ(::pipe(portPipe), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(portPipe[0]);
        // Gives a user id between 50000 and 59999, taken from the child's pid.
        const uid_t uid = 50000 + static_cast<uid_t>(::getpid() % 10000);
        // The group is changed first, because after setuid drops root, setgid would fail.
        if (::setgid(uid) != 0 || ::setuid(uid) != 0)
            ::_exit(3);
        try {
            // Static, so the capture-less session lambda can still set it.
            static std::atomic<bool> quit{false};
            // Port 0 leaves the choice of port to the system, and the parent learns it through the
            // pipe.
            TcpServer server({{0, "127.0.0.1", 0, nullptr, 0}}, [](SocketStream& stream, int) {
                stream.write("hi\r\n");
                char buffer[64];
                for (std::size_t n; (n = stream.readSome(buffer, sizeof buffer)) > 0;)
                    if (std::string_view(buffer, n).find("quit") != std::string_view::npos)
                        quit = true;
            });
            // Room for two connection threads beside the ones running now.
            const rlim_t limit = static_cast<rlim_t>(threadsOfThisProcess() + 2);
            const rlimit nproc{limit, limit};
            // The limit is set only after the server has started, so the threads it already runs
            // are not refused.
            if (::setrlimit(RLIMIT_NPROC, &nproc) != 0)
                ::_exit(4);
            const std::uint16_t port = server.port(0);
            // Sending the port only after the limit is in place means the parent's clients all
            // meet the limited server.
            if (::write(portPipe[1], &port, sizeof port) != sizeof port)
                ::_exit(5);
            // Waits up to 600 times 100 ms, that is 60 seconds, for a client to send "quit".
            for (int i = 0; i < 600 && !quit; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            server.stop();
            ::_exit(quit ? 0 : 6);
        } catch (...) {
            ::_exit(7);
        }
    }
    ::close(portPipe[1]);
    std::uint16_t port = 0;
    // Blocks until the child has written the port.
    ASSERT_EQ(::read(portPipe[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));
    ::close(portPipe[0]);

    int served = 0;
    {
        std::vector<std::unique_ptr<WireClient>> clients;
        // All ten clients are kept open so each one that was served holds its thread. A dropped
        // connection does not get "hi" and so is not counted.
        for (int i = 0; i < 10; ++i) {
            clients.push_back(std::make_unique<WireClient>(port));
            served += clients.back()->readLine() == "hi\r\n" ? 1 : 0;
        }
        int status = 0;
        // WNOHANG returns 0 while the child is still running, so 0 shows the server survived the
        // dropped connections.
        EXPECT_EQ(::waitpid(child, &status, WNOHANG), 0) << "the server process ended";
    }
    EXPECT_GE(served, 1);
    EXPECT_LT(served, 10) << "the thread limit never took effect";

    // Once the served connections ended, their threads are free again.
    std::unique_ptr<WireClient> late;
    // The first clients are destroyed at the end of the block above. New connections are tried
    // until one is served again, showing that the threads became free.
    EXPECT_TRUE(test::waitFor([&] {
        late = std::make_unique<WireClient>(port);
        return late->readLine() == "hi\r\n";
    }));
    if (late)
        late->send("quit\r\n");
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

// A session stuck somewhere the cut does not reach: stop() gives up on it
// after a while, and the thread may still finish later without harm.
TEST(TcpServer, StopReturnsWhenASessionIgnoresTheCut)
{
    // State shared between the session thread and the test; the mutex guards all three flags.
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool entered = false, released = false, ended = false;
    };
    // Held by shared_ptr so the gate stays alive for a session thread that keeps running after the
    // server is gone.
    auto gate = std::make_shared<Gate>();
    std::vector<std::string> log;
    const int port = test::freePort();
    auto server = std::make_unique<TcpServer>(
        std::vector<ListenerConfig>{{0, "127.0.0.1", static_cast<std::uint16_t>(port), nullptr, 0}},
        [gate](SocketStream& stream, int) {
            std::unique_lock lock(gate->mutex);
            gate->entered = true;
            gate->changed.notify_all();
            // The session waits on a condition variable, which cutting the connection does not
            // wake.
            gate->changed.wait(lock, [&] { return gate->released; });
            stream.write("late\r\n"); // the stream is still there, only cut
            gate->ended = true;
            gate->changed.notify_all();
        },
        [&log](const std::string& line) { log.push_back(line); });
    WireClient client(port);
    {
        std::unique_lock lock(gate->mutex);
        // Waits until a session is actually running before the server is torn down.
        ASSERT_TRUE(gate->changed.wait_for(lock, std::chrono::seconds(20), [&] { return gate->entered; }));
    }
    // Destroying the server stops it. The wait allows stopWait plus some slack before the test
    // calls it a hang.
    auto stopped = std::async(std::launch::async, [&] { server.reset(); });
    ASSERT_EQ(stopped.wait_for(TcpServer::stopWait + std::chrono::seconds(20)), std::future_status::ready)
        << "stopping hangs";
    EXPECT_TRUE(client.closedByPeer());
    // Exactly one log line is expected: the notice that the connection's thread goes on running
    // without the server.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0],
              "Verbindung von 127.0.0.1 endet nicht nach dem Trennen; ihr Thread läuft allein weiter.");
    {
        std::unique_lock lock(gate->mutex);
        // Releasing the gate lets the left-behind thread write to its cut stream and finish. The
        // test waits for that ending.
        gate->released = true;
        gate->changed.notify_all();
        EXPECT_TRUE(gate->changed.wait_for(lock, std::chrono::seconds(20), [&] { return gate->ended; }));
    }
}

TEST(TcpServer, TakenPortIsReportedAndNothingStaysOpen)
{
    // Both ports are free at first, and holder then takes one of them.
    const int free = test::freePort(), taken = test::freePort();
    TcpServer holder({{0, "127.0.0.1", static_cast<std::uint16_t>(taken), nullptr, 0}}, echoSession);
    try {
        // The second server opens the free port first and then fails on the taken one, so its
        // constructor throws.
        TcpServer second({{0, "127.0.0.1", static_cast<std::uint16_t>(free), nullptr, 0},
                          {1, "127.0.0.1", static_cast<std::uint16_t>(taken), nullptr, 0}},
                         echoSession);
        FAIL() << "listening on a taken port succeeded";
    } catch (const std::runtime_error& e) {
        // The error names both the cause and the port.
        EXPECT_NE(std::string(e.what()).find("in use"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(std::to_string(taken)), std::string::npos) << e.what();
    }
    // The listener already opened on the free port is closed again when construction fails.
    EXPECT_FALSE(test::portOpen(free));
}

TEST(TcpServer, FailedTlsHandshakeNeverReachesTheSession)
{
    const int port = test::freePort();
    std::atomic<int> sessions{0};
    TcpServer server({{0, "127.0.0.1", static_cast<std::uint16_t>(port), tlsContext(), 0}},
                     [&](SocketStream&, int) { ++sessions; });
    {
        // A plain-text client on a TLS port fails the handshake, and the server closes the
        // connection.
        WireClient plain(port);
        plain.send("USER someone\r\n");
        EXPECT_TRUE(plain.closedByPeer());
    }
    // The failed connection is no longer counted once it has been dropped.
    EXPECT_TRUE(test::waitFor([&] { return server.connectionCount() == 0; }));
    // The session function was never called for it.
    EXPECT_EQ(sessions, 0);
}

TEST(TlsContext, MissingOrWrongFilesAreNamed)
{
    // An empty folder holds no certificate, and the error names the missing file.
    test::TempDir dir;
    try {
        makeServerTlsContext(TlsFiles::inFolder(dir.path().string()));
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("quillex.cert"), std::string::npos) << e.what();
    }
    TlsFiles wrongPhrase = TlsFiles::inFolder(QUILLEX_TLS_DIR);
    // The right files with the wrong pass phrase must also throw.
    wrongPhrase.passPhrase = "wrong";
    EXPECT_THROW(makeServerTlsContext(wrongPhrase), std::runtime_error);
}

TEST(LocalAddress, OnlyTheMachineItself)
{
    struct Case {
        const char* address;
        bool ipv6;
        bool local;
    };
    const Case cases[] = {
        {"127.0.0.1", false, true},
        {"::1", true, true},
        {"0:0:0:0:0:0:0:1", true, true},
        {"00:00:00:00:00:00:00:01", true, true},
        {"::ffff:127.0.0.1", true, true},
        {"127.0.0.2", false, false}, // loopback net, but not the address the machine uses
        {"127.0.0.1", true, false},
        {"::1", false, false},
        {"0:0:0:0:0:0:0:0", true, false}, // the unspecified address is nobody
        {"::", true, false},
        {"198.18.0.2", false, false},
        {"::ffff:198.18.0.2", true, false},
        {"fe80::1", true, false},
        {"", false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isLocalAddress(c.address, c.ipv6), c.local) << c.address << (c.ipv6 ? " v6" : " v4");
}

} // namespace
} // namespace quillex
