#pragma once

#include "support/process.h"
#include "support/sandbox.h"

#include <filesystem>
#include <memory>
#include <string>

namespace quillex::test {

// A self-signed certificate for localhost and 127.0.0.1, made by openssl.
struct TestCertificate {
    std::filesystem::path certificate;
    std::filesystem::path key;
    // Writes cert.pem and key.pem into folder.
    static TestCertificate create(const std::filesystem::path& folder);
    // One made once per test process. Servers that serve it on ports a
    // later server may get again look the same to the program, which keeps
    // the certificate it saw first for each host and port.
    static const TestCertificate& shared();
    // SHA-256 fingerprint as openssl prints it ("AB:CD:…").
    std::string fingerprint() const;
};

// A certificate authority of its own, for servers whose certificates verify
// when its certificate is the trust store.
class TestAuthority {
public:
    TestAuthority();
    const std::filesystem::path& certificate() const { return m_certificate; }
    // A certificate for localhost and 127.0.0.1 signed by the authority, as
    // cert.pem and key.pem in folder.
    TestCertificate issue(const std::filesystem::path& folder) const;

private:
    TempDir m_dir;
    std::filesystem::path m_certificate;
    std::filesystem::path m_key;
};

// stunnel on 127.0.0.1 and a free port, putting TLS in front of a plain TCP
// server (for example the PHP web server) on targetPort.
class TlsTunnel {
public:
    struct Options {
        // Restrict the server to old protocol versions, e.g. "TLSv1" for a host
        // that speaks nothing newer. Empty: stunnel's defaults.
        std::string maxVersion;
        std::string minVersion;
        std::string ciphers;
        // The certificate served; empty: TestCertificate::shared().
        std::filesystem::path certificate;
        std::filesystem::path key;
        // The port to listen on; 0: a free one.
        int port = 0;
    };

    explicit TlsTunnel(int targetPort) : TlsTunnel(targetPort, Options{}) {}
    TlsTunnel(int targetPort, const Options& options);
    ~TlsTunnel();

    int port() const { return m_port; }
    std::string url(const std::string& path = "/") const;
    const TestCertificate& certificate() const { return m_certificate; }
    std::string log() const;
    // Connections stunnel accepted so far.
    int acceptedConnections() const;

private:
    TempDir m_dir;
    TestCertificate m_certificate;
    int m_port = 0;
    int m_probes = 0;
    std::unique_ptr<ChildProcess> m_process;
};

} // namespace quillex::test
