// "quillexctl cert" run as the built program, on the same settings store the
// program's certificate rule reads and writes.
#include "gateway/quillex_client.h"
#include "net/certificate_trust.h"
#include "platform/registry_hive.h"
#include "support/process.h"
#include "support/raw_http_peer.h"
#include "support/sandbox.h"
#include "support/scoped_env.h"
#include "support/tls_tunnel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quillex {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Each test gets a home of its own, so the settings hive that both quillexctl and the in-process
// client use starts empty. It also gets a temporary folder for the certificates it generates.
class QuillexctlCert : public ::testing::Test {
protected:
    test::IsolatedHome home; // the hive goes to $XDG_CONFIG_HOME/quillex/registry.db

    // Prepends the program path and the subcommand, so callers pass only what follows "cert". The
    // command runs as a separate process, and its exit code and both output streams come back.
    static test::CommandResult cert(std::vector<std::string> args)
    {
        args.insert(args.begin(), {QUILLEXCTL_PATH, "cert"});
        return test::runCommand(args);
    }
    // One subfolder per name keeps the files of two certificates made in the same test apart.
    test::TestCertificate selfSigned(const std::string& name)
    {
        std::filesystem::create_directories(m_dir / name);
        return test::TestCertificate::create(m_dir / name);
    }

private:
    test::TempDir m_dir;
};

TEST_F(QuillexctlCert, CallsItDoesNotUnderstandShowTheUsage)
{
    // Each list is a call that cannot be parsed: no verb, a surplus argument, a missing server,
    // port 0 or above 65535, an unclosed IPv6 bracket, or an unknown verb. All must end with
    // status 2 and the usage text.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{},
                                               {"list", "x"},
                                               {"accept"},
                                               {"accept", "host:0"},
                                               {"accept", "host:99999"},
                                               {"accept", "[::1"},
                                               {"forget", "host", "x"},
                                               {"trust", "host"}}) {
        const auto r = cert(args);
        // The printed arguments name the failing case, since all cases share these two checks.
        EXPECT_EQ(r.exitCode, 2) << testing::PrintToString(args);
        EXPECT_THAT(r.err, StartsWith("Aufruf: quillexctl cert list\n"));
    }
    const auto help = cert({"/?"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_THAT(help.out, HasSubstr("accept  speichert das Zertifikat"));
}

TEST_F(QuillexctlCert, AcceptListAndForgetKeepOneFingerprintPerServer)
{
    // 64 hex digits, the 32 bytes of a SHA-256 digest.
    const std::string fingerprint = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";
    // Builds the form the program prints: pairs of digits joined by colons, "01:23:45" and so on
    // up to "EF", 32 pairs in all.
    std::string pairs;
    for (std::size_t i = 0; i < fingerprint.size(); i += 2)
        pairs += (i ? ":" : "") + fingerprint.substr(i, 2);

    // Every spelling a user may copy: plain hex, lower case, as openssl prints it.
    auto r = cert({"accept", "Web.Example.org", fingerprint});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The host name comes out lower-cased, with port 443 added because none was given.
    EXPECT_EQ(r.out, "Zertifikat von web.example.org:443 angenommen (SHA-256 " + pairs + ").\n");
    r = cert({"accept", "[::1]:8443", "sha256 Fingerprint=" + pairs});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    r = cert({"accept", "10.0.0.1:8443", "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // A well-formed call with a value that is too short fails with status 1, not the usage status
    // 2. It leaves the fingerprint accepted for this server just before in place.
    r = cert({"accept", "10.0.0.1:8443", "01:23"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, HasSubstr("ist kein SHA-256-Fingerabdruck"));

    r = cert({"list"});
    EXPECT_EQ(r.exitCode, 0);
    // The list is expected in the order the servers were first accepted, one line per server, two
    // spaces between server and fingerprint.
    EXPECT_EQ(r.out, "web.example.org:443  " + pairs + "\n[::1]:8443  " + pairs + "\n10.0.0.1:8443  " +
                         pairs + "\n");

    r = cert({"forget", "[::1]:8443"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Zertifikat von [::1]:8443 vergessen.\n");
    // A second forget of the same server finds nothing and fails.
    r = cert({"forget", "[::1]:8443"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, HasSubstr("kein Zertifikat gespeichert"));
    EXPECT_EQ(cert({"list"}).out, "web.example.org:443  " + pairs + "\n10.0.0.1:8443  " + pairs + "\n");
}

// The whole way a user goes: the program pins the certificate it meets first,
// refuses the changed one, and takes it after "quillexctl cert accept".
TEST_F(QuillexctlCert, ChangedCertificateIsTakenAfterTheUserAcceptedIt)
{
    test::NoSystemProxy direct;
    // The default path lies in the isolated home, so pins the client stores here are the ones the
    // child process lists and changes.
    RegistryHive hive(RegistryHive::defaultPath());
    ASSERT_TRUE(hive.ok()) << hive.error();
    CertificateTrust::process().configure({std::make_shared<RegistryCertificatePins>(hive), {}, {}});
    // Puts the process-wide trust back when the test leaves, also on an early return from a failed
    // ASSERT, so later tests do not inherit the pins.
    struct Reset {
        ~Reset() { CertificateTrust::process().configure({}); }
    } reset;

    // Plain HTTP backend behind the TLS tunnel; its 5-byte body "+OK 0" is what a successful
    // stat() returns.
    test::RawHttpPeer web([](int fd) {
        test::RawHttpPeer::sendAll(fd,
                                   "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\n+OK 0");
    });
    const auto first = selfSigned("first");
    const auto changed = selfSigned("changed");
    test::TlsTunnel::Options options;
    options.certificate = first.certificate;
    options.key = first.key;
    auto tunnel = std::make_unique<test::TlsTunnel>(web.port(), options);
    const std::string server = "127.0.0.1:" + std::to_string(tunnel->port());
    // A fresh client for every call, so no connection is reused across certificate changes. A
    // refusal comes back as the error text, so success and failure compare as strings.
    const auto stat = [&] {
        Pop3ClientClass client;
        client.setScriptURL(tunnel->url("/"));
        try {
            return client.stat();
        } catch (const ScriptError& e) {
            return std::string(e.what());
        }
    };

    EXPECT_EQ(stat(), "+OK 0");
    EXPECT_EQ(cert({"list"}).out, server + "  " + first.fingerprint() + "\n");

    options.certificate = changed.certificate;
    options.key = changed.key;
    // The new tunnel takes the same port, so the server key stays the same; the old tunnel is
    // destroyed first to free that port.
    options.port = tunnel->port();
    tunnel.reset();
    tunnel = std::make_unique<test::TlsTunnel>(web.port(), options);
    // The refusal names the exact command that would accept the new certificate.
    EXPECT_THAT(stat(), HasSubstr("quillexctl cert accept " + server + " " + changed.fingerprint()));

    // Without a fingerprint: what the server presents now.
    const auto r = cert({"accept", server});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Zertifikat von " + server + " angenommen (SHA-256 " + changed.fingerprint() + ").\n");
    EXPECT_EQ(stat(), "+OK 0");

    // With the tunnel gone, accepting without a fingerprint must connect to the server and so
    // fails with status 1.
    tunnel.reset();
    const auto gone = cert({"accept", server});
    EXPECT_EQ(gone.exitCode, 1);
    EXPECT_THAT(gone.err, HasSubstr("Kein Zertifikat von " + server + ": Cannot connect to " + server));
}

} // namespace
} // namespace quillex
