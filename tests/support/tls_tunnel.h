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
