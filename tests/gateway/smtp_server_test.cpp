/*
 * Runs SmtpServerModule over real TCP connections on a free port. A WireClient speaks the
 * protocol, and a test::ServerOwner supplies the context: a scripted mail endpoint that records
 * request bodies and returns the answers tests set, a statistics sink, a log and a presenter for
 * shown messages. Fixture helpers chain together: start enables the module; login connects, checks
 * the greeting and runs EHLO and AUTH LOGIN; send runs MAIL, RCPT and DATA and returns the final
 * reply. Tests then inspect the form fields posted to the script, log lines, statistics calls,
 * connection states and port handling.
 */
#include "gateway/base64.h"
#include "gateway/server_fixture.h"
#include "gateway/server_text.h"
#include "gateway/smtp_server_module.h"
#include "gateway/tcp_server.h"
#include "gateway/wire_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace quillex {
namespace {

using test::WireClient;
using testing::ElementsAre;

// Yields the 256 byte values 0 to 255 in order, so byte-for-byte transport through the script
// request can be checked.
std::string everyByte()
{
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes.push_back(static_cast<char>(i));
    return bytes;
}

class SmtpServer : public testing::Test {
protected:
    // ASSERT_TRUE here returns only from start; the calling test continues even if the module did
    // not become active.
    void start()
    {
        module.setPort(port);
        module.setEnabled(true);
        ASSERT_TRUE(module.active());
    }
    // Reads the multi-line EHLO reply; returns it whole.
    static std::string ehlo(WireClient& c)
    {
        c.send("EHLO client.example\r\n");
        std::string all;
        // Collects reply lines until the one starting with "250 ", which ends a multi-line reply,
        // or until readLine yields an empty string.
        for (std::string line = c.readLine(); !line.empty(); line = c.readLine()) {
            all += line;
            if (line.compare(0, 4, "250 ") == 0)
                break;
        }
        return all;
    }
    // Checks both prompts and returns the third reply, leaving the caller to decide what success
    // or failure looks like.
    static std::string auth(WireClient& c, const std::string& user, const std::string& password)
    {
        EXPECT_EQ(c.command("AUTH LOGIN"), "334 VXNlcm5hbWU6\r\n");
        EXPECT_EQ(c.command(base64Encode(user)), "334 UGFzc3dvcmQ6\r\n");
        return c.command(base64Encode(password));
    }
    std::unique_ptr<WireClient> login(const std::string& user = "u@smtp.example.org")
    {
        auto c = std::make_unique<WireClient>(port);
        EXPECT_EQ(c->readLine(), "220 Welcome to Quillex 1.10 SMTP server\r\n");
        ehlo(*c);
        EXPECT_EQ(auth(*c, user, "pw"), "235 2.7.0  welcome " + user + "\r\n");
        return c;
    }
    // MAIL, RCPT for each, DATA with the (already dot-stuffed) text; the final reply.
    static std::string send(WireClient& c, const std::vector<std::string>& rcpts,
                            const std::string& stuffedData)
    {
        EXPECT_EQ(c.command("MAIL FROM:<Sender@X.org>"), "250 2.1.0 Sender@X.org Address Okay\r\n");
        for (const auto& r : rcpts)
            EXPECT_EQ(c.command("RCPT TO:<" + r + ">"), "250 2.1.5 " + r + " Address Okay\r\n");
        EXPECT_EQ(c.command("DATA"), "354 Start mail input; end with <CRLF>.<CRLF>\r\n");
        // command ends the line, so data that already ends in CRLF followed by "." forms the end
        // marker.
        return c.command(stuffedData + ".");
    }

    SmtpServer() { test::useFreeSidePorts(module); }

    test::ServerOwner owner;
    // Declared after owner because the module is built from owner's context.
    SmtpServerModule module{owner.context()};
    int port = test::freePort();
};

TEST_F(SmtpServer, MessageTravelsInOneRequestByteForByte)
{
    start();
    const std::string message = "From: Sender <sender@x.org>\r\n"
                                "To: a@y.org\r\n"
                                "Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?=\r\n"
                                "\r\n" +
                                everyByte() + "\r\n.line with a dot\r\n";
    const std::string wire = "From: Sender <sender@x.org>\r\n"
                             "To: a@y.org\r\n"
                             "Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?=\r\n"
                             "\r\n" +
                             everyByte() + "\r\n..line with a dot\r\n";
    auto c = login("u@smtp.example.org");
    EXPECT_EQ(send(*c, {"A@y.org", "b@Z.org"}, wire), "250 Ok\r\n");
    // A refresh is asked for at once, the counters come when the connection ends.
    ASSERT_TRUE(owner.waitForStatistics(1));
    EXPECT_EQ(owner.statistics.calls[0].kind, "update");
    EXPECT_EQ(c->command("QUIT"), "221 2.0.0 Signing Off\r\n");
    EXPECT_TRUE(c->closedByPeer());

    ASSERT_EQ(owner.script.bodies().size(), 1u);
    const std::string body = owner.script.bodies()[0];
    // MAILSUBJECT carries the still-encoded subject, percent-encoded, so "=" becomes %3D and "-"
    // becomes %2D.
    EXPECT_THAT(body, testing::StartsWith(
                          "SCRIPTPASSWORD=secret&COMMAND=SMTP_SENDMAIL&ACCOUNTTYPE=SMTP"
                          "&SERVERNAME=smtp.example.org&USERNAME=u&PASSWORD=pw&SERVERPORT=25"
                          "&USESSL=0&VERSION=1.10&MAILFROM=Sender@X.org&RCPTTO=a@y.org,b@z.org"
                          "&MAILSUBJECT=%3D%3FUTF%2D8%3FQ%3FGr%3DC3%3DBC%3DC3%3D9Fe%3F%3D&SMTPDATA="));
    // Decoding the form field gives back the unstuffed message exactly, including all 256 byte
    // values.
    EXPECT_EQ(test::MailScript::fields(body)["SMTPDATA"], message);

    ASSERT_TRUE(owner.waitForStatistics(2));
    EXPECT_EQ(owner.statistics.calls[1].kind, "smtp");
    EXPECT_EQ(owner.statistics.calls[1].mailCount, 1);
    // The byte count is the size of the unstuffed message, not of the dot-stuffed wire text.
    EXPECT_EQ(owner.statistics.calls[1].byteCount, static_cast<std::int64_t>(message.size()));
    const std::string p = std::to_string(port);
    // Log lines in order: connect, size attempt, sent with the decoded subject, disconnect.
    EXPECT_THAT(owner.log(),
                ElementsAre("127.0.0.1 hat die Verbindung über Port " + p + " zum SMTP-Server aufgebaut.",
                            "127.0.0.1 versucht eine E-Mail mit einer Größe von " +
                                std::to_string(message.size()) + " Byte zu versenden.",
                            "E-Mail mit Betreff \"Grüße\" versendet.",
                            "127.0.0.1 hat die Verbindung zum SMTP-Server über Port " + p + " beendet."));
}

TEST_F(SmtpServer, MailFunctionGetsToRecipientsAndTheOthersInTheHeader)
{
    start();
    const std::string message = "From: s@x.org\r\n"
                                "To: Friend <friend@y.org>,\r\n"
                                " \"Other\" <other@y.org>\r\n"
                                "Cc: copy@y.org\r\n"
                                "Subject: s\r\n"
                                "\r\n"
                                "body\r\n";
    // friend is in To with different case, copy is in Cc, and hidden appears only in the envelope.
    const std::vector<std::string> rcpts = {"Friend@y.org", "copy@y.org", "hidden@z.org"};
    // "phpmail" in any case selects the mail function even in SMTP mode.
    auto c = login("u@PHPMail");
    EXPECT_EQ(send(*c, rcpts, message), "250 Ok\r\n");
    auto fields = owner.script.lastFields("SMTP_SENDMAIL");
    // In mail-function mode RCPTTO keeps only the To recipients. The To line is removed, and the
    // envelope-only recipient goes into a Bcc line before the blank line.
    EXPECT_EQ(fields["ACCOUNTTYPE"], "PHPMail");
    EXPECT_EQ(fields["RCPTTO"], "friend@y.org");
    EXPECT_EQ(fields["SMTPDATA"], "From: s@x.org\r\n"
                                  "Cc: copy@y.org\r\n"
                                  "Subject: s\r\n"
                                  "Bcc: hidden@z.org\r\n"
                                  "\r\n"
                                  "body\r\n");

    // In SMTP mode the same message goes out untouched to all three, in RCPT order.
    auto d = login("u@smtp.example.org");
    EXPECT_EQ(send(*d, rcpts, message), "250 Ok\r\n");
    fields = owner.script.lastFields("SMTP_SENDMAIL");
    EXPECT_EQ(fields["ACCOUNTTYPE"], "SMTP");
    EXPECT_EQ(fields["RCPTTO"], "friend@y.org,copy@y.org,hidden@z.org");
    EXPECT_EQ(fields["SMTPDATA"], message);

    // With the mail function as the default, any server name uses it.
    module.setSmtpServerUseSmtp(false);
    auto e = login("u@smtp.example.org");
    EXPECT_EQ(send(*e, {"friend@y.org"}, message), "250 Ok\r\n");
    EXPECT_EQ(owner.script.lastFields("SMTP_SENDMAIL")["ACCOUNTTYPE"], "PHPMail");
}

TEST_F(SmtpServer, ScriptAnswerDecidesWhetherTheMessageWasSent)
{
    start();
    struct Case {
        const char* answer;
        bool sent;
    };
    // Only the plain "250 OK" counts as sent. "-ERR" before or after it, another status code or an
    // empty answer each gives 451.
    const Case cases[] = {
        {"250 OK", true}, {"-ERR x 250 OK", false}, {"250 OK, -ERR later", false}, {"451 not now\r\n", false},
        {"", false},
    };
    auto c = login();
    int sent = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.answer);
        owner.script.setAnswer("SMTP_SENDMAIL", k.answer);
        EXPECT_EQ(send(*c, {"a@y.org"}, "Subject: Betreff\r\n\r\nx\r\n"),
                  k.sent ? "250 Ok\r\n" : "451 4.3.0 Local Processing Error\r\n");
        sent += k.sent;
        // The log quotes the answer up to its first CR; "451 not now\r\n" is logged as "451 not
        // now". Answers without a CR are quoted whole, since find returns npos.
        if (!k.sent) {
            EXPECT_EQ(owner.log().back(),
                      "E-Mail mit Betreff \"Betreff\" NICHT versendet, Fehler: " +
                          std::string(k.answer).substr(0, std::string(k.answer).find('\r')));
        }
    }
    // After a failure the next message starts from nothing: one recipient only.
    EXPECT_EQ(c->command("MAIL FROM:<s@x.org>"), "250 2.1.0 s@x.org Address Okay\r\n");
    EXPECT_EQ(c->command("RCPT TO:<only@y.org>"), "250 2.1.5 only@y.org Address Okay\r\n");
    owner.script.setAnswer("SMTP_SENDMAIL", "250 OK");
    EXPECT_EQ(c->command("DATA"), "354 Start mail input; end with <CRLF>.<CRLF>\r\n");
    EXPECT_EQ(c->command("Subject: s\r\n\r\nx\r\n."), "250 Ok\r\n");
    // Only the one recipient of this transaction is posted, so nothing from the failed ones was
    // kept.
    EXPECT_EQ(owner.script.lastFields("SMTP_SENDMAIL")["RCPTTO"], "only@y.org");
    c->command("QUIT");
    ASSERT_TRUE(owner.waitFor(
        [&] { return !owner.statistics.calls.empty() && owner.statistics.calls.back().kind == "smtp"; }));
    // mailCount counts successful sends only: the one "250 OK" case plus this last message.
    EXPECT_EQ(owner.statistics.calls.back().mailCount, sent + 1);
}

TEST_F(SmtpServer, UnreachableScriptIsLoggedAndRefused)
{
    // A separate owner gives the broken module its own log. Its script URL points at a freshly
    // chosen free port.
    test::ServerOwner other;
    auto context = other.context();
    const int deadPort = test::freePort();
    context.scriptConnection = [deadPort] {
        return ScriptConnection{"http://127.0.0.1:" + std::to_string(deadPort) + "/", "", {}};
    };
    // Uses the fixture's port; the fixture module was never started here, so login below reaches
    // this module.
    SmtpServerModule broken(context);
    broken.setPort(port);
    test::useFreeSidePorts(broken);
    broken.setEnabled(true);
    auto c = login();
    EXPECT_EQ(send(*c, {"a@y.org"}, "Subject: s\r\n\r\nx\r\n"), "451 4.3.0 Local Processing Error\r\n");
    const std::string last = other.log().back();
    EXPECT_THAT(last, testing::StartsWith("Fehler beim Versand der E-Mail, Fehler: \""));
    // The logged error carries the connection failure text, which names the unreachable port.
    EXPECT_THAT(last, testing::HasSubstr(std::to_string(deadPort)));
    EXPECT_THAT(last, testing::EndsWith("\"."));
}

TEST_F(SmtpServer, NothingIsAcceptedWithoutLogin)
{
    start();
    WireClient c(port);
    c.readLine();
    ehlo(c);
    EXPECT_EQ(c.command("MAIL FROM:<s@x.org>"), "550 5.7.1 s@x.org Sender Not Permitted\r\n");
    EXPECT_EQ(c.command("RCPT TO:<a@y.org>"), "550 5.7.1 We do not relay a@y.org\r\n");
    EXPECT_EQ(c.command("DATA"), "503 5.5.1 Bad sequence of commands\r\n");
    const std::string line = "127.0.0.1 versucht eine E-Mail ohne gültige Authentifizierung zu versenden.";
    const auto log = owner.log();
    // MAIL and RCPT each log the unauthenticated attempt once; DATA adds no such line.
    EXPECT_EQ(std::count(log.begin(), log.end(), line), 2);
    EXPECT_TRUE(owner.script.bodies().empty());
}

TEST_F(SmtpServer, InvalidRecipientIsNotCollected)
{
    start();
    auto c = login();
    EXPECT_EQ(c->command("MAIL FROM:<s@x.org>"), "250 2.1.0 s@x.org Address Okay\r\n");
    // A domain without a dot and a domain ending in a dot are both refused with 500 and left out
    // of RCPTTO.
    EXPECT_EQ(c->command("RCPT TO:<a@nodot>"), "500 5.1.1 a@nodot Address Error\r\n");
    EXPECT_EQ(c->command("RCPT TO:<a@y.org.>"), "500 5.1.1 a@y.org. Address Error\r\n");
    EXPECT_EQ(c->command("RCPT TO:<good@y.org>"), "250 2.1.5 good@y.org Address Okay\r\n");
    EXPECT_EQ(c->command("DATA"), "354 Start mail input; end with <CRLF>.<CRLF>\r\n");
    EXPECT_EQ(c->command("Subject: s\r\n\r\n."), "250 Ok\r\n");
    EXPECT_EQ(owner.script.lastFields("SMTP_SENDMAIL")["RCPTTO"], "good@y.org");
}

TEST_F(SmtpServer, LoginRefusalsAndTheirLogLines)
{
    start();
    struct Case {
        const char* user;
        const char* password;
        const char* log; // "" = nothing logged
    };
    // An empty password is logged as empty after "Passwort:", and a non-empty one as "***".
    // "nodomain", "@h" and a bare "phpmail" are refused without the Authentifizierungsfehler line.
    const Case cases[] = {
        {"u@h", "",
         "Zugriff auf den SMTP-Server durch 127.0.0.1 wegen Authentifizierungsfehler verboten; "
         "UserName: u@h Passwort: "},
        // The password is never written to the log.
        {"", "secret",
         "Zugriff auf den SMTP-Server durch 127.0.0.1 wegen Authentifizierungsfehler verboten; "
         "UserName:  Passwort: ***"},
        {"nodomain", "pw", ""},
        {"@h", "pw", ""},
        {"phpmail", "pw", ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.user) + "/" + k.password);
        // Log size before this connection, so only its own lines are compared.
        const std::size_t before = owner.log().size();
        WireClient c(port);
        c.readLine();
        ehlo(c);
        EXPECT_EQ(auth(c, k.user, k.password), "535 5.7.0 Authentication Failed\r\n");
        EXPECT_EQ(c.command("MAIL FROM:<s@x.org>"), "550 5.7.1 s@x.org Sender Not Permitted\r\n");
        // What this connection logged besides its start (the previous one's end may come in between).
        std::vector<std::string> lines;
        const auto log = owner.log();
        // Drops connection start and end lines, since the previous connection's end line may
        // arrive after this connection starts.
        std::copy_if(log.begin() + before, log.end(), std::back_inserter(lines),
                     [](const std::string& l) { return l.find("hat die Verbindung") == std::string::npos; });
        const std::string unauthenticated =
            "127.0.0.1 versucht eine E-Mail ohne gültige Authentifizierung zu versenden.";
        if (*k.log)
            EXPECT_THAT(lines, ElementsAre(k.log, unauthenticated));
        else
            EXPECT_THAT(lines, ElementsAre(unauthenticated));
    }
    // A refused "phpmail" login leaves nothing behind for the next one.
    WireClient c(port);
    c.readLine();
    ehlo(c);
    // A refused "phpmail" login on the same connection must not switch the next, successful login
    // to the mail function.
    auth(c, "phpmail", "pw");
    EXPECT_EQ(auth(c, "u@smtp.example.org", "pw"), "235 2.7.0  welcome u@smtp.example.org\r\n");
    EXPECT_EQ(send(c, {"a@y.org"}, "Subject: s\r\n\r\nx\r\n"), "250 Ok\r\n");
    EXPECT_EQ(owner.script.lastFields("SMTP_SENDMAIL")["ACCOUNTTYPE"], "SMTP");
}

TEST_F(SmtpServer, StartTlsMakesTheScriptUseTlsAndSurvivesARestart)
{
    start();
    // Disabling and enabling once before connecting checks that STARTTLS still works after a
    // restart.
    module.setEnabled(false);
    module.setEnabled(true);
    WireClient c(port);
    c.readLine();
    EXPECT_THAT(ehlo(c), testing::HasSubstr("250-STARTTLS\r\n"));
    EXPECT_EQ(c.command("STARTTLS"), "220 2.0.0 Ready to start TLS\r\n");
    c.startTls();
    EXPECT_THAT(ehlo(c), testing::Not(testing::HasSubstr("STARTTLS")));
    EXPECT_EQ(auth(c, "u@smtp.example.org", "pw"), "235 2.7.0  welcome u@smtp.example.org\r\n");
    EXPECT_EQ(send(c, {"a@y.org"}, "Subject: s\r\n\r\nx\r\n"), "250 Ok\r\n");
    const auto fields = owner.script.lastFields("SMTP_SENDMAIL");
    // USESSL becomes 1 after STARTTLS, while SERVERPORT is posted as 25, as in the plain test.
    EXPECT_EQ(fields.at("USESSL"), "1");
    EXPECT_EQ(fields.at("SERVERPORT"), "25");
}

TEST_F(SmtpServer, FailedHandshakeIsAConnectionErrorHandedOverOnce)
{
    start();
    {
        WireClient c(port);
        c.readLine();
        ehlo(c);
        c.command("STARTTLS");
        // Plain text instead of a TLS hello makes the handshake fail, and the server closes.
        c.send("this is not a TLS hello\r\n\r\n");
        EXPECT_TRUE(c.closedByPeer());
    }
    ASSERT_TRUE(owner.waitForStatistics(1));
    const auto log = owner.log();
    // The failure is logged as a server exception, with no normal "beendet." end line.
    EXPECT_THAT(log.back(), testing::StartsWith("127.0.0.1 Server Exception: "));
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& l) { return l.find("beendet.") != std::string::npos; }),
              0);
    // Running pending dispatcher work adds no second statistics call, so the failed connection is
    // reported once.
    owner.dispatcher.runPending();
    EXPECT_EQ(owner.statistics.calls.size(), 1u);
}

TEST_F(SmtpServer, OverlongLineGetsTheErrorAndTheConnectionCloses)
{
    start();
    WireClient c(port);
    c.readLine();
    // An 8192-byte line is still read as a command and answered as unknown.
    EXPECT_EQ(c.command(std::string(8192, 'X')), "500 5.5.1 Unknown command\r\n");
    // 8193 bytes with no line end exceed the limit, so the server answers and closes without
    // waiting for CRLF.
    c.send(std::string(8193, 'Y'));
    EXPECT_EQ(c.readLine(), "500 5.5.2 Line too long\r\n");
    EXPECT_TRUE(c.closedByPeer());
    EXPECT_TRUE(test::waitFor([&] { return module.getOpenConnections() == 0; }));
}

TEST_F(SmtpServer, ConnectionListShowsEachConnectionsState)
{
    start();
    WireClient a(port), b(port);
    a.readLine();
    b.readLine();
    ehlo(b);
    auth(b, "u@h.org", "pw");
    std::vector<std::string> lines;
    // Lines appear in connection order: a has only been greeted, b has been through AUTH.
    EXPECT_EQ(module.getCurrentOpenConnections(lines), 2);
    EXPECT_THAT(lines, ElementsAre("127.0.0.1smtp\tVerbunden mit SMTP-Server - Connected",
                                   "127.0.0.1smtp\tVerbunden mit SMTP-Server - Authentify"));
    EXPECT_EQ(module.getOpenConnections(), 2);

    // While the script works on the message.
    owner.script.setDelay("SMTP_SENDMAIL", 2);
    b.command("MAIL FROM:<s@x.org>");
    b.command("RCPT TO:<a@y.org>");
    b.command("DATA");
    b.send("Subject: s\r\n\r\nx\r\n.\r\n");
    ASSERT_TRUE(test::waitFor([&] { return owner.script.commands().size() == 1; }));
    lines.clear();
    module.getCurrentOpenConnections(lines);
    EXPECT_THAT(lines, ElementsAre("127.0.0.1smtp\tVerbunden mit SMTP-Server - Connected",
                                   "127.0.0.1smtp\tVerbunden mit SMTP-Server - Sends a message to queue"));
    EXPECT_EQ(b.readLine(), "250 Ok\r\n");
}

// The choice may change while connections are being accepted (each one reads
// it as it opens); the thread sanitizer run checks that this is no race.
TEST_F(SmtpServer, MailFunctionChoiceChangesWhileConnectionsOpen)
{
    start();
    std::atomic<bool> done{false};
    std::thread opener([&] {
        for (int i = 0; i < 20; ++i) {
            WireClient c(port);
            c.readLine();
        }
        done = true;
    });
    // Flips the choice as fast as possible while the other thread opens 20 connections, each
    // reading its greeting.
    for (bool useSmtp = false; !done; useSmtp = !useSmtp)
        module.setSmtpServerUseSmtp(useSmtp);
    opener.join();
    EXPECT_TRUE(module.active());
}

// The submission ports are offered besides the main port: one that equals it
// or that someone else holds is left out with a log line, and the server runs.
TEST_F(SmtpServer, SubmissionPortsTakenOrEqualToTheMainPortAreLeftOut)
{
    const int taken = test::freePort();
    // Occupies the port that is about to be set as the TLS port.
    TcpServer holder({{0, "127.0.0.1", static_cast<std::uint16_t>(taken), nullptr, 0}},
                     [](SocketStream&, int) {});
    module.setSubmissionPort(port);
    module.setTlsPort(taken);
    start();
    EXPECT_TRUE(module.active());
    // Submission ports that cannot be used are only logged; no message is shown.
    EXPECT_TRUE(owner.presenter.shown().empty());
    EXPECT_TRUE(owner.logged("SMTP-Server: Port " + std::to_string(port) +
                             " ist schon ein Port dieses Servers; dort lauscht kein zweiter."));
    EXPECT_TRUE(owner.logged("SMTP-Server lauscht nicht auf 127.0.0.1 Port " + std::to_string(taken) +
                             ": Address already in use"));
    auto c = login();
    EXPECT_EQ(send(*c, {"a@y.org"}, "Subject: s\r\n\r\nx\r\n"), "250 Ok\r\n");
    // Mail through the main port still posts SERVERPORT 25 and USESSL 0.
    EXPECT_EQ(owner.script.lastFields("SMTP_SENDMAIL").at("SERVERPORT"), "25");
    EXPECT_EQ(owner.script.lastFields("SMTP_SENDMAIL").at("USESSL"), "0");
}

TEST_F(SmtpServer, PortInUseShowsTheMessage)
{
    // Holds the main port so that starting the module must fail.
    TcpServer holder({{0, "127.0.0.1", static_cast<std::uint16_t>(port), nullptr, 0}},
                     [](SocketStream&, int) {});
    module.setPort(port);
    module.setEnabled(true);
    EXPECT_TRUE(module.enabled());
    // enabled stays true although the listener could not start.
    EXPECT_FALSE(module.active());
    const auto shown = owner.presenter.shown();
    ASSERT_EQ(shown.size(), 1u);
    // "\r\r" separates the paragraphs of the shown text.
    EXPECT_EQ(shown[0].text,
              "Beim Starten des SMTP-Servers ist ein Fehler \"Address already in use (127.0.0.1 port " +
                  std::to_string(port) +
                  ")\" aufgetreten. Wahrscheinlich läuft ein anderes Server-Programm auf Ihrem "
                  "Rechner und nutzt den Port. Möglich ist ebenfalls, dass ein Firewall den Start des "
                  "SMTP-Servers verhindert. \r\rBitte kontrollieren Sie unter Menü Konfiguration - "
                  "Einstellungen die Angabe des Ports für den SMTP-Server.");
    EXPECT_EQ(shown[0].caption, "Fehler");
    EXPECT_EQ(shown[0].kind, MsgKind::Error);
}

// Out-of-range ports are refused with the usual message, not wrapped round
// to another port (65536 + 25 would otherwise listen on 25).
TEST_F(SmtpServer, PortOutsideTheRangeIsReportedNotWrapped)
{
    std::size_t shownBefore = 0;
    // 65536 + port would equal port if truncated to 16 bits; portOpen checks that nothing listens
    // there.
    for (const int bad : {0, -1, 65536 + port, 100000}) {
        module.setPort(bad);
        module.setEnabled(true);
        EXPECT_TRUE(module.enabled());
        EXPECT_FALSE(module.active()) << bad;
        EXPECT_FALSE(test::portOpen(port)) << bad;
        const auto shown = owner.presenter.shown();
        ASSERT_EQ(shown.size(), ++shownBefore) << bad;
        EXPECT_EQ(shown.back().text,
                  startFailureText("SMTP", "Invalid port " + std::to_string(bad) + " (1 to 65535)"));
        // Disabling before the next port makes setEnabled(true) attempt a new start each time.
        module.setEnabled(false);
    }
    module.setPort(port);
    module.setEnabled(true);
    EXPECT_TRUE(module.active());
}

TEST_F(SmtpServer, StopDoesNotWaitForASlowScript)
{
    start();
    auto c = login();
    owner.script.setDelay("SMTP_SENDMAIL", 120);
    c->command("MAIL FROM:<s@x.org>");
    c->command("RCPT TO:<a@y.org>");
    c->command("DATA");
    c->send("Subject: s\r\n\r\nx\r\n.\r\n");
    ASSERT_TRUE(test::waitFor([&] { return owner.script.commands().size() == 1; }));
    // Stops on another thread so a hang shows up as a timeout instead of blocking the test.
    auto stopped = std::async(std::launch::async, [&] { module.setEnabled(false); });
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "stopping hangs";
    // The aborted request is a failure, not a sent message.
    EXPECT_THAT(c->readLine(), testing::AnyOf("451 4.3.0 Local Processing Error\r\n", ""));
    EXPECT_TRUE(c->closedByPeer());
    ASSERT_TRUE(owner.waitForStatistics(1));
    // The aborted request is not counted as a sent mail.
    EXPECT_EQ(owner.statistics.calls.back().mailCount, 0);
}

} // namespace
} // namespace quillex
