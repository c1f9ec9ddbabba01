// A mail server that stores a message and answers the end of its data only
// after a content filter ran: the message counts as sent, once.

#include "gateway/quillex_client.h"
#include "support/process.h"
#include "support/sandbox.h"
#include "support/script_web_front.h"
#include "support/tls_tunnel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

namespace quillex {
namespace {

using namespace std::chrono_literals;

TEST(SlowMailServer, ReplyToTheEndOfDataAfterHalfAMinuteStillMeansSent)
{
    test::TempDir dir;
    const auto certificate = test::TestCertificate::create(dir.path());
    const auto out = dir / "out";
    std::filesystem::create_directories(out);
    const int port = test::freePort();
    test::ChildProcess sink({"/usr/bin/python3", std::string(QUILLEX_TEST_DIR) + "/support/smtp_sink.py",
                             "127.0.0.1", out.string(), certificate.certificate.string(),
                             certificate.key.string(), "u", "p", std::to_string(port),
                             std::to_string(test::freePort()), std::to_string(test::freePort()), "30"});
    ASSERT_TRUE(test::waitFor([&] { return test::portOpen(port); }, 30s));
    test::ScriptWebFront web("secret");

    SmtpClientClass smtp;
    smtp.setScriptURL(web.httpFolder());
    smtp.setScriptPassword("secret");
    smtp.targetAccountSettings = {AccountType::Smtp, port, "127.0.0.1", "u", "p", false};
    // Every other request would be given up long before.
    smtp.setStallLimits(5s, QuillexBaseClass::defaultSendMailStall);
    const auto start = std::chrono::steady_clock::now();
    const std::string answer =
        smtp.sendMail("a@example.org", {"b@example.org"}, "slow", "Subject: slow\r\n\r\nfiltered\r\n");
    EXPECT_EQ(answer, "250 2.0.0 Stored as 1");
    EXPECT_GE(std::chrono::steady_clock::now() - start, 29s);
    EXPECT_TRUE(std::filesystem::exists(out / "1.eml"));
    EXPECT_FALSE(std::filesystem::exists(out / "2.eml"));
}

} // namespace
} // namespace quillex
