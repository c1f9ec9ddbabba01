#include "gateway/quillex_client.h"
#include "gateway/script_site.h"
#include "support/handshake_reset_server.h"
#include "support/http_proxy.h"
#include "support/tls_tunnel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace quillex {
namespace {

using test::errorOf;
using test::HttpProxy;
using test::ScriptSite;
using ::testing::HasSubstr;
using ::testing::StartsWith;

ProxySettings manual(const std::string& server, int port, const std::string& user,
                     const std::string& password)
{
    return ProxySettings{ProxySetting::Manual, server, port, user, password};
}

class ManualProxyTest : public ::testing::Test {
protected:
    std::string statThrough(const ProxySettings& proxy, const std::string& folder)
    {
        Pop3ClientClass client;
        client.setProxySettings(proxy);
        client.setScriptURL(folder);
        return errorOf([&] { client.stat(); });
    }

    ScriptSite site;
    HttpProxy proxy{"proxyuser", "proxypass"};
};

TEST_F(ManualProxyTest, RequestsGoThroughTheProxyWithBasicAuthentication)
{
    EXPECT_EQ(statThrough(manual("127.0.0.1", proxy.port(), "proxyuser", "proxypass"), site.folder()),
              "<no error>");
    const auto requests = site.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_THAT(requests[0].header("via"), HasSubstr("tinyproxy"));
    // Sent with the first request, so the proxy never had to ask.
    EXPECT_EQ(proxy.requestCount("POST http://127.0.0.1:" + std::to_string(site.port())), 1);
    EXPECT_EQ(proxy.requestCount(), 1);
}

TEST_F(ManualProxyTest, HttpsIsTunnelledThroughTheProxy)
{
    test::TlsTunnel tls(site.port());
    EXPECT_EQ(statThrough(manual("127.0.0.1", proxy.port(), "proxyuser", "proxypass"), tls.url("/")),
              "<no error>");
    EXPECT_EQ(proxy.requestCount("CONNECT 127.0.0.1:" + std::to_string(tls.port())), 1);
    EXPECT_EQ(site.requests().size(), 1u);
}

TEST_F(ManualProxyTest, ProxySettingsDecideTheWay)
{
    const int closed = test::freePort();
    const std::string viaProxy = "127.0.0.1:" + std::to_string(site.port()) +
                                 " through proxy 127.0.0.1:" + std::to_string(proxy.port());
    // tinyproxy refuses a POST without reading its body, so the refusal often
    // arrives as a reset; either way it must say the proxy stopped it.
    const auto refusedByProxy = ::testing::AnyOf(StartsWith("HTTP/1.0 407 "), StartsWith("HTTP/1.0 401 "),
                                                 HasSubstr(viaProxy + " broke off: "));
    struct Row {
        std::string name;
        ProxySettings settings;
        ::testing::Matcher<std::string> error;
        bool viaProxy;
    };
    const Row rows[] = {
        // No server name means direct, whatever the port says.
        {"empty server", manual("", proxy.port(), "proxyuser", "proxypass"), "<no error>", false},
        {"no proxy",
         ProxySettings{ProxySetting::NoProxy, "127.0.0.1", proxy.port(), "proxyuser", "proxypass"},
         "<no error>", false},
        {"no credentials", manual("127.0.0.1", proxy.port(), "", ""), refusedByProxy, true},
        {"wrong password", manual("127.0.0.1", proxy.port(), "proxyuser", "nope"), refusedByProxy, true},
        // Half the credentials are offered only when the proxy asks.
        {"user name only", manual("127.0.0.1", proxy.port(), "proxyuser", ""), refusedByProxy, true},
        {"closed proxy port", manual("127.0.0.1", closed, "proxyuser", "proxypass"),
         "Cannot connect to proxy 127.0.0.1:" + std::to_string(closed) + ": Connection refused", false},
        {"unknown proxy host", manual("proxy.quillex-test.invalid", 3128, "", ""),
         "Cannot connect to proxy proxy.quillex-test.invalid:3128: host name not found", false},
    };
    for (const auto& row : rows) {
        const auto before = site.requests().size();
        const std::string error = statThrough(row.settings, site.folder());
        EXPECT_THAT(error, row.error) << row.name;
        const auto requests = site.requests();
        if (error == "<no error>") {
            ASSERT_EQ(requests.size(), before + 1) << row.name;
            EXPECT_EQ(requests.back().header("via").empty(), !row.viaProxy) << row.name;
        } else {
            EXPECT_EQ(requests.size(), before) << row.name;
        }
    }
}

TEST(ManualProxy, BasicAuthenticationGoesUnaskedOnlyWithBothEntries)
{
    struct Row {
        std::string user;
        std::string password;
        std::string header; // empty: none
    };
    const Row rows[] = {
        {"proxyuser", "proxypass", "Proxy-Authorization: Basic cHJveHl1c2VyOnByb3h5cGFzcw==\r\n"},
        {"proxyuser", "", ""},
        {"", "proxypass", ""},
        {"", "", ""},
        // Entered in the settings dialog, so the code page applies: ä is 0xE4.
        {"j\xC3\xA4ger", "pw", "Proxy-Authorization: Basic auRnZXI6cHc=\r\n"},
    };
    for (const auto& row : rows) {
        // What a client sends first to its proxy, caught by a server that
        // then hangs up.
        test::HandshakeResetServer fakeProxy;
        Pop3ClientClass client;
        client.setProxySettings(manual("127.0.0.1", fakeProxy.port(), row.user, row.password));
        client.setScriptURL("http://script.example.org/mail");
        EXPECT_THROW(client.stat(), ScriptError);
        ASSERT_EQ(fakeProxy.connections(), 1u);
        const std::string request = fakeProxy.firstMessages()[0];
        EXPECT_THAT(request, StartsWith("POST http://script.example.org/mail/quillex.php HTTP/1.1\r\n"));
        if (row.header.empty())
            EXPECT_THAT(request, ::testing::Not(HasSubstr("Proxy-Authorization"))) << row.user;
        else
            EXPECT_THAT(request, HasSubstr(row.header)) << row.user;
    }
}

TEST_F(ManualProxyTest, ProxyRefusalOfATunnelIsItsStatusLine)
{
    test::TlsTunnel tls(site.port());
    EXPECT_EQ(statThrough(manual("127.0.0.1", proxy.port(), "", ""), tls.url("/")),
              "HTTP/1.0 407 Proxy Authentication Required");
    // The proxy answered, so another TLS method would not help: one try.
    EXPECT_EQ(proxy.requestCount("CONNECT"), 1);
}

TEST_F(ManualProxyTest, EnvironmentProxyDoesNotBypassTheChoice)
{
    // A stray http_proxy or no_proxy must neither add a proxy to a direct
    // connection nor take the chosen one away.
    setenv("http_proxy", "http://127.0.0.1:1", 1);
    setenv("no_proxy", "127.0.0.1", 1);
    EXPECT_EQ(statThrough(ProxySettings{}, site.folder()), "<no error>");
    EXPECT_EQ(statThrough(manual("127.0.0.1", proxy.port(), "proxyuser", "proxypass"), site.folder()),
              "<no error>");
    unsetenv("http_proxy");
    unsetenv("no_proxy");
    const auto requests = site.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].header("via"), "");
    EXPECT_THAT(requests[1].header("via"), HasSubstr("tinyproxy"));
}

} // namespace
} // namespace quillex
