#include "gateway/quillex_client.h"
#include "gateway/script_site.h"
#include "support/handshake_reset_server.h"
#include "support/tls_tunnel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quillex {
namespace {

using test::errorOf;
using test::HandshakeResetServer;
using test::ScriptSite;
using test::TlsTunnel;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

std::vector<unsigned> offeredVersions(const HandshakeResetServer& server)
{
    std::vector<unsigned> versions;
    for (const auto& hello : server.firstMessages())
        versions.push_back(HandshakeResetServer::highestOfferedVersion(hello));
    return versions;
}

TEST(HttpTls, SelfSignedHostServesTheScriptAndKeepsCookies)
{
    ScriptSite site;
    TlsTunnel tls(site.port());
    Pop3ClientClass client;
    client.setScriptURL(tls.url("/"));
    site.setReply("+OK 1 42");
    EXPECT_EQ(client.stat(), "+OK 1 42");
    EXPECT_EQ(client.stat(), "+OK 1 42");
    const auto requests = site.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].header("cookie"), "QXSESSION=session1");
}

TEST(HttpTls, ErrorStatusOverHttpsIsNotRepeated)
{
    ScriptSite site;
    TlsTunnel tls(site.port());
    site.setStatus(500);
    SmtpClientClass client;
    client.setScriptURL(tls.url("/"));
    // Repeating a mail the script has seen would send it twice.
    EXPECT_EQ(errorOf([&] { client.sendMail("a@x.org", {"b@y.org"}, "s", "body\r\n"); }),
              "HTTP/1.1 500 Internal Server Error");
    EXPECT_EQ(site.requests().size(), 1u);
    EXPECT_EQ(tls.acceptedConnections(), 1);
}

TEST(HttpTls, FailedHandshakeStepsThroughThreeMethodsAndStaysAtTheLast)
{
    HandshakeResetServer server;
    const std::string where = "127.0.0.1:" + std::to_string(server.port());
    Pop3ClientClass client;
    client.setScriptURL("https://" + where + "/mail");

    const std::string message = errorOf([&] { client.stat(); });
    EXPECT_THAT(message, StartsWith("TLS handshake with " + where + " failed: "));
    // The library's own choice, then TLS 1.2 alone, then TLS 1.0.
    EXPECT_THAT(offeredVersions(server), ElementsAre(0x0304u, 0x0303u, 0x0301u));

    // The method reached is where the next request of this client starts.
    EXPECT_THROW(client.stat(), ScriptError);
    EXPECT_THAT(offeredVersions(server), ElementsAre(0x0304u, 0x0303u, 0x0301u, 0x0301u));
}

TEST(HttpTls, OldHostIsReachedByTheLastMethod)
{
    ScriptSite site;
    TlsTunnel::Options tls10;
    tls10.minVersion = "TLSv1";
    tls10.maxVersion = "TLSv1";
    tls10.ciphers = "DEFAULT:@SECLEVEL=0";
    TlsTunnel tls(site.port(), tls10);
    Pop3ClientClass client;
    client.setScriptURL(tls.url("/"));
    site.setReply("+OK 0 0");
    EXPECT_EQ(client.stat(), "+OK 0 0");
    EXPECT_EQ(tls.acceptedConnections(), 3);
    EXPECT_EQ(site.requests().size(), 1u);
    EXPECT_EQ(client.stat(), "+OK 0 0");
    EXPECT_EQ(site.requests().size(), 2u);
}

TEST(HttpTls, PlainHttpIsNeverRepeated)
{
    HandshakeResetServer server;
    Pop3ClientClass client;
    client.setScriptURL("http://127.0.0.1:" + std::to_string(server.port()));
    const std::string message = errorOf([&] { client.stat(); });
    EXPECT_THAT(message, HasSubstr("127.0.0.1:" + std::to_string(server.port())));
    EXPECT_EQ(server.connections(), 1u);
    EXPECT_THAT(server.firstMessages()[0], StartsWith("POST /quillex.php HTTP/1.1"));
}

TEST(HttpTls, RefusedConnectionKeepsTheMethodForLaterRequests)
{
    const int closed = test::freePort();
    Pop3ClientClass client;
    client.setScriptURL("https://127.0.0.1:" + std::to_string(closed));
    EXPECT_EQ(errorOf([&] { client.stat(); }),
              "Cannot connect to 127.0.0.1:" + std::to_string(closed) + ": Connection refused");

    // The same connection then reaches a host that speaks nothing older than
    // TLS 1.2, at the first attempt.
    ScriptSite site;
    TlsTunnel::Options modern;
    modern.minVersion = "TLSv1.2";
    TlsTunnel tls(site.port(), modern);
    client.setScriptURL(tls.url("/"));
    site.setReply("+OK 0 0");
    EXPECT_EQ(errorOf([&] { client.stat(); }), "<no error>");
    EXPECT_EQ(tls.acceptedConnections(), 1);
}

} // namespace
} // namespace quillex
