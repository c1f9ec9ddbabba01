// The quillex-gateway executable as a user runs it: stored settings, the log
// in the data folder, statistics kept across runs, stop on a signal.

#include "gateway/base64.h"
#include "gateway/server_fixture.h"
#include "gateway/tcp_server.h"
#include "gateway/wire_client.h"
#include "platform/registry_hive.h"
#include "settings/reg_ini_file.h"
#include "settings/registry_settings.h"
#include "support/mail_host.h"
#include "support/process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

namespace quillex {
namespace {

using testing::HasSubstr;

// Each test gets its own home folder, a mail script the gateway talks to, five free ports and,
// once start() has been called, the gateway process.
class Gateway : public testing::Test {
protected:
    void SetUp() override
    {
        // Every test's gateway is pointed at this test's script through the stored ScriptURL.
        store("Common", [&](RegIniFile& reg) { reg.wStr("ScriptURL", script.folderUrl()); });
    }

    template <typename Write> void store(const std::string& section, Write write)
    {
        RegistryHive hive(RegistryHive::defaultPath());
        RegIniFile reg(hive);
        reg.setRegKey(RegRoot::CurrentUser);
        reg.setArea("Software\\Orvane Software\\Quillex" +
                    std::string(section == "Statistics" ? "\\Statistic" : ""));
        reg.section = section;
        write(reg);
    }

    void configurePorts()
    {
        // Stores the plain POP3 and SMTP ports and switches the SMTP server on. The TLS ports are
        // passed on the command line instead.
        store("Common", [&](RegIniFile& reg) {
            reg.wInt("POP3ServerPort", pop3Port);
            reg.wInt("SMTPServerPort", smtpPort);
            reg.wBool("SMTPServerUseSMTP", true);
        });
    }

    // wrapper: what runs the gateway (ip netns exec ...), or nothing.
    void start(std::vector<std::string> extra = {}, std::vector<std::string> wrapper = {})
    {
        std::vector<std::string> argv = {QUILLEX_GATEWAY_EXE,
                                         "--pop3s-port",
                                         std::to_string(pop3sPort),
                                         "--submission-port",
                                         std::to_string(submissionPort),
                                         "--smtps-port",
                                         std::to_string(smtpsPort)};
        argv.insert(argv.end(), extra.begin(), extra.end());
        // The wrapper goes in front, so it becomes the program that runs and the gateway becomes
        // its argument.
        argv.insert(argv.begin(), wrapper.begin(), wrapper.end());
        test::ProcessOptions options;
        // The gateway's own output is captured here; output() reads it.
        options.logFile = home.path() / "gateway.out";
        gateway = std::make_unique<test::ChildProcess>(argv, options);
    }

    // The log's messages without their time stamps.
    std::vector<std::string> logMessages() const
    {
        const std::string text = test::readFile(home.path() / ".local/share/Quillex/quillex.log");
        std::vector<std::string> messages;
        // Splits on CR LF and keeps a last line that has no line end. Only the text after the
        // first " - " is kept, so "T - msg" becomes "msg", and a line with no " - " is kept whole.
        for (std::size_t pos = 0; pos < text.size();) {
            const auto end = text.find("\r\n", pos);
            const std::string line = text.substr(pos, end - pos);
            const auto dash = line.find(" - ");
            messages.push_back(dash == std::string::npos ? line : line.substr(dash + 3));
            pos = end == std::string::npos ? text.size() : end + 2;
        }
        return messages;
    }
    std::string output() const { return test::readFile(home.path() / "gateway.out"); }

    Statistics storedStatistics()
    {
        RegistryHive hive(RegistryHive::defaultPath());
        // Reads the hive anew on each call, so it sees whatever the gateway has written by then.
        RegistrySettings settings(hive);
        return settings.statistics();
    }

    test::IsolatedHome home;
    test::MailScript script;
    int pop3Port = test::freePort(), pop3sPort = test::freePort(), smtpPort = test::freePort();
    int submissionPort = test::freePort(), smtpsPort = test::freePort();
    std::unique_ptr<test::ChildProcess> gateway;
};

TEST_F(Gateway, RelaysMailKeepsStatisticsAndStopsOnSigterm)
{
    const std::string message = "Subject: hello\r\n\r\nbody\r\n";
    script.addMessage(message);
    configurePorts();
    // Stored starting values, so the test can check that the run adds to them instead of replacing
    // them.
    store("Statistics", [](RegIniFile& reg) {
        reg.wInt("POP3EMailCount", 5);
        reg.wInt64("POP3ByteCount", 1000);
    });
    start();
    // Started (and logged so) once it says where it listens.
    ASSERT_TRUE(test::waitFor([&] { return output().find("; log in ") != std::string::npos; })) << output();

    // Fetches message 1 over POP3 with implicit TLS; -k makes curl accept the test certificate.
    const auto retr = test::runCommand({"curl", "-sS", "--max-time", "30", "-u", "u@mail.example.org:pw",
                                        "pop3s://127.0.0.1:" + std::to_string(pop3sPort) + "/1", "-k"});
    EXPECT_EQ(retr.out, message) << retr.err;
    test::TempDir dir;
    const std::string sent = "Subject: out\r\n\r\nsent\r\n";
    test::writeFile(dir / "m.eml", sent);
    // Sends a message through the plain SMTP port, logging in with AUTH LOGIN.
    const auto smtp =
        test::runCommand({"curl", "-sS", "--max-time", "30", "smtp://127.0.0.1:" + std::to_string(smtpPort),
                          "--mail-from", "a@x.org", "--mail-rcpt", "b@y.org", "-u", "u@smtp.example.org:pw",
                          "--login-options", "AUTH=LOGIN", "-T", (dir / "m.eml").string()});
    EXPECT_EQ(smtp.exitCode, 0) << smtp.err;
    // The script receives the message body exactly as it was sent.
    EXPECT_EQ(script.lastFields("SMTP_SENDMAIL")["SMTPDATA"], sent);

    // The counters reach the store when each connection has ended.
    ASSERT_TRUE(test::waitFor([&] {
        const Statistics s = storedStatistics();
        // The POP3 count is the stored 5 plus the one message fetched, which makes 6.
        return s.pop3EMailCount == 6 && s.smtpEMailCount == 1;
    })) << output();
    EXPECT_EQ(gateway->stop(SIGTERM), 0) << output();

    const Statistics s = storedStatistics();
    // Everything after the status line of the script's answer: the message and ".\r\n".
    EXPECT_EQ(s.pop3ByteCount, 1000 + static_cast<std::int64_t>(message.size() + 3));
    EXPECT_GT(s.pop3LastAccess, 0);
    EXPECT_EQ(s.smtpByteCount, static_cast<std::int64_t>(sent.size()));

    const auto log = logMessages();
    // At least the 4 start lines and the 7 stop lines checked below must be present.
    ASSERT_GE(log.size(), 11u) << output();
    EXPECT_THAT(
        std::vector<std::string>(log.begin(), log.begin() + 4),
        testing::ElementsAre("Versuche SMTP-Server zu starten...", "SMTP-Server erfolgreich gestartet.",
                             "Versuche POP3-Server zu starten...", "POP3-Server erfolgreich gestartet."));
    EXPECT_THAT(
        std::vector<std::string>(log.end() - 7, log.end()),
        testing::ElementsAre("Beende alle Serververbindungen...", "POP3-Server wird heruntergefahren...",
                             "POP3-Server wurde heruntergefahren.", "POP3-Server wurde heruntergefahren.",
                             "SMTP-Server wird heruntergefahren...", "SMTP-Server wurde heruntergefahren.",
                             "Serververbindungen beendet."));
    EXPECT_THAT(log, testing::Contains("E-Mail mit Betreff \"out\" versendet."));
    // The connection is logged with the port the client used, here the POP3-over-TLS port.
    EXPECT_THAT(log, testing::Contains("127.0.0.1 hat die Verbindung über Port " + std::to_string(pop3sPort) +
                                       " zum POP3-Server aufgebaut."));
}

// A subject or a user name can carry CR LF inside an encoded word or a base64
// line; in the log they stay inside the entry that quotes them.
TEST_F(Gateway, TextsFromMailProgramsCannotWriteLinesOfTheirOwnIntoTheLog)
{
    configurePorts();
    start();
    ASSERT_TRUE(test::waitFor([&] { return output().find("; log in ") != std::string::npos; })) << output();

    // Text shaped like a log entry with its time stamp. If a raw line break reached the log, this
    // would show up as an entry of its own.
    const std::string forged = "01/01/99 00:00:00 - forged";
    test::TempDir dir;
    // The subject is an encoded word whose decoded text holds CR LF followed by the forged entry.
    test::writeFile(dir / "m.eml", "Subject: =?utf-8?B?" + base64Encode("Hallo\r\n" + forged + " subject") +
                                       "?=\r\n\r\nbody\r\n");
    const auto smtp =
        test::runCommand({"curl", "-sS", "--max-time", "30", "smtp://127.0.0.1:" + std::to_string(smtpPort),
                          "--mail-from", "a@x.org", "--mail-rcpt", "b@y.org", "-u", "u@smtp.example.org:pw",
                          "--login-options", "AUTH=LOGIN", "-T", (dir / "m.eml").string()});
    EXPECT_EQ(smtp.exitCode, 0) << smtp.err;

    test::WireClient c(smtpPort);
    c.readLine();
    c.command("HELO me");
    EXPECT_THAT(c.command("AUTH LOGIN"), testing::StartsWith("334 "));
    // The user name is sent in base64 with CR LF inside, so the break appears only after decoding.
    EXPECT_THAT(c.command(base64Encode("someone\r\n" + forged + " user")), testing::StartsWith("334 "));
    // An empty password line is refused with a 5xx reply.
    EXPECT_THAT(c.command(""), testing::StartsWith("5"));
    c.command("QUIT");

    // Polls until both quoted texts, the subject and the user name, have reached the log.
    ASSERT_TRUE(test::waitFor([&] {
        const auto log = logMessages();
        return std::count_if(log.begin(), log.end(),
                             [](const std::string& m) { return m.find("forged") != std::string::npos; }) == 2;
    })) << test::readFile(home.path() / ".local/share/Quillex/quillex.log");
    const auto log = logMessages();
    // Each CR LF shows up as two spaces inside the quoted subject, so the forged text stays part
    // of the same entry.
    EXPECT_THAT(log, testing::Contains("E-Mail mit Betreff \"Hallo  " + forged + " subject\" versendet."));
    EXPECT_THAT(log,
                testing::Contains(testing::EndsWith("UserName: someone  " + forged + " user Passwort: ")));
    const std::string file = test::readFile(home.path() / ".local/share/Quillex/quillex.log");
    // Equal counts of LF and CR, together with the two checks below, show that no bare line break
    // was written and that no line begins with the forged text.
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), std::count(file.begin(), file.end(), '\r'))
        << "every line ends in CR LF, no bare CR or LF inside one";
    EXPECT_EQ(file.find("\n" + forged), std::string::npos);
    EXPECT_EQ(file.find("\r" + forged), std::string::npos);
}

TEST_F(Gateway, TakenPop3PortIsReportedAndSmtpStillRuns)
{
    configurePorts();
    // The holder takes the plain POP3 port before the gateway starts.
    TcpServer holder({{0, "127.0.0.1", static_cast<std::uint16_t>(pop3Port), nullptr, 0}},
                     [](SocketStream&, int) {});
    start();
    ASSERT_TRUE(test::waitFor([&] { return test::portOpen(smtpPort); })) << output();
    // The summary line comes last, after the message box text; wait for it rather than for the first mention.
    const std::string summary = "SMTP on port " + std::to_string(smtpPort) + ", POP3 not running";
    ASSERT_TRUE(test::waitFor([&] { return output().find(summary) != std::string::npos; })) << output();
    EXPECT_THAT(output(),
                HasSubstr("Fehler: Beim Starten des POP3-Servers ist ein Fehler \"Address already in use"));
    EXPECT_THAT(output(), HasSubstr("\n\nBitte kontrollieren Sie unter Menü Konfiguration"));
    // The POP3-over-TLS port stays closed too when POP3 could not start.
    EXPECT_FALSE(test::portOpen(pop3sPort));
    // SIGINT also ends the gateway with exit code 0.
    EXPECT_EQ(gateway->stop(SIGINT), 0);
    const auto log = logMessages();
    EXPECT_THAT(log, testing::Contains("POP3-Server nicht erfolgreich gestartet."));
    EXPECT_THAT(log, testing::Contains(testing::StartsWith("Fehler: Beim Starten des POP3-Servers")));
}

TEST_F(Gateway, ExitsWithAClearMessageWhenNeitherServerCanListen)
{
    configurePorts();
    // With both plain ports taken, the gateway exits with code 1 and a message.
    TcpServer holder({{0, "127.0.0.1", static_cast<std::uint16_t>(pop3Port), nullptr, 0},
                      {1, "127.0.0.1", static_cast<std::uint16_t>(smtpPort), nullptr, 0}},
                     [](SocketStream&, int) {});
    start();
    EXPECT_EQ(gateway->wait(std::chrono::seconds(30)), 1);
    EXPECT_THAT(output(),
                HasSubstr("quillex-gateway: neither the SMTP server (port " + std::to_string(smtpPort)));
}

TEST_F(Gateway, StopsAtOnceWhileAConnectionWaitsForASlowScript)
{
    script.addMessage("Subject: s\r\n\r\nx\r\n");
    // The script delays its RETR answer, so the connection stays busy inside the script call.
    script.setDelay("POP3_RETR", 120);
    configurePorts();
    start();
    ASSERT_TRUE(test::waitFor([&] { return test::portOpen(pop3Port); })) << output();
    test::WireClient c(pop3Port);
    c.readLine();
    c.command("USER u@h.org");
    c.command("PASS pw");
    c.send("RETR 1\r\n");
    // Waits until the script has actually received POP3_RETR, so the signal arrives while the
    // connection is waiting on it.
    ASSERT_TRUE(
        test::waitFor([&] { return !script.commands().empty() && script.commands().back() == "POP3_RETR"; }));
    ::kill(gateway->pid(), SIGTERM);
    // The gateway ends with 0 within 30 seconds instead of waiting for the slow script, and the
    // client sees its connection closed.
    EXPECT_EQ(gateway->wait(std::chrono::seconds(30)), 0) << "the gateway did not stop";
    EXPECT_TRUE(c.closedByPeer());
}

// Loopback by default; the stored setting opens other addresses; --listen,
// repeated or as a list, overrides the setting.
TEST_F(Gateway, ListensWhereTheSettingOrTheCommandLineSays)
{
    configurePorts();
    // Runs the gateway once and checks each of the five ports on both loopback addresses: a port
    // must be open exactly when its address is listed in the output.
    const auto run = [&](std::vector<std::string> extra, const std::string& addresses) {
        // Old output is removed so the wait cannot match the line from the previous run.
        std::filesystem::remove(home.path() / "gateway.out");
        start(std::move(extra));
        ASSERT_TRUE(test::waitFor([&] { return output().find("; log in ") != std::string::npos; }))
            << output();
        EXPECT_THAT(output(), HasSubstr("; on " + addresses + "; log in "));
        for (const std::string address : {"127.0.0.1", "::1"})
            for (const int port : {pop3Port, pop3sPort, smtpPort, submissionPort, smtpsPort})
                EXPECT_EQ(test::portOpen(port, address), addresses.find(address) != std::string::npos)
                    << address << " " << port;
        EXPECT_EQ(gateway->stop(SIGTERM), 0) << output();
    };
    {
        SCOPED_TRACE("default");
        run({}, "127.0.0.1, ::1");
    }
    // With the stored setting, only ::1 is opened.
    store("Common", [](RegIniFile& reg) { reg.wStr("ListenAddresses", "::1"); });
    {
        SCOPED_TRACE("setting");
        run({}, "::1");
    }
    {
        SCOPED_TRACE("command line");
        // Repeated flags and a comma list, with the IPv6 address in brackets, add up to both
        // addresses and override the ::1 setting.
        run({"--listen", "127.0.0.1", "--listen", "[::1],127.0.0.1"}, "127.0.0.1, ::1");
    }
}

// On a machine without IPv6 the default ::1 does not exist: it is left out
// with a log line, and the servers run on 127.0.0.1.
TEST_F(Gateway, RunsOnIpv4AloneWhereThereIsNoIpv6)
{
    // Skips with the reason given when a network namespace cannot be created here.
    if (const auto reason = test::NetNamespace::unavailableReason(); !reason.empty())
        GTEST_SKIP() << reason;
    test::NetNamespace machine;
    // IPv6 is switched off inside the namespace, both for all interfaces and for loopback.
    for (const char* setting : {"net.ipv6.conf.all.disable_ipv6=1", "net.ipv6.conf.lo.disable_ipv6=1"}) {
        const auto off = test::runCommand(machine.exec({"sysctl", "-w", setting}));
        ASSERT_EQ(off.exitCode, 0) << off.err;
    }
    // Only the listening is looked at: the script on this machine's loopback is out of its reach.
    configurePorts();
    // The gateway runs inside the namespace through the wrapper.
    start({}, machine.exec({}));
    ASSERT_TRUE(test::waitFor([&] { return output().find("; log in ") != std::string::npos; })) << output();
    // The probe runs inside the namespace, because the gateway's ports are only reachable there.
    // It prints one word per port, in the order the ports are given.
    std::vector<std::string> probe = {"/usr/bin/python3", "-c", R"(
import socket, sys
for port in sys.argv[1:]:
    try:
        socket.create_connection(('127.0.0.1', int(port)), timeout=10).close()
        print('open')
    except OSError:
        print('refused')
)"};
    for (const int port : {pop3Port, pop3sPort, smtpPort, submissionPort, smtpsPort})
        probe.push_back(std::to_string(port));
    const auto result = test::runCommand(machine.exec(probe));
    EXPECT_EQ(result.out, "open\nopen\nopen\nopen\nopen\n") << result.err;
    EXPECT_EQ(gateway->stop(SIGTERM), 0) << output();
    const auto log = logMessages();
    EXPECT_THAT(log, testing::Contains(testing::StartsWith("POP3-Server lauscht nicht auf ::1 Port " +
                                                           std::to_string(pop3Port) + ": ")));
    EXPECT_THAT(log, testing::Contains(testing::StartsWith("SMTP-Server lauscht nicht auf ::1 Port " +
                                                           std::to_string(smtpPort) + ": ")));
    EXPECT_THAT(log, testing::Contains("POP3-Server erfolgreich gestartet."));
    EXPECT_THAT(log, testing::Contains("SMTP-Server erfolgreich gestartet."));
}

TEST_F(Gateway, RefusesUnknownArguments)
{
    // localhost is refused because it is a name, not an IP address. Bad arguments end with exit
    // code 2.
    const auto listen = test::runCommand({QUILLEX_GATEWAY_EXE, "--listen", "127.0.0.1,localhost"});
    EXPECT_EQ(listen.exitCode, 2);
    EXPECT_THAT(listen.err, HasSubstr("\"localhost\" is not an IP address"));
    // 99999 is refused because it lies above the highest port number, 65535.
    const auto result = test::runCommand({QUILLEX_GATEWAY_EXE, "--pop3s-port", "99999"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_THAT(result.err, HasSubstr("\"99999\" is not a port number"));
    EXPECT_EQ(test::runCommand({QUILLEX_GATEWAY_EXE, "--bogus"}).exitCode, 2);
    // --help prints the usage text.
    EXPECT_THAT(test::runCommand({QUILLEX_GATEWAY_EXE, "--help"}).out, HasSubstr("Usage: quillex-gateway"));
}

} // namespace
} // namespace quillex
