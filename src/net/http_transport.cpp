#include "net/http_transport.h"

#include "net/form_encoding.h"
#include "net/script_error.h"

namespace quillex {
namespace {

// A web space asks again when the entries were wrong; three rounds give the
// user room for a typo without asking forever.
constexpr int kMaxAuthenticationRounds = 3;

} // namespace

HttpTransport::HttpTransport(CredentialsPrompt* prompt, std::shared_ptr<AbortSignal> abort)
    : m_prompt(prompt), m_abort(std::move(abort))
{
    m_request.setDefaults(m_userAgent);
    // No read time-out: a script may take long to fetch a big mailbox.
    curl_easy_setopt(m_request.handle(), CURLOPT_TIMEOUT_MS, 0L);
}

void HttpTransport::applyProxy(const ProxySettings& proxy)
{
    CURL* h = m_request.handle();
    m_proxyDescription.clear();
    if (proxy.proxySetting != ProxySetting::Manual || proxy.proxyServer.empty()) {
        // An empty name means direct, whatever http_proxy says.
        curl_easy_setopt(h, CURLOPT_PROXY, "");
        return;
    }
    curl_easy_setopt(h, CURLOPT_PROXY, proxy.proxyServer.c_str());
    curl_easy_setopt(h, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
    if (proxy.proxyPort > 0)
        curl_easy_setopt(h, CURLOPT_PROXYPORT, static_cast<long>(proxy.proxyPort));
    // The user chose this proxy for everything; no_proxy must not bypass it.
    curl_easy_setopt(h, CURLOPT_NOPROXY, "");
    // Credentials typed into the server field stay out of messages and logs.
    m_proxyDescription = withoutCredentials(proxy.proxyServer) + ":" +
                         std::to_string(proxy.proxyPort > 0 ? proxy.proxyPort : 1080);

    m_proxyUserName = programTextBytes(proxy.proxyUserName);
    m_proxyPassword = programTextBytes(proxy.proxyPassword);
    const bool complete = !proxy.proxyUserName.empty() && !proxy.proxyPassword.empty();
    const bool partial = !proxy.proxyUserName.empty() || !proxy.proxyPassword.empty();
    curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, partial ? m_proxyUserName.c_str() : nullptr);
    curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, partial ? m_proxyPassword.c_str() : nullptr);
    // With both entries basic authentication goes out with the first request;
    // with only one the proxy has to ask for it.
    curl_easy_setopt(h, CURLOPT_PROXYAUTH, complete ? CURLAUTH_BASIC : CURLAUTH_ANY);
}

void HttpTransport::applyTlsMethod()
{
    CURL* h = m_request.handle();
    switch (m_tlsMethod) {
    case TlsMethod::Negotiate:
        curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_DEFAULT));
        curl_easy_setopt(h, CURLOPT_SSL_CIPHER_LIST, nullptr);
        break;
    case TlsMethod::Tls12Only:
        curl_easy_setopt(h, CURLOPT_SSLVERSION,
                         static_cast<long>(CURL_SSLVERSION_TLSv1_2) |
                             static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_2));
        curl_easy_setopt(h, CURLOPT_SSL_CIPHER_LIST, nullptr);
        break;
    case TlsMethod::LegacyTls10:
        curl_easy_setopt(h, CURLOPT_SSLVERSION,
                         static_cast<long>(CURL_SSLVERSION_TLSv1_0) |
                             static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_0));
        // Security level 0 lets OpenSSL speak TLS 1.0 with SHA-1 and small keys.
        curl_easy_setopt(h, CURLOPT_SSL_CIPHER_LIST, "DEFAULT:@SECLEVEL=0");
        break;
    }
}

void HttpTransport::setStallTimeout(std::chrono::seconds stall)
{
    CURL* h = m_request.handle();
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, stall.count() > 0 ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(stall.count()));
}

std::string HttpTransport::post(const std::string& url, const ProxySettings& proxy,
                                std::int32_t connectTimeoutMs, std::string_view contentType,
                                const std::vector<std::string_view>& body)
{
    Answer answer = send(url, proxy, connectTimeoutMs, contentType, body);
    if (answer.status >= 300 || answer.status < 100)
        throw ScriptError(answer.statusLine.empty() ? "HTTP status " + std::to_string(answer.status)
                                                    : answer.statusLine);
    return std::move(answer.body);
}

HttpTransport::Answer HttpTransport::send(const std::string& url, const ProxySettings& proxy,
                                          std::int32_t connectTimeoutMs, std::string_view contentType,
                                          const std::vector<std::string_view>& body, bool isPost)
{
    const UrlTarget target = parseUrlTarget(url);
    if (!target.valid)
        throw ScriptError(invalidAddressMessage(url));

    CURL* h = m_request.handle();
    applyProxy(proxy);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(std::max<std::int32_t>(connectTimeoutMs, 1)));
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    if (isPost) {
        // No "Expect: 100-continue": some hosts stall on it, and the form is
        // sent anyway.
        m_request.setHeaders({"Content-Type: " + std::string(contentType), "Expect:"});
        m_request.setPostBody(body);
    } else {
        m_request.setHeaders({});
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }
    m_request.setSiteCredentials(m_siteCredentials ? &*m_siteCredentials : nullptr, m_siteChallenge);

    int authenticationRounds = 0;
    for (;;) {
        applyTlsMethod();
        CurlReply reply = m_request.perform(m_abort.get());
        if (reply.code != CURLE_OK) {
            if (reply.connectStatus >= 300 && !reply.statusLine.empty())
                throw ScriptError(reply.statusLine); // the proxy refused the tunnel
            // Only a failed handshake takes the next method: the request
            // cannot have reached the script (repeating one it saw could send
            // a mail twice or delete the wrong messages), and an older method
            // may suit the host. A refused connection is no reason to step:
            // another method cannot help, and the step would stay for the
            // rest of the connection.
            if (target.https && tlsHandshakeFailed(reply) && m_tlsMethod != TlsMethod::LegacyTls10) {
                m_tlsMethod = static_cast<TlsMethod>(static_cast<int>(m_tlsMethod) + 1);
                continue;
            }
            throw ScriptError(describeFailure(reply, target, m_proxyDescription));
        }
        if (reply.status == 401 && m_prompt && authenticationRounds < kMaxAuthenticationRounds) {
            ++authenticationRounds;
            const auto credentials = askSiteCredentials(*m_prompt, m_abort.get(), url, target);
            if (credentials) {
                m_siteCredentials = Credentials{programTextBytes(credentials->userName),
                                                programTextBytes(credentials->password)};
                m_siteChallenge = reply.wwwAuthenticate;
                m_request.setSiteCredentials(&*m_siteCredentials, m_siteChallenge);
                continue;
            }
        }
        return Answer{reply.status, std::move(reply.statusLine), std::move(reply.body)};
    }
}

} // namespace quillex
