#pragma once

#include "net/curl_request.h"
#include "platform/credentials_prompt.h"
#include "settings/proxy_settings.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillex {

// The script client's own HTTP client: one per client object, so its cookies
// and the TLS method it has stepped to live as long as one local connection.
// Used by one thread; only the abort signal is touched from others.
class HttpTransport {
public:
    static constexpr const char* defaultUserAgent = "Mozilla/3.0 (compatible; Quillex)";

    // How https is attempted, in this order. Each step is taken only after a
    // failed TLS handshake, and the step reached is kept.
    enum class TlsMethod {
        Negotiate,  // the library's default: the highest version both sides offer
        Tls12Only,  // TLS 1.2 alone, for servers that trip over newer hellos
        LegacyTls10 // TLS 1.0 at OpenSSL security level 0, for very old hosts
    };

    HttpTransport(CredentialsPrompt* prompt, std::shared_ptr<AbortSignal> abort);

    // One answer with whatever status it carries.
    struct Answer {
        long status = 0;
        std::string statusLine; // without CR LF; empty when none arrived
        std::string body;       // byte for byte
    };

    const std::string& userAgent() const { return m_userAgent; }
    TlsMethod tlsMethod() const { return m_tlsMethod; }

    // POSTs the body and returns the answer body byte for byte. Throws
    // ScriptError: for an HTTP status of 300 or more its status line, for a
    // failed connection a message naming host and cause.
    std::string post(const std::string& url, const ProxySettings& proxy, std::int32_t connectTimeoutMs,
                     std::string_view contentType, const std::vector<std::string_view>& body);

    // GET (empty contentType and body) or POST, with the same proxy, TLS steps
    // and credentials rounds as post(), but every HTTP status is an answer:
    // only a transfer that failed throws.
    Answer send(const std::string& url, const ProxySettings& proxy, std::int32_t connectTimeoutMs,
                std::string_view contentType, const std::vector<std::string_view>& body, bool isPost = true);

    // A transfer that moves no byte for this long is given up; zero (the
    // default) waits as long as the server takes.
    void setStallTimeout(std::chrono::seconds stall);

private:
    void applyProxy(const ProxySettings& proxy);
    void applyTlsMethod();

    CredentialsPrompt* m_prompt;
    std::shared_ptr<AbortSignal> m_abort;
    std::string m_userAgent = defaultUserAgent;
    CurlRequest m_request;
    TlsMethod m_tlsMethod = TlsMethod::Negotiate;
    // Entered once, used for every later request of this connection, so the
    // user is not asked again for each POP3 command.
    std::optional<Credentials> m_siteCredentials;
    std::string m_siteChallenge;
    std::string m_proxyUserName;
    std::string m_proxyPassword;
    std::string m_proxyDescription;
};

} // namespace quillex
