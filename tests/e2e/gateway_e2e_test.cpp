// Real mail clients in front of quillex-gateway, the gateway in front of the
// server scripts on https, the scripts in front of Dovecot and an SMTP server.

#include "e2e/e2e_world.h"
#include "gateway/wire_client.h"
#include "net/certificate_trust.h"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

namespace quillex::e2e {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;

// Builds a minimal message with fixed From and To headers, CRLF line ends and the body appended
// unchanged, so its byte count is exactly what the mail server must report and hand back.
std::string simple(const std::string& subject, const std::string& body)
{
    return "From: a@example.org\r\nTo: u@example.org\r\nSubject: " + subject + "\r\n\r\n" + body;
}

// Base64 of 5 MiB of noise in 76-character lines: the size of a photo a user mails.
std::string bigMessage()
{
    // The 64 base64 characters; random() % 64 picks one, so the attachment is valid base64 text.
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // A fixed seed makes the noise, and with it every byte of the message, the same in each run.
    std::mt19937 random(7);
    std::string attachment;
    // 5 MiB is 5242880 bytes; 5242880 / 3 is 1747626 in integer division, and times 4 that gives
    // 6990504 base64 characters.
    const std::size_t chars = (5u << 20) / 3 * 4;
    // Two bytes of CRLF for each full 76-character line: 6990504 / 76 = 91980 lines, so 183960
    // bytes, plus two spare.
    attachment.reserve(chars + chars / 76 * 2 + 2);
    for (std::size_t i = 0; i < chars; ++i) {
        attachment += alphabet[random() % 64];
        // i % 76 == 75 holds after characters 76, 152 and so on. The last line has 24 characters
        // (6990504 - 91980 * 76), and the "\r\n--b1--" that follows gives it its line end.
        if (i % 76 == 75)
            attachment += "\r\n";
    }
    // The text part holds a line that is only ".", which has to be dot-stuffed on the POP3 wire
    // and restored by every client.
    return "From: a@example.org\r\nTo: u@example.org\r\nSubject: big\r\nMIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n--b1\r\nContent-Type: text/plain\r\n\r\n"
           "see attachment\r\n.\r\n--b1\r\nContent-Type: application/octet-stream\r\n"
           "Content-Transfer-Encoding: base64\r\n\r\n" +
           attachment + "\r\n--b1--\r\n";
}

// Built once per process and returned by reference, since the big message is about 7 MB; tests
// index it 0 to 2 for POP3 numbers 1 to 3.
const std::vector<std::string>& fetchMailbox()
{
    // The first body has lines starting with "." and a lone "." line; the second carries raw 8-bit
    // bytes. Its literal is split after \xDF because a hex escape takes every following hex digit,
    // so "\xDFe" would be read as one escape.
    static const std::vector<std::string> messages = {
        simple("one", "first\r\n.starts with a dot\r\n.\r\nend\r\n"),
        simple("two", "Gr\xFC\xDF"
                      "e aus K\xF6ln, \xE9t\xE9 \xFF\x80\x81\r\n"),
        bigMessage()};
    return messages;
}

// Removes every CR byte, so each CRLF becomes LF; applied to the expected text to match what
// fetchmail hands its delivery program.
std::string withoutCr(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

// fetchmail's own Received header, added to every message it delivers.
std::string withoutFetchmailHeader(const std::string& text)
{
    // Copies the text line by line. It leaves out a line that starts with fetchmail's Received
    // prefix, along with the tab-indented continuation lines folded onto it; any other line ends
    // the skipping.
    std::string out;
    bool skipping = false;
    for (std::size_t pos = 0; pos < text.size();) {
        // One past the next LF, or one past the last byte when no LF is left, because npos is cut
        // to size() - 1. For "ab" without an LF, end is 2 and the whole rest is one line. Empty
        // text never enters the loop.
        const auto end = std::min(text.find('\n', pos), text.size() - 1) + 1;
        const std::string line = text.substr(pos, end - pos);
        // rfind at position 0 only tests whether the line starts with the prefix.
        if (line.rfind("Received: from 127.0.0.1 ", 0) == 0)
            skipping = true;
        else if (!(skipping && line[0] == '\t'))
            skipping = false;
        if (!skipping)
            out += line;
        pos = end;
    }
    return out;
}

// Adds the gateway process to the shared world; it is started by the first test that asks for it
// and kept for the rest.
class GatewayE2e : public E2eTest {
protected:
    void SetUp() override
    {
        E2eTest::SetUp();
        // A skipped or failed base SetUp leaves w null; returning here keeps the code below from
        // touching a missing world.
        if (!w)
            return;
        try {
            // gateway() throws when the process does not start, and FAIL turns that into a fatal
            // failure so the test body is not run. Nothing is stored on a throw, so the next test
            // tries to start it again.
            g = &w->gateway();
        } catch (const std::exception& e) {
            FAIL() << e.what();
        }
    }

    // The login name handed to the gateway: the mail host's user "u", then "@" and the mail host's
    // address.
    std::string account() const { return std::string("u@") + w->mail.address(); }

    // Logs in through the gateway with a raw connection.
    std::unique_ptr<test::WireClient> logIn()
    {
        // A raw connection to the gateway's plain POP3 port; the password "p" sent below is the
        // mail host's.
        auto c = std::make_unique<test::WireClient>(g->pop3Port);
        EXPECT_THAT(c->readLine(), StartsWith("+OK"));
        EXPECT_THAT(c->command("USER " + account()), StartsWith("+OK"));
        // EXPECT rather than ASSERT, so the client is still returned when the login fails and the
        // caller's checks report the later replies.
        EXPECT_EQ(c->command("PASS p"), "+OK Login OK\r\n");
        return c;
    }

    GatewayProcess* g = nullptr;
};

TEST_F(GatewayE2e, CurlAndFetchmailFetchMessagesByteIdenticalOverPop3AndPop3s)
{
    const auto& messages = fetchMailbox();
    w->mail.resetMailbox(messages);
    // Checks the largest message against the mail host directly, so a later mismatch lies on the
    // gateway's path and not in how the message was stored.
    ASSERT_EQ(w->mail.fetchDirect(3), messages[2]) << "Dovecot holds the messages as written";

    struct Route {
        const char* scheme;
        int port;
    };
    // Both the gateway's plain and TLS POP3 ports, each read by curl and then by fetchmail.
    for (const Route& route : {Route{"pop3", g->pop3Port}, Route{"pop3s", g->pop3sPort}}) {
        SCOPED_TRACE(route.scheme);
        for (int n = 1; n <= 3; ++n) {
            // -k accepts the gateway's certificate unchecked, the URL path n retrieves message n,
            // and 120 seconds leaves room for the 7 MB message.
            const auto curl =
                test::runCommand({"curl", "-sS", "-k", "--max-time", "120", "-u", account() + ":p",
                                  std::string(route.scheme) + "://127.0.0.1:" + std::to_string(route.port) +
                                      "/" + std::to_string(n)});
            // Compared with EXPECT_TRUE so that a mismatch prints only the sizes, not megabytes of
            // message text.
            EXPECT_TRUE(curl.out == messages[n - 1])
                << "message " << n << ": " << curl.out.size() << " bytes instead of "
                << messages[n - 1].size() << "; " << curl.err;
        }

        test::TempDir dir;
        const auto rc = dir / "fetchmailrc";
        // "keep" leaves the messages on the server for the second route and the final check, and
        // "fetchall" also takes messages already seen. The TLS route uses implicit TLS without a
        // certificate check; "sslproto ''" keeps fetchmail from trying STARTTLS on the plain one.
        // The file is then made owner-only, as fetchmail requires for a run-control file holding a
        // password.
        test::writeFile(rc, "set no syslog\npoll 127.0.0.1 service " + std::to_string(route.port) +
                                " protocol pop3 timeout 120 user \"" + account() +
                                "\" there with password \"p\" is root here " +
                                (route.port == g->pop3sPort ? "ssl no sslcertck" : "sslproto ''") +
                                " keep fetchall\n");
        ::chmod(rc.c_str(), 0600);
        // The ids and pid files stay inside the temporary folder; --mda appends each delivered
        // message to one file in delivery order.
        const auto fetch =
            test::runCommand({"fetchmail", "-f", rc.string(), "-i", (dir / "ids").string(), "--pidfile",
                              (dir / "pid").string(), "--mda", "cat >> " + (dir / "out").string()},
                             {}, {}, std::chrono::seconds(180));
        EXPECT_EQ(fetch.exitCode, 0) << fetch.out << fetch.err;
        // fetchmail hands its delivery program lines ended by LF alone.
        std::string expected;
        // The three messages in mailbox order, each with its CRs removed.
        for (const auto& m : messages)
            expected += withoutCr(m);
        const std::string got = withoutFetchmailHeader(test::readFile(dir / "out"));
        EXPECT_TRUE(got == expected) << got.size() << " bytes instead of " << expected.size() << "\n"
                                     << got.substr(0, 400);
    }
    // Neither curl's retrieval nor fetchmail's "keep" deleted anything, so all three messages are
    // still there after both routes.
    EXPECT_EQ(w->mail.subjects(), std::vector<std::string>({"one", "two", "big"}));
}

// The web space's self-signed certificate is kept in the gateway's settings
// store at first contact, and the log says so.
TEST_F(GatewayE2e, TheWebSpaceCertificateIsPinnedInTheGatewaysSettings)
{
    w->mail.resetMailbox({simple("one", "first\r\n")});
    // The STAT makes sure the gateway has reached the https script at least once before the pins
    // are read.
    EXPECT_THAT(logIn()->command("STAT"), StartsWith("+OK 1 "));
    const std::string folder = w->web.httpsFolder(); // "https://127.0.0.1:PORT/"
    const std::string server = folder.substr(8, folder.size() - 9);
    RegistryHive hive(RegistryHive::defaultPath()); // the gateway's, in its own home
    ASSERT_TRUE(hive.ok()) << hive.error();
    // The pins must map that server to the fingerprint of the shared test certificate.
    EXPECT_THAT(RegistryCertificatePins(hive).all(),
                testing::Contains(testing::Pair(server, test::TestCertificate::shared().fingerprint())));
    // Polled, since the log line can be written after the STAT reply arrives; only a fixed prefix
    // of the gateway's message is matched.
    EXPECT_TRUE(test::waitFor([&] {
        return g->log().find("Zertifikat von " + server + " ist nicht von einer vertrauensw") !=
               std::string::npos;
    })) << g->log();
}

TEST_F(GatewayE2e, DeleteAndQuitRemoveExactlyTheMarkedMessages)
{
    w->mail.resetMailbox({simple("one", "1\r\n"), simple("two", "2\r\n"), simple("three", "3\r\n")});
    auto c = logIn();
    c->send("LIST\r\n");
    // readMultiline takes the whole LIST reply up to its "." line, so the DELE replies that follow
    // line up.
    EXPECT_THAT(c->readMultiline(), StartsWith("+OK 3 messages"));
    EXPECT_EQ(c->command("DELE 1"), "+OK marked as deleted.\r\n");
    EXPECT_EQ(c->command("DELE 3"), "+OK marked as deleted.\r\n");
    // POP3 deletes only on QUIT; after it, exactly messages 1 and 3 must be gone.
    EXPECT_EQ(c->command("QUIT"), "+OK Have a nice day\r\n");
    EXPECT_THAT(w->mail.subjects(), ElementsAre("two"));
}

TEST_F(GatewayE2e, AConnectionDroppedWithoutQuitDeletesNothing)
{
    w->mail.resetMailbox({simple("one", "1\r\n"), simple("two", "2\r\n")});
    {
        // The client lives only in this block, and leaving the block closes the connection without
        // a QUIT.
        auto c = logIn();
        c->send("UIDL\r\n");
        // The UIDL reply is read and dropped so that the DELE replies below line up.
        c->readMultiline();
        EXPECT_EQ(c->command("DELE 1"), "+OK marked as deleted.\r\n");
        EXPECT_EQ(c->command("DELE 2"), "+OK marked as deleted.\r\n");
    }
    // The gateway sees the end of the connection; give it a moment to act on it.
    ASSERT_TRUE(test::waitFor(
        [&] { return g->log().find("hat die Verbindung zum POP3-Server") != std::string::npos; }));
    // Checked only after the log shows the connection's end: both marked messages remain because
    // marks without QUIT are dropped.
    EXPECT_THAT(w->mail.subjects(), ElementsAre("one", "two"));
}

TEST_F(GatewayE2e, AMessageDeletedBehindTheGatewaysBackIsNeverReplacedByAnother)
{
    w->mail.resetMailbox({simple("one", "1\r\n"), simple("two", "2\r\n"), simple("three", "3\r\n")});
    auto c = logIn();
    c->send("LIST\r\n");
    // The listing fixes the numbers this session's DELE refers to.
    c->readMultiline();
    // Another mail program takes message 1 away: the old 2 is now number 1, the old 3 number 2.
    w->mail.deleteBySubject("one");
    // By the client's numbers 2 is "two", while on the server 2 now names "three". The mark is
    // accepted, and the QUIT then refuses the whole batch rather than delete either message.
    EXPECT_EQ(c->command("DELE 2"), "+OK marked as deleted.\r\n");
    EXPECT_THAT(c->command("QUIT"), testing::AllOf(StartsWith("-ERR "), HasSubstr("nothing deleted")));
    EXPECT_THAT(w->mail.subjects(), ElementsAre("two", "three"));
}

// A client that deletes by the numbers of its login, listing nothing first:
// curl sends USER, PASS, DELE 1 and QUIT.
TEST_F(GatewayE2e, DeleteWithoutAnyListingRemovesTheMessageOfThatNumber)
{
    w->mail.resetMailbox({simple("one", "1\r\n"), simple("two", "2\r\n"), simple("three", "3\r\n")});
    // -X replaces curl's retrieval with DELE on the message in the URL path, here 2, and -I keeps
    // curl from waiting for a message body.
    const auto curl =
        test::runCommand({"curl", "-sS", "--max-time", "60", "-u", account() + ":p", "-X", "DELE", "-I",
                          "pop3://127.0.0.1:" + std::to_string(g->pop3Port) + "/2"});
    EXPECT_EQ(curl.exitCode, 0) << curl.out << curl.err;
    // "two" is gone, so the number counted from the login although nothing was listed.
    EXPECT_THAT(w->mail.subjects(), ElementsAre("one", "three"));

    // A message another program took away after the login is not replaced by the next one.
    auto c = logIn();
    // "one" is removed after this login, so the session's 1 still means "one" and must not reach
    // "three", which the server now numbers 1.
    w->mail.deleteBySubject("one");
    EXPECT_EQ(c->command("DELE 1"), "+OK marked as deleted.\r\n");
    EXPECT_THAT(c->command("QUIT"), testing::AllOf(StartsWith("-ERR "), HasSubstr("nothing deleted")));
    EXPECT_THAT(w->mail.subjects(), ElementsAre("three"));
}

// A mail program set up for STARTTLS keeps it through the local server: STLS
// here, and the script then insists on STLS to the mail server on 110.
TEST_F(GatewayE2e, FetchesAfterStlsAndTheScriptUsesStlsToo)
{
    w->mail.resetMailbox({simple("one", "first\r\n")});
    // --ssl-reqd makes curl insist on STLS on the plain POP3 port, and -k skips the certificate
    // check; the reply must be the message unchanged.
    const auto curl =
        test::runCommand({"curl", "-sS", "-k", "--ssl-reqd", "--max-time", "60", "-u", account() + ":p",
                          "pop3://127.0.0.1:" + std::to_string(g->pop3Port) + "/1"});
    EXPECT_EQ(curl.exitCode, 0) << curl.err;
    EXPECT_EQ(curl.out, simple("one", "first\r\n"));
}

// Accounts set up for the submission ports reach the mail server on the same
// port with the same kind of TLS.
TEST_F(GatewayE2e, SubmissionPortsSendThroughTheSamePortsOfTheMailServer)
{
    w->mail.clearDeliveries();
    test::TempDir dir;
    const std::string sent = "From: a@example.org\r\nTo: b@example.org\r\nSubject: submitted\r\n\r\nhi\r\n";
    test::writeFile(dir / "m.eml", sent);
    // Each local port comes with the swaks option for its kind of TLS and the mail server port the
    // delivery must arrive on: STARTTLS on submission to 587, implicit TLS to 465.
    const struct {
        int localPort;
        const char* tlsOption;
        int remotePort;
    } routes[] = {{g->submissionPort, "-tls", 587}, {g->smtpsPort, "--tls-on-connect", 465}};
    for (const auto& route : routes) {
        SCOPED_TRACE(route.tlsOption);
        // The count before sending; waiting for one more picks out this route's delivery, and
        // back() is the newest.
        const auto before = w->mail.deliveries().size();
        const auto swaks =
            test::runCommand({"swaks", "-s", "127.0.0.1", "-p", std::to_string(route.localPort),
                              route.tlsOption, "-f", "a@example.org", "-t", "b@example.org", "-a", "LOGIN",
                              "-au", account(), "-ap", "p", "--data", "@" + (dir / "m.eml").string()});
        EXPECT_EQ(swaks.exitCode, 0) << swaks.out << swaks.err;
        ASSERT_TRUE(w->mail.waitForDeliveries(before + 1)) << w->mail.smtpLog();
        const auto d = w->mail.deliveries().back();
        // The delivery must show the matching remote port, TLS, and a login as the user part of
        // the account name.
        EXPECT_EQ(d.port, route.remotePort);
        EXPECT_TRUE(d.tls);
        EXPECT_EQ(d.login, "u");
    }
}

TEST_F(GatewayE2e, SendsThroughSmtpAndThroughTheMailFunction)
{
    w->mail.clearDeliveries();
    test::TempDir dir;
    // A line starting with "." tests dot-stuffing on both SMTP legs; the literal is split so that
    // "e" stays out of the \x9F escape.
    const std::string sent = "From: a@example.org\r\nTo: b@example.org\r\nSubject: via SMTP\r\n\r\n"
                             "hello\r\n.dot line\r\nGr\xC3\xBC\xC3\x9F"
                             "e\r\n";
    test::writeFile(dir / "smtp.eml", sent);
    const auto swaks =
        test::runCommand({"swaks", "-s", "127.0.0.1", "-p", std::to_string(g->smtpPort), "-f",
                          "a@example.org", "-t", "b@example.org,c@example.org", "-a", "LOGIN", "-au",
                          account(), "-ap", "p", "--data", "@" + (dir / "smtp.eml").string()});
    EXPECT_EQ(swaks.exitCode, 0) << swaks.out << swaks.err;
    ASSERT_TRUE(w->mail.waitForDeliveries(1)) << w->mail.smtpLog();
    // at(0) is the first delivery since the clear.
    const auto d = w->mail.deliveries().at(0);
    // swaks itself adds a line end before the final "." line.
    EXPECT_EQ(d.content, sent + "\r\n");
    EXPECT_EQ(d.mailFrom, "a@example.org");
    EXPECT_THAT(d.rcptTos, ElementsAre("b@example.org", "c@example.org"));
    EXPECT_EQ(d.login, "u");

    // The mail function: the local server moves To into the recipients and
    // names the hidden recipient in a Bcc header.
    const std::string before = w->web.mailCapture();
    const std::string viaMail = "From: a@example.org\r\nTo: b@example.org\r\nCc: c@example.org\r\n"
                                "Subject: via mail()\r\n\r\nbody\r\n";
    test::writeFile(dir / "php.eml", viaMail);
    const auto curl = test::runCommand({"curl", "-sS", "--max-time", "60",
                                        "smtp://127.0.0.1:" + std::to_string(g->smtpPort), "--mail-from",
                                        "a@example.org", "--mail-rcpt", "b@example.org", "--mail-rcpt",
                                        "c@example.org", "--mail-rcpt", "h@example.org", "-u", "u@phpmail:p",
                                        "--login-options", "AUTH=LOGIN", "-T", (dir / "php.eml").string()});
    EXPECT_EQ(curl.exitCode, 0) << curl.err;
    const std::string captured = w->web.mailCapture().substr(before.size());
    // The "ARGS:" line holds the sendmail arguments; the envelope sender arrives as -f followed by
    // the address.
    EXPECT_THAT(captured, HasSubstr("ARGS: -fa@example.org"));
    EXPECT_THAT(captured, HasSubstr("\nTo: b@example.org\r\n"));
    EXPECT_THAT(captured, HasSubstr("Subject: via mail()"));
    EXPECT_THAT(captured, HasSubstr("Cc: c@example.org"));
    EXPECT_THAT(captured, HasSubstr("Bcc: h@example.org"));
    EXPECT_THAT(captured, HasSubstr("\r\n\r\nbody\r\n"));
    // Still only the SMTP delivery from the first half.
    EXPECT_EQ(w->mail.deliveries().size(), 1u) << "mail() must not go through the SMTP server";
}

} // namespace
} // namespace quillex::e2e
