#include "support/tls_tunnel.h"

#include <stdexcept>

namespace quillex::test {

TestCertificate TestCertificate::create(const std::filesystem::path& folder)
{
    TestCertificate made{folder / "cert.pem", folder / "key.pem"};
    const auto result =
        runCommand({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "3650", "-subj",
                    "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1", "-keyout",
                    made.key.string(), "-out", made.certificate.string()});
    if (result.exitCode != 0)
        throw std::runtime_error("openssl could not make a test certificate: " + result.err);
    return made;
}

TlsTunnel::TlsTunnel(int targetPort, const Options& options)
    : m_certificate(TestCertificate::create(m_dir.path()))
{
    m_port = freePort();
    std::string config = "foreground = yes\n"
                         "pid =\n"
                         "debug = 6\n"
                         "output = " +
                         (m_dir / "stunnel.log").string() +
                         "\n"
                         "[tunnel]\n"
                         "accept = 127.0.0.1:" +
                         std::to_string(m_port) +
                         "\n"
                         "connect = 127.0.0.1:" +
                         std::to_string(targetPort) + "\ncert = " + m_certificate.certificate.string() +
                         "\nkey = " + m_certificate.key.string() + "\n";
    if (!options.minVersion.empty())
        config += "sslVersionMin = " + options.minVersion + "\n";
    if (!options.maxVersion.empty())
        config += "sslVersionMax = " + options.maxVersion + "\n";
    if (!options.ciphers.empty())
        config += "ciphers = " + options.ciphers + "\n";
    writeFile(m_dir / "stunnel.conf", config);
    ProcessOptions processOptions;
    processOptions.logFile = m_dir / "stunnel.out";
    m_process = std::make_unique<ChildProcess>(
        std::vector<std::string>{"stunnel", (m_dir / "stunnel.conf").string()}, processOptions);
    if (!waitFor([&] { return portOpen(m_port); }))
        throw std::runtime_error("stunnel did not start on port " + std::to_string(m_port) + ": " + log() +
                                 readFile(m_dir / "stunnel.out"));
    // The probe above was a connection too; it is not the test's.
    m_probes = 0;
    waitFor([&] { return acceptedConnections() >= 1; }, std::chrono::seconds(5));
    m_probes = acceptedConnections();
}

TlsTunnel::~TlsTunnel() = default;

std::string TlsTunnel::url(const std::string& path) const
{
    return "https://127.0.0.1:" + std::to_string(m_port) + path;
}

std::string TlsTunnel::log() const
{
    return readFile(m_dir / "stunnel.log");
}

int TlsTunnel::acceptedConnections() const
{
    const std::string text = log();
    int count = 0;
    for (auto pos = text.find("accepted connection"); pos != std::string::npos;
         pos = text.find("accepted connection", pos + 1))
        ++count;
    return count - m_probes;
}

} // namespace quillex::test
