// Real mail programs against the POP3 server: curl, Python's poplib, fetchmail.

#include "gateway/pop3_server_module.h"
#include "gateway/server_fixture.h"
#include "support/process.h"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quillex {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

std::string everyByteLines()
{
    // Every byte value, in lines, and lines that need dot-stuffing.
    std::string text;
    for (int i = 0; i < 256; ++i) {
        text.push_back(static_cast<char>(i));
        if (i % 32 == 31)
            text += "\r\n";
    }
    return text + ".\r\n..two dots\r\n";
}

class Pop3Clients : public testing::Test {
protected:
    void SetUp() override
    {
        owner.script.addMessage(first);
        owner.script.addMessage(second);
        module.setPort(port);
        module.setTlsPort(tlsPort);
        module.setEnabled(true);
        ASSERT_TRUE(module.active());
    }

    test::CommandResult curl(const std::string& url, std::vector<std::string> extra = {})
    {
        std::vector<std::string> argv = {"curl", "-sS", "--max-time", "30", "-u", "u@mail.example.org:pw"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.push_back(url);
        return test::runCommand(argv);
    }

    test::CommandResult python(const std::string& script)
    {
        return test::runCommand({"/usr/bin/python3", "-c", script});
    }

    const std::string first = "Subject: first\r\nFrom: a@x.org\r\n\r\nHello\r\n.\r\nbye\r\n";
    const std::string second = "Subject: second\r\n\r\n" + everyByteLines();
    test::ServerOwner owner;
    Pop3ServerModule module{owner.context()};
    int port = test::freePort();
    int tlsPort = test::freePort();
};

TEST_F(Pop3Clients, CurlListsAndRetrievesByteForByte)
{
    const std::string base = "pop3://127.0.0.1:" + std::to_string(port) + "/";
    const auto list = curl(base);
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_EQ(list.out,
              "1 " + std::to_string(first.size()) + "\r\n2 " + std::to_string(second.size()) + "\r\n");
    const auto retr = curl(base + "2");
    EXPECT_EQ(retr.exitCode, 0) << retr.err;
    EXPECT_EQ(retr.out, second);
    const auto uidl = curl(base, {"-X", "UIDL"});
    EXPECT_THAT(uidl.out, testing::MatchesRegex("1 uid-[0-9a-f]+\r\n2 uid-[0-9a-f]+\r\n"));
    const auto top = curl(base, {"-X", "TOP 1 0"});
    EXPECT_EQ(top.out, "Subject: first\r\nFrom: a@x.org\r\n\r\n");
    EXPECT_THAT(owner.script.commands(), testing::Contains("POP3_TOP"));
}

TEST_F(Pop3Clients, CurlOverImplicitTls)
{
    const auto retr = curl("pop3s://127.0.0.1:" + std::to_string(tlsPort) + "/1", {"-k"});
    EXPECT_EQ(retr.exitCode, 0) << retr.err;
    EXPECT_EQ(retr.out, first);
    EXPECT_EQ(owner.script.lastFields("POP3_LOGIN").at("USESSL"), "1");
}

TEST_F(Pop3Clients, PoplibSessionWithDeletion)
{
    const auto result = python(R"(
import poplib, ssl, sys
for tls in (False, True):
    if tls:
        p = poplib.POP3_SSL('127.0.0.1', )" +
                               std::to_string(tlsPort) + R"(, context=ssl._create_unverified_context())
    else:
        p = poplib.POP3('127.0.0.1', )" +
                               std::to_string(port) + R"()
    print(p.getwelcome().decode())
    p.user('u@mail.example.org')
    p.pass_('pw')
    print(p.stat())
    print(p.list()[1])
    print(b'\n'.join(p.retr(1)[1]).decode())
    print(p.capa())
    if tls:
        p.dele(2)
    print(p.quit().decode())
)");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string once = "+OK Welcome to Quillex 1.10 POP3 Server\n"
                             "(2, " +
                             std::to_string(first.size() + second.size()) +
                             ")\n"
                             "[b'1 " +
                             std::to_string(first.size()) + "', b'2 " + std::to_string(second.size()) +
                             "']\n"
                             "Subject: first\nFrom: a@x.org\n\nHello\n.\nbye\n"
                             "{'TOP': [], 'UIDL': [], 'USER': []}\n"
                             "+OK Have a nice day\n";
    EXPECT_EQ(result.out, once + once);
    EXPECT_EQ(owner.script.lastFields("POP3_DELE_MSGS").at("MESSAGE_NUMS"), "2");
    EXPECT_EQ(owner.script.lastFields("POP3_DELE_MSGS").at("USESSL"), "1");
}

TEST_F(Pop3Clients, FetchmailFetchesEverythingPlainAndOverTls)
{
    if (!test::haveProgram("fetchmail"))
        GTEST_SKIP() << "fetchmail is not installed";
    test::TempDir dir;
    const std::string tls =
        "ssl sslcertck sslcertfile " + std::string(QUILLEX_TLS_DIR) + "/quillex.cert sslcommonname localhost";
    for (const auto& [servicePort, options] :
         {std::pair{port, std::string("sslproto ''")}, std::pair{tlsPort, tls}}) {
        SCOPED_TRACE(options);
        const auto rc = dir / "fetchmailrc";
        test::writeFile(rc, "set no syslog\npoll 127.0.0.1 service " + std::to_string(servicePort) +
                                " protocol pop3 timeout 15 user \"u@mail.example.org\" there with password "
                                "\"pw\" is root here " +
                                options + " keep\n");
        ::chmod(rc.c_str(), 0600);
        const auto out = dir / "out.mbox";
        std::filesystem::remove(out);
        std::filesystem::remove(dir / "ids");
        const auto result =
            test::runCommand({"fetchmail", "-f", rc.string(), "-i", (dir / "ids").string(), "--pidfile",
                              (dir / "pid").string(), "--mda", "cat >> " + out.string()},
                             {}, {}, std::chrono::seconds(60));
        EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
        const std::string mail = test::readFile(out);
        EXPECT_THAT(mail, HasSubstr("Subject: first"));
        EXPECT_THAT(mail, HasSubstr("\nHello\n.\nbye\n"));
        EXPECT_THAT(mail, HasSubstr("Subject: second"));
        EXPECT_THAT(mail, HasSubstr("\n.\n..two dots\n"));
    }
    // "keep": nothing was deleted.
    EXPECT_THAT(owner.script.commands(), testing::Not(testing::Contains("POP3_DELE_MSGS")));
}

// Accounts set to STARTTLS: STLS on the POP3 port, and the real server is
// then asked for TLS too, on the same port.
TEST_F(Pop3Clients, CurlAndPoplibFetchAfterStls)
{
    const auto retr = curl("pop3://127.0.0.1:" + std::to_string(port) + "/1", {"--ssl-reqd", "-k"});
    EXPECT_EQ(retr.exitCode, 0) << retr.err;
    EXPECT_EQ(retr.out, first);
    EXPECT_EQ(owner.script.lastFields("POP3_RETR").at("USESSL"), "1");
    EXPECT_EQ(owner.script.lastFields("POP3_RETR").at("SERVERPORT"), "110");

    const auto result = python(R"(
import poplib, ssl
p = poplib.POP3('127.0.0.1', )" +
                               std::to_string(port) + R"()
print(sorted(p.capa()))
p.stls(context=ssl._create_unverified_context())
print(sorted(p.capa()))
p.user('u@mail.example.org')
p.pass_('pw')
print(p.stat())
print(p.quit().decode())
)");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "['STLS', 'TOP', 'UIDL', 'USER']\n['TOP', 'UIDL', 'USER']\n(2, " +
                              std::to_string(first.size() + second.size()) + ")\n+OK Have a nice day\n");
    EXPECT_EQ(owner.script.lastFields("POP3_LOGIN").at("USESSL"), "1");
}

TEST_F(Pop3Clients, AnHttpRequestToThePop3PortIsCutOff)
{
    const auto result = test::runCommand(
        {"curl", "-sS", "--max-time", "20", "http://127.0.0.1:" + std::to_string(port) + "/"});
    EXPECT_NE(result.exitCode, 0) << result.out;
    EXPECT_TRUE(owner.waitForLog("127.0.0.1 hat eine HTTP-Anfrage (GET) an den POP3-Server geschickt; "
                                 "Verbindung getrennt."));
    EXPECT_TRUE(owner.script.bodies().empty());
}

} // namespace
} // namespace quillex
