/*
 * Runs Pop3ServerModule over real sockets. WireClient sends raw lines and reads exact bytes.
 * owner.script stands in for the mailbox: it records each request body with its form-encoded
 * fields and answers per command. The owner also collects log lines, statistics records and shown
 * messages. start opens the plain and implicit-TLS listeners, and login takes a fresh connection
 * through greeting, USER and PASS. The tests compare reply bytes, forwarded request fields, log
 * lines, statistics and listener start and stop.
 */
#include "gateway/pop3_server_module.h"
#include "gateway/server_fixture.h"
#include "gateway/tcp_server.h"
#include "gateway/wire_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

namespace quillex {
namespace {

using test::WireClient;
using testing::ElementsAre;

// The mailbox stand-in's RETR and TOP answers: status line, dot-stuffed text, ".".
std::string stuffed(std::string text)
{
    // Adds CRLF if missing, doubles a dot at the start and after each CRLF, then adds the ".\r\n"
    // end marker. For example, "Line\r\n.dot line\r\n" becomes "Line\r\n..dot line\r\n.\r\n". A
    // dot after a bare LF stays single.
    if (!text.ends_with("\r\n"))
        text += "\r\n";
    std::string out = text.starts_with(".") ? "." : "";
    for (std::size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        // The i > 0 test keeps text[i - 1] in range.
        if (text[i] == '\n' && i > 0 && text[i - 1] == '\r' && i + 1 < text.size() && text[i + 1] == '.')
            out += '.';
    }
    return out + ".\r\n";
}

// All 256 byte values, including NUL, CR and LF, to show that message content passes through
// unchanged.
std::string everyByte()
{
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes.push_back(static_cast<char>(i));
    return bytes;
}

class Pop3Server : public testing::Test {
protected:
    // Ports are set before enabling, and active() confirms that both listeners opened.
    void start()
    {
        module.setPort(port);
        module.setTlsPort(tlsPort);
        module.setEnabled(true);
        ASSERT_TRUE(module.active());
    }
    // A logged-in connection.
    std::unique_ptr<WireClient> login(bool tls = false, const std::string& user = "u@mail.example.org")
    {
        // With tls set, the client connects to the implicit-TLS port and handshakes before reading
        // the greeting.
        auto client = std::make_unique<WireClient>(tls ? tlsPort : port, tls);
        EXPECT_EQ(client->readLine(), "+OK Welcome to Quillex 1.10 POP3 Server\r\n");
        EXPECT_EQ(client->command("USER " + user), "+OK Password required\r\n");
        EXPECT_EQ(client->command("PASS pw"), "+OK Login OK\r\n");
        return client;
    }

    test::ServerOwner owner;
    Pop3ServerModule module{owner.context()};
    int port = test::freePort();
    int tlsPort = test::freePort();
};

TEST_F(Pop3Server, SessionFromGreetingToQuit)
{
    const std::string first = "Subject: one\r\n\r\nLine\r\n.dot line\r\n";
    const std::string second = "Subject: bytes\r\n\r\n" + everyByte() + "\r\n";
    owner.script.addMessage(first);
    owner.script.addMessage(second);
    start();
    const auto before = std::chrono::system_clock::now();
    // The name is split at the last "@", so the user is "a@b" and the server is
    // "mail.example.org", as bodies[0] shows.
    auto c = login(false, "a@b@mail.example.org");
    // STAT's size is the sum of both message lengths.
    EXPECT_EQ(c->command("STAT"), "+OK 2 " + std::to_string(first.size() + second.size()) + "\r\n");
    EXPECT_EQ(c->command("LIST"), "+OK 2 messages\r\n");
    EXPECT_EQ(c->readMultiline(),
              "1 " + std::to_string(first.size()) + "\r\n2 " + std::to_string(second.size()) + "\r\n.\r\n");
    EXPECT_THAT(c->command("UIDL 1"), testing::StartsWith("+OK 1 uid-"));
    // TOP goes out byte for byte like RETR: 8-bit headers are legitimate mail.
    c->send("TOP 2 1\r\n");
    const std::string topReply = "+OK top follows\r\n" + stuffed("Subject: bytes\r\n\r\n" + everyByte());
    EXPECT_EQ(c->readBytes(topReply.size()), topReply);
    // RETR goes out byte for byte.
    c->send("RETR 2\r\n");
    const std::string retrReply = "+OK " + std::to_string(second.size()) + " octets\r\n" + stuffed(second);
    EXPECT_EQ(c->readBytes(retrReply.size()), retrReply);
    // Every other reply stays 7-bit.
    owner.script.setAnswer("POP3_STAT", "+OK 2 \xC3\xA4\x80");
    EXPECT_EQ(c->command("STAT"), "+OK 2 ???\r\n");
    // The repeated DELE is accepted both times and DELE 0 is refused. Only one POP3_DELE_MSGS
    // request appears, with MESSAGE_NUMS "1", and it comes last, at QUIT.
    EXPECT_EQ(c->command("DELE 1"), "+OK marked as deleted.\r\n");
    EXPECT_EQ(c->command("DELE 1"), "+OK marked as deleted.\r\n");
    EXPECT_EQ(c->command("DELE 0"), "-ERR No such message.\r\n");
    EXPECT_EQ(c->command("QUIT"), "+OK Have a nice day\r\n");
    EXPECT_TRUE(c->closedByPeer());

    const auto bodies = owner.script.bodies();
    ASSERT_EQ(bodies.size(), 8u);
    // The plain listener reports port 110 without TLS to the script.
    EXPECT_EQ(bodies[0],
              "SCRIPTPASSWORD=secret&COMMAND=POP3_LOGIN&ACCOUNTTYPE=POP3&SERVERNAME=mail.example.org"
              "&USERNAME=a@b&PASSWORD=pw&SERVERPORT=110&USESSL=0&VERSION=1.10");
    EXPECT_THAT(owner.script.commands(), ElementsAre("POP3_LOGIN", "POP3_STAT", "POP3_LIST", "POP3_UIDL",
                                                     "POP3_TOP", "POP3_RETR", "POP3_STAT", "POP3_DELE_MSGS"));
    // bodies[2] is the LIST request, and -1 stands for "no message number given".
    EXPECT_EQ(owner.script.fields(bodies[2])["MESSAGE_ID"], "-1");
    // bodies[4] is the TOP request, and it carries the line count 1.
    EXPECT_EQ(owner.script.fields(bodies[4])["NUM_LINES"], "1");
    EXPECT_EQ(owner.script.fields(bodies[7])["MESSAGE_NUMS"], "1");

    const std::string p = std::to_string(port);
    // The disconnect line can be written after the QUIT reply reaches the client, so it is waited
    // for.
    ASSERT_TRUE(
        owner.waitForLog("127.0.0.1 hat die Verbindung zum POP3-Server über Port " + p + " beendet."));
    EXPECT_EQ(owner.log().front(),
              "127.0.0.1 hat die Verbindung über Port " + p + " zum POP3-Server aufgebaut.");
    // mailCount is 1 because only RETR counts here, not TOP. byteCount is the RETR answer after
    // its status line, dot-stuffing and end marker included.
    ASSERT_TRUE(owner.waitForStatistics(1));
    const auto& call = owner.statistics.calls.at(0);
    EXPECT_EQ(call.kind, "pop3");
    EXPECT_EQ(call.mailCount, 1);
    // Everything after the status line of the script's answer.
    EXPECT_EQ(call.byteCount, static_cast<std::int64_t>(stuffed(second).size()));
    // One second of slack below the start allows for clock granularity.
    EXPECT_GE(call.lastAccess, before - std::chrono::seconds(1));
    EXPECT_LE(call.lastAccess, std::chrono::system_clock::now());
}

TEST_F(Pop3Server, LoginRefusals)
{
    start();
    struct Case {
        const char* user;
        const char* pass;
        const char* scriptAnswer; // for POP3_LOGIN; "" = accept
        const char* reply;
        bool requestMade;
    };
    const std::string missing =
        "-ERR No servername, username or password found. Specify destination servername "
        "with @ behind the username.\r\n";
    // Missing user, server or password parts are refused without a script request. A script
    // refusal gets "-ERR " in front of its whole answer, with the inner line break turned into a
    // space and the trailing one dropped.
    const Case cases[] = {
        {"nodomain", "pw", "", missing.c_str(), false},
        {"@host", "pw", "", missing.c_str(), false},
        {"user@", "pw", "", missing.c_str(), false},
        {"u@h", "", "", missing.c_str(), false},
        // The script's whole answer is the message; its line break does not
        // make a second reply line.
        {"u@h", "pw", "-ERR bad password\r\n", "-ERR -ERR bad password\r\n", true},
        {"u@h", "pw", "-ERR two\r\nlines\r\n", "-ERR -ERR two lines\r\n", true},
    };
    // Each case uses a new connection. The script and log persist across cases, so requests and
    // log lines are counted from their sizes before the case.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.user) + "/" + c.pass);
        test::MailScript& script = owner.script;
        const std::size_t requestsBefore = script.bodies().size();
        const std::size_t logBefore = owner.log().size();
        if (*c.scriptAnswer)
            script.setAnswer("POP3_LOGIN", c.scriptAnswer);
        WireClient client(port);
        client.readLine();
        client.command(std::string("USER ") + c.user);
        EXPECT_EQ(client.command(std::string("PASS ") + c.pass), c.reply);
        EXPECT_EQ(script.bodies().size() - requestsBefore, c.requestMade ? 1u : 0u);
        // After a refusal the connection still answers, but it is not logged in.
        EXPECT_EQ(client.command("NOOP"), "+OK NOOP\r\n"); // still in step
        EXPECT_EQ(client.command("STAT"), "-ERR Please login first\r\n");
        const auto log = owner.log();
        EXPECT_THAT(std::vector<std::string>(log.begin() + logBefore, log.end()),
                    testing::Contains("Anmeldung beim POP3-Server fehlgeschlagen."));
    }
    // The server name is what follows the last "@".
    owner.script.setAnswer("POP3_LOGIN", "+OK");
    login(false, "a@b@c");
    const auto fields = owner.script.lastFields("POP3_LOGIN");
    EXPECT_EQ(fields.at("SERVERNAME"), "c");
    EXPECT_EQ(fields.at("USERNAME"), "a@b");
}

TEST_F(Pop3Server, ScriptErrorsReachTheMailProgramAndTheLog)
{
    owner.script.addMessage("Subject: x\r\n\r\nx\r\n");
    start();
    auto c = login();
    owner.script.setAnswer("POP3_STAT", "-ERR locked\r\n");
    // The script's error reaches the client behind "-ERR " and is logged with the client address
    // and the command name.
    EXPECT_EQ(c->command("STAT"), "-ERR -ERR locked\r\n");
    EXPECT_EQ(c->command("NOOP"), "+OK NOOP\r\n");
    EXPECT_TRUE(owner.logged("127.0.0.1 Fehler in STAT command -ERR locked"));
    // RETR errors are answered but not logged.
    EXPECT_EQ(c->command("RETR 9"), "-ERR -ERR no such message\r\n");
    for (const auto& line : owner.log())
        EXPECT_THAT(line, testing::Not(testing::HasSubstr("RETR")));
    // Before login nothing reaches the script.
    const std::size_t before = owner.script.bodies().size();
    // On a connection that is not logged in, LIST is refused without any request to the script.
    WireClient fresh(port);
    fresh.readLine();
    EXPECT_EQ(fresh.command("LIST"), "-ERR Please login first\r\n");
    EXPECT_EQ(owner.script.bodies().size(), before);
}

// The plain listener maps to port 110 without TLS and the TLS listener to 995 with TLS. Both
// values are taken from the POP3_LOGIN request.
TEST_F(Pop3Server, ListenerDecidesTheRealServersPortAndTls)
{
    start();
    login(false)->command("QUIT");
    EXPECT_EQ(owner.script.lastFields("POP3_LOGIN").at("SERVERPORT"), "110");
    EXPECT_EQ(owner.script.lastFields("POP3_LOGIN").at("USESSL"), "0");
    login(true)->command("QUIT");
    EXPECT_EQ(owner.script.lastFields("POP3_LOGIN").at("SERVERPORT"), "995");
    EXPECT_EQ(owner.script.lastFields("POP3_LOGIN").at("USESSL"), "1");
}

TEST_F(Pop3Server, ConnectionEndingWithoutQuitDeletesNothingAndHandsOverItsCounters)
{
    // Answers of 1000 and 2000 characters after their status lines.
    const std::string header = "Subject: s\r\n\r\n";
    // The header is 14 bytes, so the first message is 14 + 981 + 2 = 997 bytes. stuffed adds
    // ".\r\n", making the answer 1000. The "- 5" covers the CRLF and the end marker, and the
    // second message gives 2000 the same way.
    owner.script.addMessage(header + std::string(1000 - header.size() - 5, 'a') + "\r\n");
    owner.script.addMessage(header + std::string(2000 - header.size() - 5, 'b') + "\r\n");
    start();
    {
        // The connection is dropped without QUIT when c goes out of scope.
        auto c = login();
        for (const char* n : {"1", "2"}) {
            c->send(std::string("RETR ") + n + "\r\n");
            c->readMultiline();
        }
        EXPECT_EQ(c->command("DELE 2"), "+OK marked as deleted.\r\n");
    }
    ASSERT_TRUE(owner.waitForStatistics(1));
    // Both RETRs are counted, and DELE 2 never reaches the script, as the command list confirms.
    EXPECT_EQ(owner.statistics.calls[0].mailCount, 2);
    EXPECT_EQ(owner.statistics.calls[0].byteCount, 3000);
    EXPECT_THAT(owner.script.commands(), ElementsAre("POP3_LOGIN", "POP3_RETR", "POP3_RETR"));
}

// A line of 8 KiB is still a command; one byte more ends the connection
// after the error reply, whatever follows.
TEST_F(Pop3Server, OverlongLineGetsTheErrorAndTheConnectionCloses)
{
    start();
    WireClient c(port);
    c.readLine();
    // The 8192-byte line is still parsed and echoed as an unknown command.
    EXPECT_EQ(c.command(std::string(8192, 'X')),
              "-ERR Sorry, Unknown Command: " + std::string(8192, 'X') + "\r\n");
    // 8193 bytes with no line end exceed the limit, so the error comes and the connection closes.
    c.send(std::string(8193, 'Y'));
    EXPECT_EQ(c.readLine(), "-ERR Line too long\r\n");
    EXPECT_TRUE(c.closedByPeer());
    // The open-connection count drops to zero once the server side has finished.
    EXPECT_TRUE(test::waitFor([&] { return module.getCurrentOpenConnections() == 0; }));
}

TEST_F(Pop3Server, ConnectionListHasALinePerConnection)
{
    start();
    std::vector<std::string> lines;
    EXPECT_EQ(module.getCurrentOpenConnections(lines), 0);
    EXPECT_TRUE(lines.empty());
    // Reading each greeting ensures that both connections are accepted before counting. Plain and
    // TLS connections give the same line.
    WireClient a(port), b(tlsPort, true);
    a.readLine();
    b.readLine();
    EXPECT_EQ(module.getCurrentOpenConnections(lines), 2);
    EXPECT_THAT(lines, ElementsAre("127.0.0.1pop3\tVerbunden mit POP3-Server - empfängt E-Mail",
                                   "127.0.0.1pop3\tVerbunden mit POP3-Server - empfängt E-Mail"));
}

TEST_F(Pop3Server, PortInUseShowsTheMessageAndLeavesTheServerEnabledButInactive)
{
    // This listener holds tlsPort with a handler that does nothing, so the module's TLS listener
    // cannot bind.
    TcpServer holder({{0, "127.0.0.1", static_cast<std::uint16_t>(tlsPort), nullptr, 0}},
                     [](SocketStream&, int) {});
    module.setPort(port);
    module.setTlsPort(tlsPort);
    module.setEnabled(true);
    EXPECT_TRUE(module.enabled());
    EXPECT_FALSE(module.active());
    // The module stays enabled but inactive, and the plain listener that had opened is closed
    // again.
    EXPECT_FALSE(test::portOpen(port)); // the plain listener was stopped again
    const auto shown = owner.presenter.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text,
              "Beim Starten des POP3-Servers ist ein Fehler \"Address already in use (127.0.0.1 port " +
                  std::to_string(tlsPort) +
                  ")\" aufgetreten. Wahrscheinlich läuft ein anderes Server-Programm auf Ihrem "
                  "Rechner und nutzt den Port. Möglich ist ebenfalls, dass ein Firewall den Start des "
                  "POP3-Servers verhindert. \r\rBitte kontrollieren Sie unter Menü Konfiguration - "
                  "Einstellungen die Angabe des Ports für den POP3-Server.");
    EXPECT_EQ(shown[0].caption, "Fehler");
    EXPECT_EQ(shown[0].kind, MsgKind::Error);
    EXPECT_EQ(shown[0].buttons, MsgButtons::Ok);
    EXPECT_THAT(owner.log(),
                ElementsAre("POP3-Server wird heruntergefahren...", "POP3-Server wurde heruntergefahren."));
}

TEST_F(Pop3Server, StopCutsEveryConnectionAlsoOneWaitingForASlowScript)
{
    owner.script.addMessage("Subject: s\r\n\r\nbody\r\n");
    start();
    auto slow = login();
    WireClient idle(port);
    idle.readLine();
    owner.script.setDelay("POP3_RETR", 120);
    slow->send("RETR 1\r\n");
    ASSERT_TRUE(test::waitFor([&] { return owner.script.commands().back() == "POP3_RETR"; }));

    // The owner's thread stops the server while the connection waits for the
    // script; nothing may wait for the owner in turn.
    auto stopped = std::async(std::launch::async, [&] { module.setEnabled(false); });
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "stopping hangs";
    EXPECT_FALSE(module.active());
    EXPECT_TRUE(slow->closedByPeer());
    EXPECT_TRUE(idle.closedByPeer());
    EXPECT_EQ(module.getCurrentOpenConnections(), 0);
    // Each of the two connections hands over its statistics record as it is cut.
    ASSERT_TRUE(owner.waitForStatistics(2));
    EXPECT_TRUE(owner.logged("POP3-Server wurde heruntergefahren."));
}

TEST_F(Pop3Server, RestartAndPortChangeKeepTlsOnItsPort)
{
    start();
    // Disabling closes the TLS listener as well, and enabling reopens it.
    module.setEnabled(false);
    EXPECT_FALSE(test::portOpen(tlsPort));
    module.setEnabled(true);
    login(true)->command("QUIT");
    const int newPort = test::freePort();
    // Changing the plain port while the module is active moves only that listener. The old port
    // closes, and TLS keeps its port and its USESSL flag.
    module.setPort(newPort);
    EXPECT_TRUE(module.active());
    EXPECT_FALSE(test::portOpen(port));
    // login uses the fixture's port, so it is updated to the new one.
    port = newPort;
    login(false)->command("QUIT");
    login(true)->command("QUIT");
    EXPECT_EQ(owner.script.lastFields("POP3_LOGIN").at("USESSL"), "1");
}

} // namespace
} // namespace quillex
