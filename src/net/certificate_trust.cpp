/*
 * Decides whether the certificate a web server presents in a TLS handshake is accepted, and keeps
 * the fingerprints that decision relies on. prepareTlsContext gives an SSL_CTX the process-wide
 * trust store and a verify callback. examineCertificate, meant for such callbacks, yields the
 * chain-and-host verdict and the SHA-256 fingerprint. CertificateTrust::decide weighs a verdict
 * and fingerprint like these against the stored pin, then updates the pin and logs. Pins live in
 * memory or in the settings store, each behind its own mutex. fetchPresentedCertificate uses the
 * same path with a callback that only records the certificate and always lets the handshake
 * finish.
 */
#include "net/certificate_trust.h"

#include "net/curl_request.h"
#include "platform/registry_hive.h"
#include "settings/program_key.h"
#include "settings/reg_ini_file.h"
#include "util/ascii.h"

#include <arpa/inet.h>

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <algorithm>

namespace quillex {

std::string certificateFingerprint(std::string_view der)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // A failed digest yields an empty fingerprint. A SHA-256 digest gives 32 bytes, so 32 hex
    // pairs joined by 31 colons, 95 characters.
    if (EVP_Digest(der.data(), der.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        return {};
    static const char* hex = "0123456789ABCDEF";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        if (i > 0)
            text += ':';
        // Each byte becomes two digits, high nibble first: 0xAB gives 'A' then 'B'.
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    return text;
}

std::string pinnedServerName(const std::string& host, long port)
{
    UrlTarget target;
    // The host is lowered so that "Example.COM" and "example.com" share one pin.
    target.host = toLowerAscii(host);
    target.port = port;
    return target.hostAndPort();
}

namespace {

// An address is matched against the certificate's IP entries, a name
// against its DNS entries (or its common name when it has none).
bool namesHost(X509* certificate, const std::string& host)
{
    in_addr v4{};
    in6_addr v6{};
    // Whether host parses as an address picks the check: "::1" goes to the IP entries,
    // "example.com" parses as neither and goes to the name check.
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1 || ::inet_pton(AF_INET6, host.c_str(), &v6) == 1)
        return X509_check_ip_asc(certificate, host.c_str(), 0) == 1;
    return X509_check_host(certificate, host.data(), host.size(), 0, nullptr) == 1;
}

} // namespace

PresentedCertificate examineCertificate(X509_STORE_CTX* handshake, const std::string& host)
{
    PresentedCertificate seen;
    // The chain is checked against the trust store of the context. The fingerprint is computed
    // even when verification fails, so a certificate that does not verify can still be pinned.
    const bool chainTrusted = X509_verify_cert(handshake) == 1;
    X509* certificate = X509_STORE_CTX_get0_cert(handshake);
    if (!certificate)
        return seen;
    seen.verifies = chainTrusted && namesHost(certificate, host);
    unsigned char* der = nullptr;
    // i2d_X509 allocates the DER buffer itself when der is null; it is released with OPENSSL_free.
    // A non-positive length leaves the fingerprint empty.
    const int length = i2d_X509(certificate, &der);
    if (length > 0)
        seen.fingerprint = certificateFingerprint(std::string_view(reinterpret_cast<char*>(der), length));
    OPENSSL_free(der);
    return seen;
}

void prepareTlsContext(SSL_CTX* context, int (*verify)(X509_STORE_CTX*, void*), void* arg)
{
    // The context takes over the reference trustStore() hands out.
    if (X509_STORE* store = CertificateTrust::process().trustStore())
        SSL_CTX_set_cert_store(context, store);
    // With a cert verify callback set, OpenSSL calls verify in place of its own chain check, so
    // verify's return value alone decides whether the handshake goes on.
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_cert_verify_callback(context, verify, arg);
}

namespace {

struct Probe {
    std::string host;
    PresentedCertificate seen;
    bool examined = false;
};

int probeVerify(X509_STORE_CTX* handshake, void* arg)
{
    auto* probe = static_cast<Probe*>(arg);
    probe->seen = examineCertificate(handshake, probe->host);
    probe->examined = true;
    // Always 1, so the handshake completes whatever the certificate is; the probe only records
    // what was seen.
    return 1;
}

CURLcode probeContext(CURL*, void* context, void* arg)
{
    prepareTlsContext(static_cast<SSL_CTX*>(context), &probeVerify, arg);
    return CURLE_OK;
}

} // namespace

PresentedCertificate fetchPresentedCertificate(const std::string& host, long port, std::string& error)
{
    Probe probe{host, {}, false};
    CurlRequest request;
    request.setDefaults("");
    CURL* h = request.handle();
    const bool ipv6 = host.find(':') != std::string::npos;
    // A host containing ':' is treated as IPv6 and bracketed in the URL.
    const std::string url = "https://" + (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port) + "/";
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    // CONNECT_ONLY stops after the connection and handshake, so no HTTP request is sent. The empty
    // proxy makes curl connect directly.
    curl_easy_setopt(h, CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, 30000L);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &probeContext);
    // probe is on the stack; this works because perform runs synchronously, and the callback
    // stores its result there.
    curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, &probe);
    const CurlReply reply = request.perform(nullptr);
    // If the callback never ran, error carries curl's failure, or a fixed text when curl succeeded
    // without a certificate.
    if (!probe.examined) {
        error = reply.code != CURLE_OK ? describeFailure(reply, parseUrlTarget(url), "")
                                       : "No certificate from " + pinnedServerName(host, port);
        return {};
    }
    return probe.seen;
}

std::optional<std::string> MemoryCertificatePins::find(const std::string& server)
{
    std::lock_guard lock(m_mutex);
    // Linear search. store replaces in place and appends only new servers, which keeps the
    // first-stored order that all() promises.
    for (const auto& [name, fingerprint] : m_pins)
        if (name == server)
            return fingerprint;
    return std::nullopt;
}

void MemoryCertificatePins::store(const std::string& server, const std::string& fingerprint)
{
    std::lock_guard lock(m_mutex);
    for (auto& [name, stored] : m_pins)
        if (name == server) {
            stored = fingerprint;
            return;
        }
    m_pins.emplace_back(server, fingerprint);
}

bool MemoryCertificatePins::forget(const std::string& server)
{
    std::lock_guard lock(m_mutex);
    return std::erase_if(m_pins, [&](const auto& pin) { return pin.first == server; }) > 0;
}

std::vector<std::pair<std::string, std::string>> MemoryCertificatePins::all()
{
    std::lock_guard lock(m_mutex);
    // Returns a copy made under the lock, so callers iterate without holding it.
    return m_pins;
}

namespace {

RegIniFile pinSection(RegistryHive& hive)
{
    // Each call builds a fresh RegIniFile on the hive: current user, program area, section
    // "Certificates".
    RegIniFile reg(hive);
    reg.setRegKey(RegRoot::CurrentUser);
    reg.setArea(std::string(kProgramArea));
    reg.section = RegistryCertificatePins::section;
    return reg;
}

} // namespace

std::optional<std::string> RegistryCertificatePins::find(const std::string& server)
{
    std::lock_guard lock(m_mutex);
    RegIniFile reg = pinSection(m_hive);
    const std::string fingerprint = reg.rStr(server, "");
    // An empty stored string counts as no pin, and all() skips such values too.
    if (fingerprint.empty())
        return std::nullopt;
    return fingerprint;
}

void RegistryCertificatePins::store(const std::string& server, const std::string& fingerprint)
{
    std::lock_guard lock(m_mutex);
    RegIniFile reg = pinSection(m_hive);
    reg.wStr(server, fingerprint);
}

bool RegistryCertificatePins::forget(const std::string& server)
{
    std::lock_guard lock(m_mutex);
    RegIniFile reg = pinSection(m_hive);
    return reg.deleteValue(server);
}

std::vector<std::pair<std::string, std::string>> RegistryCertificatePins::all()
{
    std::lock_guard lock(m_mutex);
    RegIniFile reg = pinSection(m_hive);
    std::vector<std::pair<std::string, std::string>> pins;
    for (const auto& name : reg.readSectionValues()) {
        const std::string fingerprint = reg.rStr(name, "");
        if (!fingerprint.empty())
            pins.emplace_back(name, fingerprint);
    }
    return pins;
}

// Delegates so that configure runs with empty options: in-memory pins and the system's trust
// store.
CertificateTrust::CertificateTrust() : CertificateTrust(Options{}) {}

CertificateTrust::CertificateTrust(Options options)
{
    configure(std::move(options));
}

CertificateTrust::~CertificateTrust()
{
    X509_STORE_free(m_store);
}

CertificateTrust& CertificateTrust::process()
{
    // Created on first use and destroyed at exit, which frees the store.
    static CertificateTrust trust;
    return trust;
}

void CertificateTrust::configure(Options options)
{
    // A null pin store is replaced before locking, so pins() never returns null.
    if (!options.pins)
        options.pins = std::make_shared<MemoryCertificatePins>();
    {
        std::lock_guard lock(m_mutex);
        // The loaded store is dropped only when the trust-store file changes; a later trustStore()
        // reloads it.
        if (options.trustStoreFile != m_options.trustStoreFile) {
            X509_STORE_free(m_store);
            m_store = nullptr;
        }
        m_options = std::move(options);
    }
    // Called after the lock is released, because trustStore() locks the same non-recursive mutex.
    preload();
}

std::shared_ptr<CertificatePins> CertificateTrust::pins()
{
    std::lock_guard lock(m_mutex);
    return m_options.pins;
}

X509_STORE* CertificateTrust::trustStore()
{
    std::lock_guard lock(m_mutex);
    if (!m_store) {
        // If X509_STORE_new fails, m_store stays null, so the next call tries again.
        m_store = X509_STORE_new();
        if (!m_store)
            return nullptr;
        if (m_options.trustStoreFile.empty())
            X509_STORE_set_default_paths(m_store);
        else
            X509_STORE_load_file(m_store, m_options.trustStoreFile.c_str());
    }
    // Each call adds a reference for the caller, while the object keeps its own until the
    // destructor or a file change.
    X509_STORE_up_ref(m_store);
    return m_store;
}

void CertificateTrust::preload()
{
    // Frees only the reference trustStore() handed out; the loaded store stays cached.
    X509_STORE_free(trustStore());
}

void CertificateTrust::log(const std::string& line)
{
    std::function<void(const std::string&)> sink;
    {
        std::lock_guard lock(m_mutex);
        // The sink is copied under the lock and called outside it, so a sink that calls configure
        // or pins cannot deadlock.
        sink = m_options.log;
    }
    if (sink)
        sink(line);
}

CertificateTrust::Decision CertificateTrust::decide(const std::string& server, bool verifies,
                                                    const std::string& fingerprint)
{
    // The shared_ptr copy keeps the pin store alive even if configure replaces it during the
    // decision.
    const std::shared_ptr<CertificatePins> store = pins();
    Decision decision;
    decision.presented = fingerprint;
    decision.stored = store->find(server).value_or("");
    // Trace for "example.com:443" with no pin: fingerprint X that does not verify gives FirstUse
    // and stores X. Later, X again gives Unchanged; a non-verifying Y gives Changed, Y is not
    // stored, and accepted() is false. A verifying certificate replaces any stored pin, with a log
    // line only when none was stored.
    if (verifies) {
        decision.verdict = Verdict::Verified;
        // Kept so that a later certificate that does not verify counts as a
        // change; a renewed one replaces it without a word.
        if (decision.stored.empty())
            log("Zertifikat von " + server + " ist von einer vertrauenswürdigen Stelle bestätigt " +
                "(SHA-256 " + fingerprint + ").");
        if (decision.stored != fingerprint)
            store->store(server, fingerprint);
    } else if (decision.stored.empty()) {
        decision.verdict = Verdict::FirstUse;
        store->store(server, fingerprint);
        log("Zertifikat von " + server + " ist nicht von einer vertrauenswürdigen Stelle bestätigt; " +
            "beim ersten Kontakt gespeichert, künftig wird nur dieses angenommen (SHA-256 " + fingerprint +
            ").");
    } else if (decision.stored == fingerprint) {
        decision.verdict = Verdict::Unchanged;
    } else {
        decision.verdict = Verdict::Changed;
        log("Zertifikat von " + server + " abgelehnt: es hat sich geändert und ist nicht von einer " +
            "vertrauenswürdigen Stelle bestätigt (gespeichert SHA-256 " + decision.stored +
            ", jetzt SHA-256 " + fingerprint + "). Ist die Änderung erwartet: quillexctl cert accept " +
            server + " " + fingerprint);
    }
    return decision;
}

std::string CertificateTrust::refusalMessage(const std::string& server, const Decision& decision)
{
    // Built only from the decision's stored and presented fingerprints, so decide's log line and
    // this message name the same pair.
    return "The certificate of " + server +
           " has changed and is not signed by a trusted authority: " + "stored SHA-256 " + decision.stored +
           ", presented SHA-256 " + decision.presented +
           "; if the change is expected, accept it with: quillexctl cert accept " + server + " " +
           decision.presented;
}

} // namespace quillex
