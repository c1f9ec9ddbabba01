#pragma once

#include <openssl/types.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillex {

class RegistryHive;

// "AB:CD:…": the SHA-256 of a certificate's DER bytes in upper-case hex
// pairs, as `openssl x509 -fingerprint -sha256` shows it.
std::string certificateFingerprint(std::string_view der);

// How a web server is named among the pins: "host:port", the host in lower
// case, an IPv6 address in brackets.
std::string pinnedServerName(const std::string& host, long port);

// What a server presented in a TLS handshake.
struct PresentedCertificate {
    bool verifies = false;   // the chain reached a trusted authority and the certificate names the host
    std::string fingerprint; // of the server's own certificate
};

// Checks the certificate of a handshake in progress (OpenSSL's verification
// context) against the trust store of its TLS context and against host.
PresentedCertificate examineCertificate(X509_STORE_CTX* handshake, const std::string& host);

// Makes a TLS context of a client use the trust store of the process's rule
// and ask verify(handshake, arg) about every server certificate; verify
// answers 1 to go on and 0 to end the handshake.
void prepareTlsContext(SSL_CTX* context, int (*verify)(X509_STORE_CTX*, void*), void* arg);

// Connects to host:port directly (no proxy), makes the TLS handshake and
// tells what the server presents; error says why when nothing came.
PresentedCertificate fetchPresentedCertificate(const std::string& host, long port, std::string& error);

// Fingerprints the program has accepted, one per web server ("host:port",
// host in lower case). Used by several threads at once.
class CertificatePins {
public:
    virtual ~CertificatePins() = default;
    virtual std::optional<std::string> find(const std::string& server) = 0;
    virtual void store(const std::string& server, const std::string& fingerprint) = 0;
    // False when nothing was stored for it.
    virtual bool forget(const std::string& server) = 0;
    // Server and fingerprint, in the order they were first stored.
    virtual std::vector<std::pair<std::string, std::string>> all() = 0;
};

// The pins of this process only.
class MemoryCertificatePins final : public CertificatePins {
public:
    std::optional<std::string> find(const std::string& server) override;
    void store(const std::string& server, const std::string& fingerprint) override;
    bool forget(const std::string& server) override;
    std::vector<std::pair<std::string, std::string>> all() override;

private:
    std::mutex m_mutex;
    std::vector<std::pair<std::string, std::string>> m_pins;
};

// The pins in the settings store: one string value per server below the key
// "Certificates" of the program's area (HKEY_CURRENT_USER).
class RegistryCertificatePins final : public CertificatePins {
public:
    explicit RegistryCertificatePins(RegistryHive& hive) : m_hive(hive) {}
    std::optional<std::string> find(const std::string& server) override;
    void store(const std::string& server, const std::string& fingerprint) override;
    bool forget(const std::string& server) override;
    std::vector<std::pair<std::string, std::string>> all() override;

    static constexpr const char* section = "Certificates";

private:
    std::mutex m_mutex;
    RegistryHive& m_hive;
};

// What the program does with the certificate a web server presents, for
// every TLS connection it makes to one (the script client, the system-proxy
// path, the upload transport):
// - one that verifies against the trust store and names the server is
//   accepted (and its fingerprint kept, so that a later one that does not
//   verify counts as a change);
// - one that does not is accepted on first contact, its fingerprint kept and
//   logged, and afterwards as long as it stays the same;
// - a changed one that does not verify is refused, with a message naming
//   both fingerprints and how to accept the new one.
class CertificateTrust {
public:
    struct Options {
        // Null: pins kept in memory for the life of the process.
        std::shared_ptr<CertificatePins> pins;
        // A PEM file of trusted authorities; empty: the system's trust store.
        std::string trustStoreFile;
        // Receives one line per certificate kept or refused; may be empty.
        std::function<void(const std::string&)> log;
    };

    enum class Verdict { Verified, FirstUse, Unchanged, Changed };
    struct Decision {
        Verdict verdict = Verdict::Verified;
        std::string stored;    // the fingerprint kept before, if any
        std::string presented; // the fingerprint of the certificate now
        bool accepted() const { return verdict != Verdict::Changed; }
    };

    CertificateTrust();
    explicit CertificateTrust(Options options);
    ~CertificateTrust();
    CertificateTrust(const CertificateTrust&) = delete;
    CertificateTrust& operator=(const CertificateTrust&) = delete;

    // The rule every connection of this process follows. Executables set it
    // up at start with the settings store and their log.
    static CertificateTrust& process();
    void configure(Options options);

    // server: "host:port". verifies: the chain reached a trusted authority
    // and the certificate names the host.
    Decision decide(const std::string& server, bool verifies, const std::string& fingerprint);

    // The trusted authorities, loaded once; a new reference for the caller.
    X509_STORE* trustStore();
    // Loads them now, so that the first handshake does not wait for it (a
    // server may give a client that dawdles before its hello little time).
    void preload();
    std::shared_ptr<CertificatePins> pins();

    // The one-line message for a refused certificate.
    static std::string refusalMessage(const std::string& server, const Decision& decision);

private:
    void log(const std::string& line);

    std::mutex m_mutex;
    Options m_options;
    X509_STORE* m_store = nullptr;
};

} // namespace quillex
