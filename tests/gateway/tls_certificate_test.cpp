// The certificate the local servers offer: one a mail program can trust once
// imported (an end entity for a TLS server on this machine, never a CA), and
// a log line for every handshake that fails.

#include "gateway/pop3_server_module.h"
#include "gateway/server_fixture.h"
#include "gateway/smtp_server_module.h"
#include "support/process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quillex {
namespace {

using testing::HasSubstr;

const std::string certificate = std::string(QUILLEX_TLS_DIR) + "/quillex.cert";

std::string extensions(const std::string& file)
{
    const auto result = test::runCommand({"openssl", "x509", "-in", file, "-noout", "-ext",
                                          "basicConstraints,keyUsage,extendedKeyUsage,subjectAltName"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return result.out;
}

TEST(TlsCertificate, IsAnEndEntityCertificateForTheLocalServers)
{
    const auto verify =
        test::runCommand({"openssl", "verify", "-CAfile", certificate, "-purpose", "sslserver", certificate});
    EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;
    EXPECT_EQ(verify.out, certificate + ": OK\n");
    const std::string text = extensions(certificate);
    EXPECT_THAT(text, HasSubstr("X509v3 Basic Constraints: critical\n    CA:FALSE"));
    EXPECT_THAT(text, HasSubstr("X509v3 Key Usage: critical\n    Digital Signature, Key Encipherment"));
    EXPECT_THAT(text, HasSubstr("X509v3 Extended Key Usage: \n    TLS Web Server Authentication"));
    EXPECT_THAT(text, HasSubstr("DNS:localhost, IP Address:127.0.0.1, IP Address:0:0:0:0:0:0:0:1"));
}

// A pair made by an earlier version (a CA certificate, as `openssl req -x509`
// makes it without extensions) gets a new certificate for the same key; a
// pair made here is left as it is.
TEST(TlsCertificate, AnEarlierCaCertificateIsIssuedAnewForItsKey)
{
    test::TempDir dir;
    const std::string key = (dir / "quillexprivkey.pem").string(), cert = (dir / "quillex.cert").string();
    const auto old =
        test::runCommand({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-days", "30", "-subj",
                          "/CN=localhost", "-keyout", key, "-passout", "pass:Kelb27pz", "-out", cert});
    ASSERT_EQ(old.exitCode, 0) << old.err;
    ASSERT_THAT(extensions(cert), HasSubstr("CA:TRUE"));
    const std::string keyBefore = test::readFile(key);

    const std::vector<std::string> make = {"cmake", "-DOPENSSL=openssl", "-DDIR=" + dir.path().string(), "-P",
                                           std::string(QUILLEX_SOURCE_DIR) + "/cmake/make_tls_files.cmake"};
    const auto first = test::runCommand(make);
    ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
    EXPECT_EQ(test::readFile(key), keyBefore);
    EXPECT_THAT(extensions(cert), HasSubstr("CA:FALSE"));
    const auto publicKey = [&](std::vector<std::string> argv) { return test::runCommand(argv).out; };
    EXPECT_EQ(publicKey({"openssl", "x509", "-in", cert, "-noout", "-pubkey"}),
              publicKey({"openssl", "pkey", "-in", key, "-passin", "pass:Kelb27pz", "-pubout"}));

    const std::string certAfter = test::readFile(cert);
    ASSERT_EQ(test::runCommand(make).exitCode, 0);
    EXPECT_EQ(test::readFile(cert), certAfter);
    EXPECT_EQ(test::readFile(key), keyBefore);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2) << "no file left behind";
}

// Every way into TLS, each as a client that checks the certificate.
class TlsRoutes : public testing::Test {
protected:
    void SetUp() override
    {
        pop3.setPort(pop3Port);
        pop3.setTlsPort(pop3sPort);
        pop3.setEnabled(true);
        smtp.setPort(smtpPort);
        smtp.setSubmissionPort(test::freePort());
        smtp.setTlsPort(smtpsPort);
        smtp.setEnabled(true);
        ASSERT_TRUE(pop3.active() && smtp.active());
    }

    // Runs the client over the four routes with the given TLS context setup;
    // prints one line per route: "ok" or the error.
    test::CommandResult run(const std::string& contextSetup)
    {
        return test::runCommand({"/usr/bin/python3", "-c", R"(
import poplib, smtplib, ssl, sys
from cryptography import x509
cafile = sys.argv[1]
)" + contextSetup + R"(
def check(sock):
    # As a mail program does: a CA certificate is no server certificate.
    cert = x509.load_der_x509_certificate(sock.getpeercert(True))
    if cert.extensions.get_extension_for_class(x509.BasicConstraints).value.ca:
        raise Exception('CA certificate used as end entity')
    return 'ok'
def route(f):
    try:
        print(f())
    except Exception as e:
        print(type(e).__name__)
pop3, pop3s, smtpPort, smtps = (int(p) for p in sys.argv[2:6])
def viaPop3s():
    return check(poplib.POP3_SSL('localhost', pop3s, context=context(), timeout=20).sock)
def viaStls():
    p = poplib.POP3('127.0.0.1', pop3, timeout=20)
    p.stls(context=context())
    return check(p.sock)
def viaStartTls():
    s = smtplib.SMTP('127.0.0.1', smtpPort, timeout=20)
    s.starttls(context=context())
    return check(s.sock)
def viaSmtps():
    return check(smtplib.SMTP_SSL('localhost', smtps, context=context(), timeout=20).sock)
for f in (viaPop3s, viaStls, viaStartTls, viaSmtps):
    route(f)
)",
                                 certificate, std::to_string(pop3Port), std::to_string(pop3sPort),
                                 std::to_string(smtpPort), std::to_string(smtpsPort)});
    }

    test::ServerOwner owner;
    Pop3ServerModule pop3{owner.context()};
    SmtpServerModule smtp{owner.context()};
    int pop3Port = test::freePort(), pop3sPort = test::freePort(), smtpPort = test::freePort(),
        smtpsPort = test::freePort();
};

TEST_F(TlsRoutes, AClientThatTrustsTheCertificateAcceptsItEverywhere)
{
    const auto result = run("def context():\n    return ssl.create_default_context(cafile=cafile)\n");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "ok\nok\nok\nok\n");
    for (const auto& line : owner.log())
        EXPECT_THAT(line, testing::Not(HasSubstr("TLS-Handshake")));
}

TEST_F(TlsRoutes, ARefusedCertificateIsLoggedWithPeerAndReason)
{
    // A client that does not know the certificate refuses it with an alert.
    const auto result = run("def context():\n    return ssl.create_default_context(cafile=None)\n");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "SSLCertVerificationError\nSSLCertVerificationError\nSSLCertVerificationError\n"
                          "SSLCertVerificationError\n");
    for (const int port : {pop3sPort, pop3Port, smtpPort, smtpsPort}) {
        const std::string start =
            "TLS-Handshake mit 127.0.0.1 über Port " + std::to_string(port) + " fehlgeschlagen: ";
        EXPECT_TRUE(test::waitFor([&] {
            for (const auto& line : owner.log())
                if (line.starts_with(start) && line.find("unknown ca") != std::string::npos)
                    return true;
            return false;
        })) << port;
    }
}

} // namespace
} // namespace quillex
