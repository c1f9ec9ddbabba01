// The web space's certificate: trusted when it verifies, else pinned on first
// use, and a changed one that does not verify is refused before any request
// leaves, on both ways to the web space.
#include "gateway/quillex_client.h"
#include "gateway/script_site.h"
#include "net/wininet_wrapper.h"
#include "support/scoped_env.h"
#include "support/scoped_trust.h"
#include "support/tls_tunnel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quillex {
namespace {

using test::errorOf;
using test::ScopedCertificateTrust;
using test::TestAuthority;
using test::TestCertificate;
using test::TlsTunnel;
using ::testing::AllOf;
using ::testing::HasSubstr;

class CertificateTrustTest : public ::testing::Test {
protected:
    // https in front of the recording script with this certificate, on this port (0: a free one).
    std::unique_ptr<TlsTunnel> serve(const TestCertificate& certificate, int port = 0)
    {
        TlsTunnel::Options options;
        options.certificate = certificate.certificate;
        options.key = certificate.key;
        options.port = port;
        return std::make_unique<TlsTunnel>(site.port(), options);
    }
    TestCertificate selfSigned(const std::string& name)
    {
        std::filesystem::create_directories(dir / name);
        return TestCertificate::create(dir / name);
    }
    // STAT through a fresh client (a fresh connection): its answer or its error.
    std::string stat(const TlsTunnel& tunnel, ProxySetting way = ProxySetting::NoProxy)
    {
        Pop3ClientClass client;
        client.setScriptURL(tunnel.url("/"));
        ProxySettings proxy;
        proxy.proxySetting = way;
        client.setProxySettings(proxy);
        std::string answer;
        const std::string error = errorOf([&] { answer = client.stat(); });
        return error == "<no error>" ? answer : error;
    }
    static std::string server(const TlsTunnel& tunnel)
    {
        return "127.0.0.1:" + std::to_string(tunnel.port());
    }
    static bool logged(const ScopedCertificateTrust& trust, const std::string& part)
    {
        for (const auto& line : trust.log())
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }

    test::NoSystemProxy direct;
    test::TempDir dir;
    test::ScriptSite site;
    TestAuthority authority;
};

TEST_F(CertificateTrustTest, CertificateOfATrustedAuthorityIsAcceptedElseItIsPinnedAndLogged)
{
    std::filesystem::create_directories(dir / "issued");
    const TestCertificate issued = authority.issue(dir / "issued");
    const TestCertificate own = selfSigned("own");
    struct Row {
        std::string name;
        const TestCertificate& certificate;
        bool authorityTrusted;
        std::string logged;
    };
    const Row rows[] = {
        {"signed, authority trusted", issued, true, "ist von einer vertrauenswürdigen Stelle bestätigt"},
        {"signed, authority unknown", issued, false, "beim ersten Kontakt gespeichert"},
        {"self-signed", own, true, "beim ersten Kontakt gespeichert"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScopedCertificateTrust trust(row.authorityTrusted ? authority.certificate().string() : "");
        const auto tunnel = serve(row.certificate);
        EXPECT_THAT(stat(*tunnel), HasSubstr("+OK recorded"));
        EXPECT_THAT(stat(*tunnel, ProxySetting::WinINet), HasSubstr("+OK recorded"));
        const auto pinned = trust.pins->find(server(*tunnel));
        ASSERT_TRUE(pinned);
        EXPECT_EQ(*pinned, row.certificate.fingerprint());
        EXPECT_TRUE(logged(trust, row.logged)) << testing::PrintToString(trust.log());
        EXPECT_TRUE(logged(trust, row.certificate.fingerprint()));
    }
}

TEST_F(CertificateTrustTest, ChangedCertificateThatDoesNotVerifyIsRefusedUntilAccepted)
{
    const TestCertificate first = selfSigned("first");
    std::filesystem::create_directories(dir / "issued");
    const TestCertificate issued = authority.issue(dir / "issued");
    const TestCertificate other = selfSigned("other");
    struct Row {
        std::string name;
        const TestCertificate& before; // the certificate the host had
        bool authorityTrusted;
    };
    // A host that once verified is not taken over by a certificate that does not.
    const Row rows[] = {{"pinned before", first, false}, {"verified before", issued, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScopedCertificateTrust trust(row.authorityTrusted ? authority.certificate().string() : "");
        auto tunnel = serve(row.before);
        const int port = tunnel->port();
        EXPECT_THAT(stat(*tunnel), HasSubstr("+OK recorded"));
        EXPECT_THAT(stat(*tunnel), HasSubstr("+OK recorded")); // unchanged: accepted again
        tunnel.reset();
        tunnel = serve(other, port); // the same host now shows another certificate

        const auto requestsBefore = site.requests().size();
        const std::string expected =
            "The certificate of " + server(*tunnel) +
            " has changed and is not signed by a trusted authority: stored SHA-256 " +
            row.before.fingerprint() + ", presented SHA-256 " + other.fingerprint() +
            "; if the change is expected, accept it with: quillexctl cert accept " + server(*tunnel) + " " +
            other.fingerprint();
        EXPECT_EQ(stat(*tunnel), expected);
        EXPECT_EQ(stat(*tunnel, ProxySetting::WinINet), expected);
        EXPECT_EQ(site.requests().size(), requestsBefore) << "a request left before the check";
        EXPECT_TRUE(logged(trust, "abgelehnt"));
        EXPECT_EQ(*trust.pins->find(server(*tunnel)), row.before.fingerprint());

        // What "quillexctl cert accept" stores.
        trust.pins->store(server(*tunnel), other.fingerprint());
        EXPECT_THAT(stat(*tunnel), HasSubstr("+OK recorded"));
        EXPECT_THAT(stat(*tunnel, ProxySetting::WinINet), HasSubstr("+OK recorded"));
    }
}

// A refusal is final for the request: the TLS steps that help old hosts do
// not try again with an older method.
TEST_F(CertificateTrustTest, RefusalIsNotSteppedThroughOlderTlsMethods)
{
    ScopedCertificateTrust trust;
    const TestCertificate first = selfSigned("first");
    const TestCertificate other = selfSigned("other");
    auto tunnel = serve(first);
    const int port = tunnel->port();
    EXPECT_THAT(stat(*tunnel), HasSubstr("+OK recorded"));
    tunnel.reset();
    tunnel = serve(other, port);
    Pop3ClientClass client;
    client.setScriptURL(tunnel->url("/"));
    EXPECT_THAT(errorOf([&] { client.stat(); }), HasSubstr("has changed"));
    EXPECT_EQ(tunnel->acceptedConnections(), 1);
}

} // namespace
} // namespace quillex
