/*
 * Tests WinInetWrapper and the script client that uses it against a local ScriptSite, which
 * records every request it receives. The tests check that GET, HEAD and POST return bodies and
 * status lines, and that the expected headers go out. They check how errors are worded for HTTP
 * statuses, connection faults and bad addresses, that credentials are asked for on every request,
 * and who owns the cookie store. They also check that proxies come from the environment, that a
 * TLS failure makes one attempt only, and that an abort from another thread ends a request that is
 * still running.
 */
#include "gateway/quillex_client.h"
#include "gateway/script_site.h"
#include "net/wininet_wrapper.h"
#include "support/handshake_reset_server.h"
#include "support/http_proxy.h"
#include "support/raw_http_peer.h"
#include "support/scoped_env.h"
#include "support/scripted_prompt.h"
#include "support/tls_tunnel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <thread>

namespace quillex {
namespace {

using test::allBytes;
using test::errorOf;
using test::ScopedEnv;
using test::ScriptedPrompt;
using test::ScriptSite;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Every test starts without a system proxy, whatever the machine has.
class WinInetTest : public ::testing::Test {
protected:
    // Declared before site, so it is constructed before the server starts and destroyed after it.
    test::NoSystemProxy noProxy;
    // A fresh site per test, so the request counts asserted below include only that test's own
    // requests.
    ScriptSite site;
};

TEST_F(WinInetTest, GetAndHeadReadStatusAndBody)
{
    // Mixing text with allBytes() makes the equality checks below compare the body byte for byte,
    // not only as printable text.
    const std::string reply = "hello " + allBytes();
    site.setReply(reply);
    WinInetWrapper w;
    // Before any request the response code is 0.
    EXPECT_EQ(w.responseCode(), 0);
    EXPECT_EQ(w.get(site.scriptUrl()), reply);
    EXPECT_EQ(w.responseCode(), 200);
    // responseText holds the whole status line, not only the reason phrase.
    EXPECT_EQ(w.responseText(), "HTTP/1.1 200 OK");

    std::unique_ptr<std::iostream> created;
    // An empty unique_ptr tells the stream overload to create the stream itself and hand it back.
    EXPECT_TRUE(w.get(site.scriptUrl(), created)); // no stream given: one is made
    ASSERT_TRUE(created);
    std::ostringstream copy;
    copy << created->rdbuf();
    EXPECT_EQ(copy.str(), reply);

    // A stream that already holds data gets the body appended after that data, not written over
    // it.
    std::unique_ptr<std::iostream> given = std::make_unique<std::stringstream>();
    *given << "before:";
    EXPECT_TRUE(w.get(site.scriptUrl(), given));
    EXPECT_EQ(static_cast<std::stringstream&>(*given).str(), "before:" + reply);

    // head() returns no body; only the response code is checked afterwards.
    w.head(site.scriptUrl());
    EXPECT_EQ(w.responseCode(), 200);

    const auto requests = site.requests();
    // The three GETs and the HEAD, in the order they were sent.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[3].method, "HEAD");
    // Without a constructor argument, the wrapper sends this default user agent.
    EXPECT_EQ(requests[0].header("user-agent"), "Mozilla/4.0 (compatible; WinINet)");
    EXPECT_EQ(requests[0].header("pragma"), "no-cache");
    EXPECT_EQ(requests[0].header("cache-control"), "no-cache");
}

TEST_F(WinInetTest, PostsBothKindsOfForm)
{
    // The constructor argument becomes the User-Agent header, as the check on requests[0] shows.
    WinInetWrapper w("Uploader/1.0");
    MultipartForm multipart;
    multipart.addField("Action", "PUT");
    multipart.addFile("UploadFile", "quillex.php", allBytes());
    EXPECT_EQ(w.post(site.scriptUrl(), multipart), "+OK recorded 1");

    UrlEncodedForm form;
    form.addText("COMMAND", "POP3_STAT");
    // addBytes encodes the space in the value as '+', giving USERNAME=a+b.
    form.addBytes("USERNAME", "a b");
    std::unique_ptr<std::iostream> stream;
    EXPECT_TRUE(w.post(site.scriptUrl(), form, stream));

    const auto requests = site.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].fields.at("Action"), "PUT");
    // The site records an uploaded file under name[file], with the value filename:content.
    EXPECT_EQ(requests[0].fields.at("UploadFile[file]"), "quillex.php:" + allBytes());
    // The header must equal contentType() so that the boundary the server parses matches the one
    // in the body.
    EXPECT_EQ(requests[0].header("content-type"), multipart.contentType());
    EXPECT_EQ(requests[0].header("user-agent"), "Uploader/1.0");
    EXPECT_EQ(requests[1].body, "COMMAND=POP3_STAT&USERNAME=a+b");
    EXPECT_EQ(requests[1].header("content-type"), "application/x-www-form-urlencoded");
}

TEST_F(WinInetTest, FailuresCarryStatusLineOrHostAndCause)
{
    // freePort() gives a port with no listener, so connecting to it is refused.
    const int closed = test::freePort();
    // A peer that answers with a non-HTTP greeting, to produce the "did not answer with HTTP"
    // error.
    test::RawHttpPeer pop3([](int fd) { test::RawHttpPeer::sendAll(fd, "+OK POP3 server ready\r\n"); });
    struct Row {
        std::string url;
        int status;
        std::string message;
        int responseCode;
    };
    // HTTP failures, including an unfollowed 302, use the status line as the message and keep the
    // code. Connection failures name the host (with the port when one was given) and the cause,
    // and leave the code at 0. A non-http address is rejected before any connection is made.
    const Row rows[] = {
        {site.scriptUrl("missing"), 0, "HTTP/1.1 404 Not Found", 404},
        {site.scriptUrl(), 500, "HTTP/1.1 500 Internal Server Error", 500},
        {site.scriptUrl("moved"), 0, "HTTP/1.1 302 Found", 302},
        {"http://127.0.0.1:" + std::to_string(closed) + "/x", 0,
         "Cannot connect to 127.0.0.1:" + std::to_string(closed) + ": Connection refused", 0},
        {"http://quillex-test.invalid/x", 0, "Cannot connect to quillex-test.invalid: host name not found",
         0},
        {pop3.url("/x"), 0, "127.0.0.1:" + std::to_string(pop3.port()) + " did not answer with HTTP", 0},
        {"quillex.php", 0,
         "Invalid web address \"quillex.php\": only http:// and https:// addresses can be used", 0},
    };
    for (const auto& row : rows) {
        // A status of 0 leaves the site's normal reply in place.
        if (row.status)
            site.setStatus(row.status);
        // A new wrapper for each row, so a response code from the previous row cannot carry over.
        WinInetWrapper w;
        EXPECT_EQ(errorOf([&] { w.get(row.url); }), row.message);
        EXPECT_EQ(w.responseCode(), row.responseCode) << row.message;
        // responseText repeats the message only when an HTTP status came back; otherwise it is
        // empty.
        EXPECT_EQ(w.responseText(), row.responseCode ? row.message : "") << row.message;
        // Removing the control file stops the forced status from applying to later rows.
        std::filesystem::remove(site.root() / "ctl" / "status");
    }
}

TEST_F(WinInetTest, EachRequestAsksForCredentialsAgain)
{
    ScriptedPrompt prompt;
    prompt.answerAlways("webuser", "webpass");
    // {} keeps the default user agent; the prompt supplies credentials on demand.
    WinInetWrapper w({}, &prompt);
    const std::string url = site.scriptUrl("protected");
    w.get(url);
    EXPECT_EQ(w.responseCode(), 200);
    EXPECT_EQ(w.username(), ""); // forgotten once the request is done
    w.get(url);
    // Two prompts for two gets: the answer from the first request is not reused.
    EXPECT_EQ(prompt.asked().size(), 2u);
    EXPECT_EQ(site.requests().size(), 2u);

    struct Row {
        std::string name;
        std::function<void(ScriptedPrompt&)> answers;
        std::size_t prompts;
    };
    // Cancelling, or giving an empty password or an empty user name, stops after one prompt. Wrong
    // credentials are asked for three times before the 401 is reported.
    const Row refusals[] = {
        {"cancel", [](auto& p) { p.cancel(); }, 1},
        {"empty password", [](auto& p) { p.answer("webuser", ""); }, 1},
        {"empty user name", [](auto& p) { p.answer("", "webpass"); }, 1},
        {"wrong every time", [](auto& p) { p.answerAlways("webuser", "wrong"); }, 3},
    };
    for (const auto& row : refusals) {
        ScriptedPrompt refusing;
        row.answers(refusing);
        WinInetWrapper denied({}, &refusing);
        // The refusal surfaces as an error whose message is the 401 status line.
        EXPECT_EQ(errorOf([&] { denied.get(url); }), "HTTP/1.1 401 Unauthorized") << row.name;
        EXPECT_EQ(denied.responseCode(), 401) << row.name;
        EXPECT_EQ(refusing.asked().size(), row.prompts) << row.name;
    }
}

// A store left behind shows only to LeakSanitizer; the plain run still sees
// the cookies travel through a store the wrapper alone keeps.
TEST_F(WinInetTest, CookieStoreGoesWithTheLastWrapperThatHoldsIt)
{
    {
        // After cookies.reset() the wrapper holds the only reference, and both gets still share
        // one store.
        WinInetWrapper w;
        auto cookies = std::make_shared<CookieShare>();
        w.setCookieShare(cookies);
        cookies.reset();
        w.get(site.scriptUrl());
        w.get(site.scriptUrl());
    }
    {
        WinInetWrapper w;
        w.setCookieShare(std::make_shared<CookieShare>());
        w.get(site.scriptUrl());
        w.setCookieShare(std::make_shared<CookieShare>()); // the first store goes here
        w.get(site.scriptUrl());
    }
    const auto requests = site.requests();
    ASSERT_EQ(requests.size(), 4u);
    // The second request sends the cookie that the reply to the first request set.
    EXPECT_EQ(requests[1].header("cookie"), "QXSESSION=session1");
    EXPECT_EQ(requests[3].header("cookie"), ""); // a new store starts empty
}

TEST_F(WinInetTest, FollowsTheEnvironmentProxy)
{
    test::HttpProxy proxy("proxyuser", "proxypass");
    test::TlsTunnel tls(site.port());
    {
        ScopedEnv env{{"http_proxy", proxy.url()}, {"https_proxy", proxy.url()}};
        // systemProxyFor returns the proxy from the environment for an http address.
        EXPECT_EQ(WinInetWrapper::systemProxyFor(site.scriptUrl()), proxy.url());
        WinInetWrapper w;
        w.get(site.scriptUrl());
        // The https address goes through the same proxy by a CONNECT tunnel.
        w.get(tls.url("/quillex.php"));
    }
    // Exactly one absolute-URL GET through the proxy, and exactly one CONNECT for the tunnel.
    EXPECT_EQ(proxy.requestCount("GET http://127.0.0.1:" + std::to_string(site.port())), 1);
    EXPECT_EQ(proxy.requestCount("CONNECT 127.0.0.1:" + std::to_string(tls.port())), 1);
    {
        ScopedEnv env{{"http_proxy", proxy.url()}, {"no_proxy", "127.0.0.1"}};
        // no_proxy naming the host makes the lookup empty, so the request goes direct.
        EXPECT_EQ(WinInetWrapper::systemProxyFor(site.scriptUrl()), "");
        WinInetWrapper w;
        w.get(site.scriptUrl());
    }
    {
        // A proxy on a port with no listener: the error names the proxy, not the target.
        ScopedEnv env{{"http_proxy", "http://127.0.0.1:" + std::to_string(test::freePort())}};
        WinInetWrapper w;
        EXPECT_THAT(errorOf([&] { w.get(site.scriptUrl()); }),
                    StartsWith("Cannot connect to proxy http://127.0.0.1:"));
    }
    const auto requests = site.requests();
    // Two requests from the first block and one from the no_proxy block; the failed one never
    // arrived.
    ASSERT_EQ(requests.size(), 3u);
    // Only the plain request relayed through the proxy carries its Via header.
    EXPECT_THAT(requests[0].header("via"), HasSubstr("tinyproxy"));
    EXPECT_EQ(requests[1].header("via"), ""); // tunnelled, so the proxy could not add one
    EXPECT_EQ(requests[2].header("via"), "");
}

TEST_F(WinInetTest, HttpsFailureIsNotSteppedThroughTlsMethods)
{
    test::HandshakeResetServer server;
    Pop3ClientClass client;
    client.setProxySettings(ProxySettings{ProxySetting::WinINet, {}, 0, {}, {}});
    client.setScriptURL("https://127.0.0.1:" + std::to_string(server.port()));
    EXPECT_THAT(errorOf([&] { client.stat(); }), StartsWith("TLS handshake with 127.0.0.1:"));
    // A single connection: after a failed handshake the client does not retry with other TLS
    // methods.
    EXPECT_EQ(server.connections(), 1u);
}

TEST_F(WinInetTest, ScriptClientUsesItPerRequestButKeepsItsSession)
{
    test::TlsTunnel tls(site.port());
    ScriptedPrompt prompt;
    prompt.answerAlways("webuser", "webpass");
    // With the WinINet setting, this host, port and these credentials go unused: the requests
    // still reach the site.
    const ProxySettings systemProxy{ProxySetting::WinINet, "ignored.example.org", 1, "x", "y"};
    Pop3ClientClass first(&prompt);
    first.setProxySettings(systemProxy);
    first.setScriptURL(tls.url("/protected"));
    // login then stat on one client, giving two requests; the second client adds one more.
    first.login();
    first.stat();
    Pop3ClientClass second(&prompt);
    second.setProxySettings(systemProxy);
    second.setScriptURL(site.folder("protected"));
    second.stat();

    const auto requests = site.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].header("user-agent"), "Mozilla/3.0 (compatible; Quillex)");
    // The login form fields in the order the client encodes them.
    EXPECT_EQ(requests[0].body, "COMMAND=POP3_LOGIN&ACCOUNTTYPE=POP3&SERVERPORT=0&USESSL=0&VERSION=1.10");
    // stat carries the session cookie from the login reply, so the client keeps its session across
    // per-request wrappers.
    EXPECT_EQ(requests[1].header("cookie"), "QXSESSION=session1");
    // A separate client starts without the first client's session.
    EXPECT_EQ(requests[2].header("cookie"), "");
    EXPECT_EQ(prompt.asked().size(), 3u); // credentials do not outlive a request here
}

TEST_F(WinInetTest, AbortReachesTheRequestInFlight)
{
    Pop3ClientClass client;
    client.setProxySettings(ProxySettings{ProxySetting::WinINet, {}, 0, {}, {}});
    client.setScriptURL(site.folder("slow"));
    // Waits for the slow script's marker file, so that abort() reaches a request already in
    // progress.
    std::thread stopper([&] {
        test::waitFor([&] { return std::filesystem::exists(site.root() / "ctl" / "slow-started"); });
        client.abort();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THAT(errorOf([&] { client.stat(); }), HasSubstr("cancelled"));
    stopper.join();
    // Finishing well within this bound shows the abort ended the request instead of waiting out
    // the slow script.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

} // namespace
} // namespace quillex
