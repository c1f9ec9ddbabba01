// Real mail programs against the SMTP server: curl, Python's smtplib, swaks.

#include "gateway/server_fixture.h"
#include "gateway/smtp_server_module.h"
#include "support/process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quillex {
namespace {

// Each test runs external client programs against one SMTP module on a free port, using a message
// file written in SetUp. What reached the script is read back through lastFields.
class SmtpClients : public testing::Test {
protected:
    void SetUp() override
    {
        module.setPort(port);
        // The submission and implicit-TLS ports go to free ports too, so the module does not bind
        // the usual ones.
        test::useFreeSidePorts(module);
        module.setEnabled(true);
        ASSERT_TRUE(module.active());
        // If the module fails to start, ASSERT_TRUE returns from SetUp, and gtest then does not
        // run the test body.
        test::writeFile(file, message);
    }

    // These are the fields of the latest SMTP_SENDMAIL request, so each loop pass sees its own
    // mail. If no such request arrived, the map is empty and the later at() calls throw.
    std::map<std::string, std::string> sent() { return owner.script.lastFields("SMTP_SENDMAIL"); }

    // Every byte value except CR and LF, which mail programs treat as line ends.
    static std::string bodyBytes()
    {
        std::string bytes;
        // Starts at 1, so NUL is skipped along with CR and LF, leaving 253 bytes.
        for (int i = 1; i < 256; ++i)
            if (i != '\r' && i != '\n')
                bytes.push_back(static_cast<char>(i));
        return bytes;
    }

    // A body line starting with a dot must come back with a single dot. This exercises
    // dot-stuffing by the client and its removal by the server.
    const std::string message = "From: Sender <sender@x.org>\r\n"
                                "To: b@y.org\r\n"
                                "Subject: Test\r\n"
                                "\r\n"
                                ".leading dot\r\n" +
                                bodyBytes() + "\r\n";
    // owner is declared before module, so the context exists when module is built, and owner is
    // destroyed after module.
    test::ServerOwner owner;
    SmtpServerModule module{owner.context()};
    int port = test::freePort();
    test::TempDir dir;
    // dir is declared before file, which is built from it.
    std::filesystem::path file = dir / "msg.eml";
};

TEST_F(SmtpClients, CurlWithAuthLoginPlainAndWithStartTls)
{
    // Both passes send the same file. The second requires STARTTLS and turns certificate checks
    // off with -k.
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "STARTTLS" : "plain");
        std::vector<std::string> argv = {"curl",
                                         "-sS",
                                         "--max-time",
                                         "30",
                                         "smtp://127.0.0.1:" + std::to_string(port),
                                         "--mail-from",
                                         "sender@x.org",
                                         "--mail-rcpt",
                                         "B@y.org",
                                         "-u",
                                         "u@smtp.example.org:pw",
                                         "--login-options",
                                         "AUTH=LOGIN",
                                         "-T",
                                         file.string()};
        if (tls)
            argv.insert(argv.end(), {"--ssl-reqd", "-k"});
        const auto result = test::runCommand(argv);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const auto fields = sent();
        EXPECT_EQ(fields.at("MAILFROM"), "sender@x.org");
        EXPECT_EQ(fields.at("RCPTTO"), "b@y.org");
        EXPECT_EQ(fields.at("MAILSUBJECT"), "Test");
        // The whole file, headers and body, reaches the script byte for byte.
        EXPECT_EQ(fields.at("SMTPDATA"), message);
        EXPECT_EQ(fields.at("USESSL"), tls ? "1" : "0");
    }
    // Two script requests for two mails, so login and the other SMTP steps did not go to the
    // script.
    EXPECT_EQ(owner.script.bodies().size(), 2u);
}

TEST_F(SmtpClients, SmtplibLoginStartTlsAndRefusals)
{
    // The Python code sends twice with AUTH LOGIN, plain and then after STARTTLS. On a fresh
    // connection it then tries a login without a domain part and a send without login, printing
    // each outcome.
    const auto result = test::runCommand({"/usr/bin/python3", "-c", R"(
import smtplib, ssl, sys
msg = open(sys.argv[1], 'rb').read()
for tls in (False, True):
    s = smtplib.SMTP('127.0.0.1', int(sys.argv[2]))
    s.ehlo()
    if tls:
        s.starttls(context=ssl._create_unverified_context())
        s.ehlo()
    print(sorted(s.esmtp_features))
    s.user, s.password = 'u@phpmail', 'pw'
    print(s.auth('LOGIN', s.auth_login))
    print(s.sendmail('sender@x.org', ['b@y.org', 'c@y.org'], msg))
    s.quit()
s = smtplib.SMTP('127.0.0.1', int(sys.argv[2]))
try:
    s.login('nodomain', 'pw')
except smtplib.SMTPAuthenticationError as e:
    print(e.smtp_code, e.smtp_error.decode())
try:
    s.sendmail('sender@x.org', ['b@y.org'], msg)
except smtplib.SMTPSenderRefused as e:
    print(e.smtp_code, e.smtp_error.decode())
s.quit()
)",
                                          file.string(), std::to_string(port)});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Both passes advertise the same features except starttls, which is offered only before TLS is
    // up.
    const std::string features =
        "['8bitmime', 'auth', 'binarymime', 'chunking', 'enhancedstatuscodes', 'size'";
    // An empty {} from sendmail means no recipient was refused.
    EXPECT_EQ(result.out, features +
                              ", 'starttls']\n"
                              "(235, b'2.7.0  welcome u@phpmail')\n"
                              "{}\n" +
                              features +
                              "]\n"
                              "(235, b'2.7.0  welcome u@phpmail')\n"
                              "{}\n"
                              "535 5.7.0 Authentication Failed\n"
                              "550 5.7.1 sender@x.org Sender Not Permitted\n");
    // The web host's mail function: only the To recipient in the envelope, the other one as Bcc.
    const auto fields = sent();
    EXPECT_EQ(fields.at("ACCOUNTTYPE"), "PHPMail");
    EXPECT_EQ(fields.at("RCPTTO"), "b@y.org");
    // The To header is removed and the second recipient is added as Bcc; the rest of the message
    // is unchanged.
    EXPECT_EQ(fields.at("SMTPDATA"), "From: Sender <sender@x.org>\r\n"
                                     "Subject: Test\r\n"
                                     "Bcc: c@y.org\r\n"
                                     "\r\n"
                                     ".leading dot\r\n" +
                                         bodyBytes() + "\r\n");
}

TEST_F(SmtpClients, SwaksPlainAndWithStartTls)
{
    if (!test::haveProgram("swaks"))
        GTEST_SKIP() << "swaks is not installed";
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "STARTTLS" : "plain");
        std::vector<std::string> argv = {"swaks",
                                         "-s",
                                         "127.0.0.1",
                                         "-p",
                                         std::to_string(port),
                                         "-f",
                                         "sender@x.org",
                                         "-t",
                                         "b@y.org",
                                         "-a",
                                         "LOGIN",
                                         "-au",
                                         "u@smtp.example.org",
                                         "-ap",
                                         "pw",
                                         "--data",
                                         "@" + file.string()};
        if (tls)
            argv.push_back("-tls");
        const auto result = test::runCommand(argv);
        EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
        // swaks marks server lines with <- in a plain session and <~ under TLS, so the prefix also
        // shows which kind of session sent the mail.
        EXPECT_THAT(result.out, testing::HasSubstr(tls ? "<~  250 Ok" : "<-  250 Ok"));
        const auto fields = sent();
        EXPECT_EQ(fields.at("USESSL"), tls ? "1" : "0");
        // Only the part from the blank line on is compared, so headers are not checked here.
        EXPECT_THAT(fields.at("SMTPDATA"),
                    testing::HasSubstr("\r\n\r\n.leading dot\r\n" + bodyBytes() + "\r\n"));
    }
}

// Accounts redirected with their submission port keep it: curl and swaks over
// STARTTLS on the submission port and over TLS from the first byte on the
// implicit-TLS port; the real server is asked for on the same port with TLS.
TEST_F(SmtpClients, SubmissionPortsWithStartTlsAndImplicitTls)
{
    // serverPort is the port the script is told to use on the real server: 587 for the submission
    // port and 465 for the implicit-TLS port.
    const struct {
        const char* name;
        std::vector<std::string> argv;
        const char* serverPort;
    } cases[] = {
        {"curl STARTTLS",
         {"curl", "-sS", "--max-time", "30", "--ssl-reqd", "-k",
          "smtp://127.0.0.1:" + std::to_string(module.submissionPort())},
         "587"},
        {"curl implicit TLS",
         {"curl", "-sS", "--max-time", "30", "-k", "smtps://127.0.0.1:" + std::to_string(module.tlsPort())},
         "465"},
        {"swaks STARTTLS",
         {"swaks", "-s", "127.0.0.1", "-p", std::to_string(module.submissionPort()), "-tls"},
         "587"},
        {"swaks implicit TLS",
         {"swaks", "-s", "127.0.0.1", "-p", std::to_string(module.tlsPort()), "--tls-on-connect"},
         "465"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv = c.argv;
        // Both tools get the same sender, recipient and login, each in its own option syntax.
        if (argv[0] == "curl")
            argv.insert(argv.end(),
                        {"--mail-from", "sender@x.org", "--mail-rcpt", "b@y.org", "-u",
                         "u@smtp.example.org:pw", "--login-options", "AUTH=LOGIN", "-T", file.string()});
        else
            argv.insert(argv.end(), {"-f", "sender@x.org", "-t", "b@y.org", "-a", "LOGIN", "-au",
                                     "u@smtp.example.org", "-ap", "pw", "--data", "@" + file.string()});
        // Counting requests before and after shows that each case sent exactly one mail.
        const std::size_t before = owner.script.bodies().size();
        const auto result = test::runCommand(argv);
        ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
        ASSERT_EQ(owner.script.bodies().size(), before + 1);
        const auto fields = sent();
        EXPECT_EQ(fields.at("SERVERPORT"), c.serverPort);
        EXPECT_EQ(fields.at("USESSL"), "1");
        EXPECT_EQ(fields.at("SERVERNAME"), "smtp.example.org");
    }
}

// A web page can make the browser POST mail commands to the local SMTP port;
// the request line ends the connection before any of them is read.
TEST_F(SmtpClients, AnHttpPostToTheSmtpPortSendsNothing)
{
    // The body holds a complete SMTP dialogue, login included, that would send a mail if its lines
    // were taken as commands.
    const std::string body = "EHLO x\r\nAUTH LOGIN\r\ndUBzbXRwLmV4YW1wbGUub3Jn\r\ncHc=\r\n"
                             "MAIL FROM:<forged@x.org>\r\nRCPT TO:<victim@y.org>\r\nDATA\r\n"
                             "Subject: spam\r\n\r\nspam\r\n.\r\nQUIT\r\n";
    const auto result =
        test::runCommand({"curl", "-sS", "--max-time", "20", "-H", "Content-Type: text/plain",
                          "--data-binary", body, "http://127.0.0.1:" + std::to_string(port) + "/"});
    // curl fails because the server closes the connection instead of answering the HTTP request.
    EXPECT_NE(result.exitCode, 0) << result.out;
    EXPECT_TRUE(owner.waitForLog("127.0.0.1 hat eine HTTP-Anfrage (POST) an den SMTP-Server geschickt; "
                                 "Verbindung getrennt."));
    // No request reached the script, so nothing after the request line was acted on.
    EXPECT_TRUE(owner.script.bodies().empty());
}

} // namespace
} // namespace quillex
