// A script request never outlives its reason: it ends when the mail program
// hangs up, and when no byte moves for too long.
#include "gateway/base64.h"
#include "gateway/pop3_server_module.h"
#include "gateway/quillex_client.h"
#include "gateway/script_site.h"
#include "gateway/server_fixture.h"
#include "gateway/smtp_server_module.h"
#include "gateway/wire_client.h"
#include "support/scoped_env.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

namespace quillex {
namespace {

using test::errorOf;
using test::WireClient;
using ::testing::HasSubstr;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The script never answers in time; the mail program gives up and hangs up.
// The gateway must let go of the request, its thread and both connections.
TEST(ScriptRequestBounds, MailProgramThatHangsUpEndsItsScriptRequest)
{
    struct Row {
        std::string name;
        std::string command; // the script request that hangs
    };
    for (const Row& row : {Row{"pop3", "POP3_RETR"}, Row{"smtp", "SMTP_SENDMAIL"}}) {
        SCOPED_TRACE(row.name);
        test::ServerOwner owner;
        owner.script.addMessage("Subject: s\r\n\r\nbody\r\n");
        owner.script.setDelay(row.command, 120);
        Pop3ServerModule pop3(owner.context());
        SmtpServerModule smtp(owner.context());
        const int port = test::freePort();
        const bool isPop3 = row.name == "pop3";
        if (isPop3) {
            pop3.setPort(port);
            pop3.setTlsPort(test::freePort());
            pop3.setEnabled(true);
        } else {
            smtp.setPort(port);
            smtp.setEnabled(true);
        }
        const auto open = [&] {
            return isPop3 ? pop3.getCurrentOpenConnections() : smtp.getOpenConnections();
        };
        {
            WireClient c(port);
            c.readLine();
            if (isPop3) {
                EXPECT_THAT(c.command("USER u@mail.example.org"), HasSubstr("+OK"));
                EXPECT_THAT(c.command("PASS pw"), HasSubstr("+OK"));
                c.send("RETR 1\r\n");
            } else {
                EXPECT_THAT(c.command("HELO client.example"), HasSubstr("250"));
                EXPECT_THAT(c.command("AUTH LOGIN"), HasSubstr("334"));
                EXPECT_THAT(c.command(base64Encode("u@smtp.example.org")), HasSubstr("334"));
                EXPECT_THAT(c.command(base64Encode("pw")), HasSubstr("235"));
                EXPECT_THAT(c.command("MAIL FROM:<a@example.org>"), HasSubstr("250"));
                EXPECT_THAT(c.command("RCPT TO:<b@example.org>"), HasSubstr("250"));
                EXPECT_THAT(c.command("DATA"), HasSubstr("354"));
                c.send("Subject: s\r\n\r\nbody\r\n.\r\n");
            }
            ASSERT_TRUE(test::waitFor([&] {
                const auto commands = owner.script.commands();
                return !commands.empty() && commands.back() == row.command;
            }));
            EXPECT_EQ(open(), 1);
        } // the mail program hangs up while the script still works
        const auto hungUp = Clock::now();
        EXPECT_TRUE(test::waitFor([&] { return open() == 0; }, 30s))
            << "the request outlived the mail program";
        EXPECT_LT(Clock::now() - hungUp, 60s);
        if (!isPop3) { // the SMTP server logs why the message was not sent
            EXPECT_TRUE(owner.waitFor([&] {
                for (const auto& line : owner.log())
                    if (line.find("cancelled: the mail program hung up") != std::string::npos)
                        return true;
                return false;
            })) << testing::PrintToString(owner.log());
        }
    }
}

// A request that gets no byte for the stall limit is given up; sending a
// message is waited for longer, on both ways to the web space.
TEST(ScriptRequestBounds, SilentScriptIsGivenUpAfterTheStallLimitButSendingWaitsLonger)
{
    test::NoSystemProxy direct;
    test::MailScript script;
    script.setDelay("POP3_STAT", 60);
    // libcurl measures the speed over a few seconds, so a stall shows some
    // seconds after the limit.
    script.setDelay("SMTP_SENDMAIL", 12);
    const std::string where = script.scriptUrl().substr(7, script.scriptUrl().find('/', 7) - 7);
    for (const ProxySetting way : {ProxySetting::NoProxy, ProxySetting::WinINet}) {
        SCOPED_TRACE(static_cast<int>(way));
        ProxySettings proxy;
        proxy.proxySetting = way;

        Pop3ClientClass pop3;
        pop3.setScriptURL(script.folderUrl());
        pop3.setProxySettings(proxy);
        pop3.setStallLimits(1s, 30s);
        if (way == ProxySetting::NoProxy) { // the system-proxy path keeps the desktop's 30 s here
            const auto start = Clock::now();
            EXPECT_EQ(errorOf([&] { pop3.stat(); }), "No answer from " + where + " in time");
            EXPECT_LT(Clock::now() - start, 30s);
        }

        SmtpClientClass smtp;
        smtp.setScriptURL(script.folderUrl());
        smtp.setProxySettings(proxy);
        smtp.targetAccountSettings = {AccountType::Smtp, 25, "smtp.example.org", "u", "pw", false};
        if (way == ProxySetting::NoProxy) {
            smtp.setStallLimits(1s, 30s);
            EXPECT_EQ(smtp.sendMail("a@example.org", {"b@example.org"}, "s", "Subject: s\r\n\r\nx\r\n"),
                      "250 OK queued");
        }
        // The limit for sending is the one that counts, also on the system-proxy path.
        smtp.setStallLimits(30s, 1s);
        EXPECT_EQ(errorOf([&] {
                      smtp.sendMail("a@example.org", {"b@example.org"}, "s", "Subject: s\r\n\r\nx\r\n");
                  }),
                  "No answer from " + where + " in time");
    }
}

} // namespace
} // namespace quillex
