// Requests that change something on the mail server (a message sent,
// messages deleted) reach the web server at most once, whatever the
// connection to it does after the request went out.
#include "gateway/base64.h"
#include "gateway/quillex_client.h"
#include "gateway/script_site.h"
#include "gateway/server_fixture.h"
#include "gateway/smtp_server_module.h"
#include "gateway/wire_client.h"
#include "support/keep_alive_http_peer.h"
#include "support/scripted_prompt.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quillex {
namespace {

using test::errorOf;
using test::KeepAliveHttpPeer;
using ::testing::HasSubstr;

std::string commandOf(const KeepAliveHttpPeer::Request& request)
{
    const std::string key = "COMMAND=";
    const std::size_t at = request.body.find(key);
    return at == std::string::npos
               ? ""
               : request.body.substr(at + key.size(), request.body.find('&', at) - at - key.size());
}

std::size_t countCommand(const KeepAliveHttpPeer& peer, const std::string& command)
{
    std::size_t n = 0;
    for (const auto& request : peer.requests())
        n += commandOf(request) == command ? 1 : 0;
    return n;
}

// The web server answers every request on a kept connection until the
// request of the given command, after which it hangs up (or resets) without
// a word: the script may have done its work before it died.
KeepAliveHttpPeer::Decide diesAfter(const std::string& command, KeepAliveHttpPeer::Action action,
                                    const std::string& answer)
{
    return [=](const KeepAliveHttpPeer::Request& request, int index) {
        if (index > 0 && commandOf(request) == command)
            return KeepAliveHttpPeer::Reply{action, {}};
        return KeepAliveHttpPeer::Reply{KeepAliveHttpPeer::Action::Answer, KeepAliveHttpPeer::ok(answer)};
    };
}

TEST(ScriptRequestOnce, ChangingRequestIsNotRepeatedWhenTheKeptConnectionDiesUnanswered)
{
    struct Row {
        std::string name;
        KeepAliveHttpPeer::Action action;
    };
    const Row rows[] = {{"closed", KeepAliveHttpPeer::Action::Close},
                        {"reset", KeepAliveHttpPeer::Action::Reset}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        {
            // Two messages in one session; the second one's request is the last.
            KeepAliveHttpPeer peer(diesAfter("SMTP_SENDMAIL", row.action, "250 OK queued"));
            SmtpClientClass client;
            client.setScriptURL(peer.url("/"));
            client.targetAccountSettings = {AccountType::Smtp, 25, "smtp.example.org", "u", "pw", false};
            EXPECT_EQ(client.sendMail("a@example.org", {"b@example.org"}, "one", "Subject: one\r\n\r\nx\r\n"),
                      "250 OK queued");
            const std::string error = errorOf([&] {
                client.sendMail("a@example.org", {"b@example.org"}, "two", "Subject: two\r\n\r\ny\r\n");
            });
            EXPECT_THAT(error, HasSubstr("without an answer")) << error;
            EXPECT_EQ(countCommand(peer, "SMTP_SENDMAIL"), 2u);
        }
        {
            // The deletions at QUIT after a STAT on the same connection.
            KeepAliveHttpPeer peer(diesAfter("POP3_DELE_MSGS", row.action, "+OK 2 100"));
            Pop3ClientClass client;
            client.setScriptURL(peer.url("/"));
            client.targetAccountSettings = {AccountType::Pop3, 110, "pop.example.org", "u", "pw", false};
            EXPECT_EQ(client.stat(), "+OK 2 100");
            client.dele(1);
            client.dele(2);
            const std::string error = errorOf([&] { client.quit(); });
            EXPECT_THAT(error, HasSubstr("without an answer")) << error;
            EXPECT_EQ(countCommand(peer, "POP3_DELE_MSGS"), 1u);
            EXPECT_EQ(peer.requests().size(), 2u);
        }
    }
}

// The mail program's view: the second message of the session gets 451 and
// the web server saw it exactly once.
TEST(ScriptRequestOnce, MailProgramGetsTemporaryFailureAndTheMessageWentOutOnce)
{
    KeepAliveHttpPeer peer(diesAfter("SMTP_SENDMAIL", KeepAliveHttpPeer::Action::Close, "250 OK queued"));
    test::ServerOwner owner;
    ServerContext context = owner.context();
    context.scriptConnection = [&] { return ScriptConnection{peer.url("/"), "secret", {}}; };
    SmtpServerModule module(context);
    const int port = test::freePort();
    module.setPort(port);
    module.setEnabled(true);
    ASSERT_TRUE(module.active());

    test::WireClient c(port);
    EXPECT_THAT(c.readLine(), HasSubstr("220 "));
    EXPECT_THAT(c.command("HELO client.example"), HasSubstr("250"));
    EXPECT_EQ(c.command("AUTH LOGIN"), "334 VXNlcm5hbWU6\r\n");
    EXPECT_EQ(c.command(base64Encode("u@smtp.example.org")), "334 UGFzc3dvcmQ6\r\n");
    EXPECT_THAT(c.command(base64Encode("pw")), HasSubstr("235 "));
    const auto sendOne = [&](const std::string& subject) {
        EXPECT_THAT(c.command("MAIL FROM:<a@example.org>"), HasSubstr("250 "));
        EXPECT_THAT(c.command("RCPT TO:<b@example.org>"), HasSubstr("250 "));
        EXPECT_THAT(c.command("DATA"), HasSubstr("354 "));
        return c.command("Subject: " + subject + "\r\n\r\nbody\r\n.");
    };
    EXPECT_EQ(sendOne("first"), "250 Ok\r\n");
    EXPECT_THAT(sendOne("second"), HasSubstr("451 "));
    EXPECT_EQ(countCommand(peer, "SMTP_SENDMAIL"), 2u);
    c.command("QUIT");
    module.setEnabled(false);
}

// The credentials round stays: libcurl sends the body again after a 401
// that asked for a scheme it must negotiate, and that repeat follows an
// answer.
TEST(ScriptRequestOnce, RequestIsSentAgainAfterTheServerAskedForCredentials)
{
    KeepAliveHttpPeer peer([](const KeepAliveHttpPeer::Request& request, int) {
        if (request.header("Authorization").starts_with("Digest "))
            return KeepAliveHttpPeer::Reply{KeepAliveHttpPeer::Action::Answer,
                                            KeepAliveHttpPeer::ok("250 OK")};
        return KeepAliveHttpPeer::Reply{
            KeepAliveHttpPeer::Action::Answer,
            "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"mail\", nonce=\"abc123\", "
            "qop=\"auth\"\r\nContent-Length: 0\r\n\r\n"};
    });
    test::ScriptedPrompt prompt;
    prompt.answer("webuser", "webpass");
    SmtpClientClass client(&prompt);
    client.setScriptURL(peer.url("/"));
    client.targetAccountSettings = {AccountType::Smtp, 25, "smtp.example.org", "u", "pw", false};
    EXPECT_EQ(client.sendMail("a@example.org", {"b@example.org"}, "s", "Subject: s\r\n\r\nbody\r\n"),
              "250 OK");
    const auto requests = peer.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_THAT(requests.back().header("Authorization"), HasSubstr("username=\"webuser\""));
    // Every copy that went out carried the whole form.
    for (const auto& request : requests)
        EXPECT_EQ(commandOf(request), "SMTP_SENDMAIL");
}

} // namespace
} // namespace quillex
