// What a peer cannot do to the servers: keep a connection open without a
// word, stall a TLS handshake, or open connections without end.

#include "gateway/pop3_server_module.h"
#include "gateway/server_fixture.h"
#include "gateway/smtp_server_module.h"
#include "gateway/wire_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

namespace quillex {
namespace {

using namespace std::chrono_literals;
using test::WireClient;

// Each test builds its own modules from the owner's context, changing only the limits. Ports are
// picked free once per test object, so the modules and clients agree on them.
class ServerLimitsTest : public testing::Test {
protected:
    // Starts from the owner's default context (loopback listener, recording log, statistics and
    // presenter) and replaces only the limits.
    ServerContext context(ServerLimits limits)
    {
        ServerContext c = owner.context();
        c.limits = limits;
        return c;
    }

    void startPop3(ServerLimits limits)
    {
        pop3 = std::make_unique<Pop3ServerModule>(context(limits));
        pop3->setPort(pop3Port);
        pop3->setTlsPort(pop3sPort);
        pop3->setEnabled(true);
        // ASSERT_TRUE in a void helper only returns from the helper. The test body goes on, so a
        // failed start shows up as later failures.
        ASSERT_TRUE(pop3->active());
    }

    void startSmtp(ServerLimits limits)
    {
        smtp = std::make_unique<SmtpServerModule>(context(limits));
        smtp->setPort(smtpPort);
        // The submission and implicit-TLS ports also go to free ports, so enabling SMTP does not
        // bind the usual ones.
        test::useFreeSidePorts(*smtp);
        smtp->setEnabled(true);
        ASSERT_TRUE(smtp->active());
    }

    test::ServerOwner owner;
    int pop3Port = test::freePort(), pop3sPort = test::freePort(), smtpPort = test::freePort();
    std::unique_ptr<Pop3ServerModule> pop3;
    std::unique_ptr<SmtpServerModule> smtp;
};

TEST_F(ServerLimitsTest, AnIdleConnectionEndsAfterItsProtocolsIdleTime)
{
    ServerLimits limits;
    limits.pop3IdleTimeout = 1500ms;
    limits.smtpIdleTimeout = 1s;
    startPop3(limits);
    startSmtp(limits);

    // POP3 gets no command after its greeting, so it is the connection left silent while SMTP is
    // kept busy.
    WireClient pop3Client(pop3Port);
    EXPECT_THAT(pop3Client.readLine(), testing::StartsWith("+OK"));
    WireClient smtpClient(smtpPort);
    EXPECT_THAT(smtpClient.readLine(), testing::StartsWith("220 "));
    // A client that keeps talking keeps its connection well past the idle time.
    for (int i = 0; i < 8; ++i) {
        std::this_thread::sleep_for(400ms);
        ASSERT_EQ(smtpClient.command("NOOP"), "250 2.0.0 OK\r\n") << i;
    }
    // After the loop the SMTP client stops talking, so its connection is now idle as well and is
    // expected to be closed.
    EXPECT_TRUE(smtpClient.closedByPeer());
    EXPECT_TRUE(pop3Client.closedByPeer());
    // The log gives the idle time in the unit it was set in: 1500 ms stays in milliseconds, while
    // 1 s is printed in seconds.
    EXPECT_TRUE(owner.waitForLog("127.0.0.1 hat den POP3-Server 1500 ms lang nicht angesprochen; "
                                 "Verbindung getrennt."));
    EXPECT_TRUE(owner.waitForLog("127.0.0.1 hat den SMTP-Server 1 s lang nicht angesprochen; "
                                 "Verbindung getrennt."));
    EXPECT_TRUE(owner.waitForLog("127.0.0.1 hat die Verbindung zum POP3-Server über Port " +
                                 std::to_string(pop3Port) + " beendet."));
}

// The idle time counts the mail program's silence, not the script's.
TEST_F(ServerLimitsTest, ASlowScriptIsNotTakenForAnIdleClient)
{
    ServerLimits limits;
    limits.pop3IdleTimeout = 1s;
    startPop3(limits);
    // STAT is delayed by 2.5 s in the script, longer than the 1 s idle limit. The answer must
    // still arrive, so time spent waiting for the script must not count as client silence.
    owner.script.setDelay("POP3_STAT", 2.5);
    WireClient c(pop3Port);
    c.readLine();
    EXPECT_EQ(c.command("USER u@mail.example.org"), "+OK Password required\r\n");
    EXPECT_EQ(c.command("PASS pw"), "+OK Login OK\r\n");
    // "+OK 0 " expects an empty mailbox, since no message was added.
    EXPECT_THAT(c.command("STAT"), testing::StartsWith("+OK 0 "));
}

TEST_F(ServerLimitsTest, AStalledTlsHandshakeEndsAndIsLogged)
{
    ServerLimits limits;
    limits.tlsHandshakeTimeout = 1s;
    startPop3(limits);
    startSmtp(limits);

    // Implicit TLS: the peer connects and never says hello.
    WireClient implicit(pop3sPort);
    // The implicit-TLS port is expected to drop the connection once the 1 s handshake limit runs
    // out.
    EXPECT_TRUE(implicit.closedByPeer());
    // STLS and STARTTLS accepted, then silence.
    WireClient stls(pop3Port);
    stls.readLine();
    EXPECT_EQ(stls.command("STLS"), "+OK Begin TLS negotiation\r\n");
    EXPECT_TRUE(stls.closedByPeer());
    WireClient startTls(smtpPort);
    startTls.readLine();
    EXPECT_EQ(startTls.command("STARTTLS"), "220 2.0.0 Ready to start TLS\r\n");
    EXPECT_TRUE(startTls.closedByPeer());

    // Each of the three ports logs its own handshake failure, naming the configured 1 s.
    for (const int port : {pop3sPort, pop3Port, smtpPort})
        EXPECT_TRUE(owner.waitForLog("TLS-Handshake mit 127.0.0.1 über Port " + std::to_string(port) +
                                     " fehlgeschlagen: nicht innerhalb von 1 s abgeschlossen"))
            << port;
}

TEST_F(ServerLimitsTest, ConnectionsBeyondTheLimitAreRefusedAtOnce)
{
    ServerLimits limits;
    // With a limit of 3, the fourth connection is closed at once, without a greeting.
    limits.maxConnections = 3;
    startSmtp(limits);
    std::vector<std::unique_ptr<WireClient>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<WireClient>(smtpPort));
        EXPECT_THAT(held.back()->readLine(), testing::StartsWith("220 ")) << i;
    }
    WireClient refused(smtpPort);
    EXPECT_TRUE(refused.closedByPeer());
    EXPECT_TRUE(owner.waitForLog("Verbindung von 127.0.0.1 über Port " + std::to_string(smtpPort) +
                                 " abgewiesen: schon 3 Verbindungen offen."));
    // The held ones work on; once one leaves, a new one is served.
    EXPECT_EQ(held[0]->command("NOOP"), "250 2.0.0 OK\r\n");
    EXPECT_EQ(held[0]->command("QUIT"), "221 2.0.0 Signing Off\r\n");
    // This step is retried through waitFor because the server may not yet count the quit
    // connection as gone. Each attempt opens and drops its own client.
    EXPECT_TRUE(test::waitFor([&] {
        WireClient next(smtpPort);
        return next.readLine().starts_with("220 ");
    }));
}

} // namespace
} // namespace quillex
