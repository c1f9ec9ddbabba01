/*
 * Makes test TLS material with the openssl command and runs stunnel in front of a plain TCP port.
 * TestCertificate makes a self-signed pair and reads its fingerprint. TestAuthority makes a CA and
 * issues certificates it signs. TlsTunnel writes an stunnel config with the given files or the
 * shared certificate, starts stunnel, and counts accepted connections from its log, minus those
 * made during startup.
 */
#include "support/tls_tunnel.h"

#include <stdexcept>

namespace quillex::test {

TestCertificate TestCertificate::create(const std::filesystem::path& folder)
{
    TestCertificate made{folder / "cert.pem", folder / "key.pem"};
    // -nodes leaves the key unencrypted, so stunnel can load it without a passphrase. The subject
    // alternative names cover both localhost and 127.0.0.1.
    const auto result =
        runCommand({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "3650", "-subj",
                    "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1", "-keyout",
                    made.key.string(), "-out", made.certificate.string()});
    if (result.exitCode != 0)
        throw std::runtime_error("openssl could not make a test certificate: " + result.err);
    return made;
}

const TestCertificate& TestCertificate::shared()
{
    // Function-local statics are made on the first call, and the folder holding the files lives
    // until the process ends.
    static TempDir folder;
    static const TestCertificate made = create(folder.path());
    return made;
}

std::string TestCertificate::fingerprint() const
{
    const auto result =
        runCommand({"openssl", "x509", "-noout", "-fingerprint", "-sha256", "-in", certificate.string()});
    // openssl prints a label, an equals sign and the colon-separated hex digits. Everything after
    // the first equals sign is the fingerprint, with trailing line ends stripped.
    const std::size_t equals = result.out.find('=');
    if (result.exitCode != 0 || equals == std::string::npos)
        throw std::runtime_error("openssl could not read " + certificate.string() + ": " + result.err);
    std::string text = result.out.substr(equals + 1);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

TestAuthority::TestAuthority() : m_certificate(m_dir / "ca.pem"), m_key(m_dir / "ca.key")
{
    const auto result = runCommand(
        {"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "3650", "-subj",
         "/CN=Quillex Test Authority", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
         "keyUsage=critical,keyCertSign,cRLSign", "-keyout", m_key.string(), "-out", m_certificate.string()});
    if (result.exitCode != 0)
        throw std::runtime_error("openssl could not make a test authority: " + result.err);
}

TestCertificate TestAuthority::issue(const std::filesystem::path& folder) const
{
    TestCertificate made{folder / "cert.pem", folder / "key.pem"};
    const auto request = folder / "request.pem";
    const auto extensions = folder / "extensions.cnf";
    // The extensions file marks the issued certificate as a non-CA server certificate for
    // localhost and 127.0.0.1. It is applied at signing.
    writeFile(extensions, "basicConstraints=critical,CA:FALSE\n"
                          "keyUsage=critical,digitalSignature,keyEncipherment\n"
                          "extendedKeyUsage=serverAuth\n"
                          "subjectAltName=DNS:localhost,IP:127.0.0.1\n");
    auto result = runCommand({"openssl", "req", "-new", "-newkey", "rsa:2048", "-nodes", "-subj",
                              "/CN=localhost", "-keyout", made.key.string(), "-out", request.string()});
    // Signing runs only if the key and request were made. A failure in either step reaches the
    // same throw, carrying that step's error text.
    if (result.exitCode == 0)
        result = runCommand({"openssl", "x509", "-req", "-in", request.string(), "-CA",
                             m_certificate.string(), "-CAkey", m_key.string(), "-CAcreateserial", "-days",
                             "3650", "-extfile", extensions.string(), "-out", made.certificate.string()});
    if (result.exitCode != 0)
        throw std::runtime_error("openssl could not issue a test certificate: " + result.err);
    return made;
}

TlsTunnel::TlsTunnel(int targetPort, const Options& options)
    : m_certificate(options.certificate.empty() ? TestCertificate::shared()
                                                : TestCertificate{options.certificate, options.key})
{
    m_port = options.port ? options.port : freePort();
    // foreground = yes keeps stunnel from detaching from the child process. An empty pid setting
    // writes no pid file. The debug level 6 log goes to stunnel.log, which acceptedConnections
    // reads.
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
    // The probe's log line can appear after the port opens, so this waits up to five seconds for
    // it. It then records every accepted line so far as probes. m_probes is zeroed first because
    // acceptedConnections subtracts it.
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
    // Counts every "accepted connection" in the whole log, then subtracts the probes made at
    // startup.
    return count - m_probes;
}

} // namespace quillex::test
