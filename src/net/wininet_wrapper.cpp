/*
 * Carries out GET, HEAD and POST requests over libcurl through the proxy that libproxy finds in
 * the desktop configuration for each address. Every public get, head and post funnels into
 * performPieces(), which sets proxy, time-outs, headers and method on one reused handle, then
 * repeats the transfer while a 401 is answered with new credentials. Entered credentials last only
 * until that request ends or disconnect(), while the cookie share and abort signal stay across
 * requests. The stream overloads hold the whole answer in memory first and write it in one go.
 */
#include "net/wininet_wrapper.h"

#include "net/script_error.h"

#include <proxy.h>

#include <iostream>
#include <mutex>
#include <sstream>

namespace quillex {
namespace {

// Same as the desktop's own HTTP stack: 30 s to connect (and 30 s without a
// byte, m_stall, unless the caller asks for longer).
constexpr long kConnectTimeoutMs = 30000;
// Up to three prompts per request; a fourth 401 is the final answer and throws.
constexpr int kMaxAuthenticationRounds = 3;

// libproxy keeps caches (PAC files) in its factory, so one serves the whole
// process; its lookups are thread-safe.
pxProxyFactory* proxyFactory()
{
    // Built on the first call and freed at process exit; a factory that could not be created stays
    // null, which systemProxyFor() treats as no proxy.
    static std::unique_ptr<pxProxyFactory, void (*)(pxProxyFactory*)> factory(px_proxy_factory_new(),
                                                                              &px_proxy_factory_free);
    return factory.get();
}

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// "scheme://host:port" of a proxy URL, without the credentials it may carry.
std::string describeProxy(const std::string& proxy)
{
    if (proxy.empty())
        return {};
    CURLU* parsed = curl_url();
    std::string out = proxy;
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    if (parsed && curl_url_set(parsed, CURLUPART_URL, proxy.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK)
        out = std::string(scheme) + "://" + host + ":" + port;
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
    curl_url_cleanup(parsed);
    return out;
}

bool writeInto(std::unique_ptr<std::iostream>& stream, const std::string& body)
{
    // Without a caller's stream the answer goes into a new stringstream; the result is the
    // stream's state after the write.
    if (!stream)
        stream = std::make_unique<std::stringstream>();
    stream->write(body.data(), static_cast<std::streamsize>(body.size()));
    return static_cast<bool>(*stream);
}

} // namespace

WinInetWrapper::WinInetWrapper(const std::string& userAgent, CredentialsPrompt* prompt)
    : m_userAgent(userAgent.empty() ? defaultUserAgent : userAgent), m_prompt(prompt),
      m_request(std::make_unique<CurlRequest>())
{
    m_request->setDefaults(m_userAgent);
}

WinInetWrapper::~WinInetWrapper() = default;

std::string WinInetWrapper::systemProxyFor(const std::string& url)
{
    pxProxyFactory* factory = proxyFactory();
    if (!factory)
        return {};
    // libproxy returns its candidates, in the order to try them, as a null-terminated list that
    // must be freed with px_proxy_factory_free_proxies().
    char** proxies = px_proxy_factory_get_proxies(factory, url.c_str());
    if (!proxies)
        return {};
    std::string chosen;
    for (char** p = proxies; *p; ++p) {
        const std::string_view proxy = *p;
        // A direct entry ends the search with an empty result, meaning no proxy; so does a list
        // without any usable entry.
        if (startsWith(proxy, "direct://"))
            break;
        // Plain "socks" leaves the version open; version 5 is what servers speak today.
        if (startsWith(proxy, "socks://")) {
            chosen = "socks5://" + std::string(proxy.substr(8));
            break;
        }
        if (startsWith(proxy, "http://") || startsWith(proxy, "https://") || startsWith(proxy, "socks4://") ||
            startsWith(proxy, "socks4a://") || startsWith(proxy, "socks5://") ||
            startsWith(proxy, "socks5h://")) {
            chosen = proxy;
            break;
        }
        // Anything else libcurl cannot use: try the next one the list offers.
    }
    px_proxy_factory_free_proxies(proxies);
    return chosen;
}

void WinInetWrapper::setCookieShare(std::shared_ptr<CookieShare> cookies)
{
    // Attach the new store before the old one may go: a store still in use
    // by the handle cannot be freed.
    curl_easy_setopt(m_request->handle(), CURLOPT_SHARE, cookies ? cookies->handle() : nullptr);
    // Holding the pointer keeps the share alive while the handle uses it; null detaches the
    // handle.
    m_cookies = std::move(cookies);
}

void WinInetWrapper::setAbortSignal(std::shared_ptr<AbortSignal> abort)
{
    m_abort = std::move(abort);
}

std::string WinInetWrapper::perform(Method method, const std::string& url, const std::string& contentType,
                                    std::string_view body)
{
    return performPieces(method, url, contentType, {body});
}

std::string WinInetWrapper::performPieces(Method method, const std::string& url,
                                          const std::string& contentType,
                                          const std::vector<std::string_view>& body)
{
    // Reset first, so a failure before any answer leaves code 0 and empty text.
    m_responseCode = 0;
    m_responseText.clear();
    // Credentials hold for one request only, however it ends.
    struct ForgetCredentials {
        WinInetWrapper& wrapper;
        // Clearing the handle's credentials too keeps the next request from sending them unasked.
        ~ForgetCredentials()
        {
            wrapper.m_username.clear();
            wrapper.m_password.clear();
            wrapper.m_request->setSiteCredentials(nullptr);
        }
    } forget{*this};

    const UrlTarget target = parseUrlTarget(url);
    if (!target.valid)
        throw ScriptError(invalidAddressMessage(url));

    CURL* h = m_request->handle();
    // An empty result makes libcurl connect directly.
    const std::string proxy = systemProxyFor(url);
    curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
    curl_easy_setopt(h, CURLOPT_NOPROXY, ""); // libproxy has applied no_proxy already
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    // One byte per second over m_stall seconds gives up a transfer that has gone silent.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(m_stall.count()));
    // "Expect:" with no value keeps libcurl from sending "Expect: 100-continue" before a POST
    // body.
    std::vector<std::string> headers = {"Pragma: no-cache", "Cache-Control: no-cache", "Expect:"};
    if (method == Method::Post)
        headers.push_back("Content-Type: " + contentType);
    m_request->setHeaders(headers);
    switch (method) {
    case Method::Get:
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        break;
    case Method::Head:
        // HTTPGET comes first because setting it also clears NOBODY; POST clears NOBODY itself, as
        // the same handle may have served a HEAD before.
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
        break;
    case Method::Post:
        curl_easy_setopt(h, CURLOPT_NOBODY, 0L);
        m_request->setPostBody(body);
        break;
    }

    int authenticationRounds = 0;
    for (;;) {
        const CurlReply reply = m_request->perform(m_abort.get());
        if (reply.code != CURLE_OK) {
            // A proxy that refused the CONNECT tunnel gives its own status, which becomes the
            // response code and the message.
            if (reply.connectStatus >= 300 && !reply.statusLine.empty()) {
                m_responseCode = static_cast<int>(reply.connectStatus);
                m_responseText = reply.statusLine;
                throw ScriptError(m_responseText);
            }
            // Other failures name host and cause, and the proxy without its credentials.
            throw ScriptError(describeFailure(reply, target, describeProxy(proxy)));
        }
        m_responseCode = static_cast<int>(reply.status);
        m_responseText = reply.statusLine;
        if (reply.status == 401 && m_prompt && authenticationRounds < kMaxAuthenticationRounds) {
            ++authenticationRounds;
            const auto credentials = askSiteCredentials(*m_prompt, m_abort.get(), url, target);
            // Both entries must be filled; a cancelled prompt or an empty entry ends the rounds
            // and the 401 is thrown below.
            if (credentials && !credentials->userName.empty() && !credentials->password.empty()) {
                m_username = credentials->userName;
                m_password = credentials->password;
                // The wire gets programTextBytes() of the entries, while m_username and m_password
                // keep the text as typed.
                const Credentials bytes{programTextBytes(m_username), programTextBytes(m_password)};
                m_request->setSiteCredentials(&bytes, reply.wwwAuthenticate);
                // Cleared so a retry that then fails carries no stale 401.
                m_responseCode = 0;
                m_responseText.clear();
                continue;
            }
        }
        // Any status of 300 or more, an unanswered 401 included, throws its status line; the
        // response code stays readable.
        if (reply.status >= 300)
            throw ScriptError(m_responseText);
        return reply.body;
    }
}

std::string WinInetWrapper::get(const std::string& url)
{
    return perform(Method::Get, url, {}, {});
}

bool WinInetWrapper::get(const std::string& url, std::unique_ptr<std::iostream>& stream)
{
    return writeInto(stream, get(url));
}

void WinInetWrapper::head(const std::string& url)
{
    // The answer body is discarded; only a throw reports a problem.
    perform(Method::Head, url, {}, {});
}

std::string WinInetWrapper::post(const std::string& url, const MultipartForm& form)
{
    const std::string body = form.body();
    return perform(Method::Post, url, form.contentType(), body);
}

bool WinInetWrapper::post(const std::string& url, const MultipartForm& form,
                          std::unique_ptr<std::iostream>& stream)
{
    return writeInto(stream, post(url, form));
}

std::string WinInetWrapper::post(const std::string& url, const UrlEncodedForm& form)
{
    // The url-encoded form goes out as its pieces, without joining them first.
    return performPieces(Method::Post, url, std::string(UrlEncodedForm::contentType), form.pieces());
}

bool WinInetWrapper::post(const std::string& url, const UrlEncodedForm& form,
                          std::unique_ptr<std::iostream>& stream)
{
    return writeInto(stream, post(url, form));
}

void WinInetWrapper::disconnect()
{
    // Drops the handle's connection and forgets credentials as a finished request does.
    m_request->disconnect();
    m_username.clear();
    m_password.clear();
    m_request->setSiteCredentials(nullptr);
}

} // namespace quillex
