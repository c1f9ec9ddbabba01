#include "net/curl_request.h"

#include "net/certificate_trust.h"
#include "net/script_error.h"
#include "util/ascii.h"
#include "util/string_utils.h"

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace quillex {
namespace {

// libcurl's global set-up is not thread-safe in every build; do it once.
void globalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The most an answer's Content-Length may reserve ahead: mail of that size
// is rare, and a wrong or hostile length must not claim gigabytes.
constexpr long long kLargestReserve = 64LL * 1024 * 1024;

std::string_view trimLineEnd(std::string_view line)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.remove_suffix(1);
    return line;
}

} // namespace

void AbortSignal::abort()
{
    m_stop.request_stop();
    std::lock_guard lock(m_mutex);
    for (CURLM* multi : m_waiting)
        curl_multi_wakeup(multi);
}

bool AbortSignal::checkHangUp()
{
    if (!m_hangUpCheck || !m_hangUpCheck())
        return false;
    m_hungUp = true;
    abort();
    return true;
}

void AbortSignal::attach(CURLM* multi)
{
    std::lock_guard lock(m_mutex);
    m_waiting.push_back(multi);
}

void AbortSignal::detach(CURLM* multi)
{
    std::lock_guard lock(m_mutex);
    std::erase(m_waiting, multi);
}

CookieShare::CookieShare()
{
    globalInit();
    m_share = curl_share_init();
    if (!m_share)
        throw std::runtime_error("libcurl could not create a cookie store");
    curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
}

CookieShare::~CookieShare()
{
    curl_share_cleanup(m_share);
}

std::string UrlTarget::hostAndPort() const
{
    const bool ipv6 = host.find(':') != std::string::npos;
    return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

UrlTarget parseUrlTarget(const std::string& url)
{
    UrlTarget target;
    if (!startsWithIgnoreAsciiCase(url, "http://") && !startsWithIgnoreAsciiCase(url, "https://"))
        return target;
    CURLU* parsed = curl_url();
    if (!parsed)
        return target;
    char* host = nullptr;
    char* port = nullptr;
    if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK && host && *host) {
        target.valid = true;
        target.https = startsWithIgnoreAsciiCase(url, "https://");
        target.host = host;
        if (target.host.size() > 2 && target.host.front() == '[' && target.host.back() == ']')
            target.host = target.host.substr(1, target.host.size() - 2);
        target.port = std::strtol(port, nullptr, 10);
    }
    curl_free(host);
    curl_free(port);
    curl_url_cleanup(parsed);
    return target;
}

CurlRequest::CurlRequest()
{
    globalInit();
    m_multi = curl_multi_init();
    m_easy = curl_easy_init();
    if (!m_multi || !m_easy) {
        curl_easy_cleanup(m_easy);
        curl_multi_cleanup(m_multi);
        throw std::runtime_error("libcurl could not create an HTTP client");
    }
}

CurlRequest::~CurlRequest()
{
    curl_easy_cleanup(m_easy);
    curl_multi_cleanup(m_multi);
    curl_slist_free_all(m_headers);
}

void CurlRequest::setDefaults(const std::string& userAgent)
{
    CURL* h = m_easy;
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, userAgent.c_str());
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // Web hosts often serve self-signed or mismatching certificates, so
    // libcurl's own check (trusted chain and name, or nothing) is off; the
    // program's rule decides in onCertificate(). A proxy's own TLS stays
    // unchecked.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
    if (curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &CurlRequest::onTlsContext) != CURLE_OK) {
        // A libcurl built without OpenSSL cannot run the rule: it checks the
        // strict way instead of not at all.
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    }
    curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, this);
    CertificateTrust::process().preload();
    curl_easy_setopt(h, CURLOPT_PROXY_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(h, CURLOPT_PROXY_SSL_VERIFYHOST, 0L);
    // An empty name switches on the in-memory cookie engine of this handle.
    curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, m_errorBuffer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &CurlRequest::onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &CurlRequest::onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
}

curl_slist* makeCurlList(const std::vector<std::string>& lines)
{
    curl_slist* list = nullptr;
    for (const auto& line : lines) {
        curl_slist* next = curl_slist_append(list, line.c_str());
        if (!next) {
            curl_slist_free_all(list);
            throw std::bad_alloc();
        }
        list = next;
    }
    return list;
}

void CurlRequest::setHeaders(const std::vector<std::string>& headers)
{
    curl_slist* list = makeCurlList(headers);
    curl_easy_setopt(m_easy, CURLOPT_HTTPHEADER, list);
    curl_slist_free_all(m_headers);
    m_headers = list;
}

void CurlRequest::setPostBody(std::vector<std::string_view> pieces)
{
    m_body = std::move(pieces);
    curl_off_t size = 0;
    for (const auto piece : m_body)
        size += static_cast<curl_off_t>(piece.size());
    curl_easy_setopt(m_easy, CURLOPT_POST, 1L);
    curl_easy_setopt(m_easy, CURLOPT_POSTFIELDSIZE_LARGE, size);
    curl_easy_setopt(m_easy, CURLOPT_READFUNCTION, &CurlRequest::onRead);
    curl_easy_setopt(m_easy, CURLOPT_READDATA, this);
    // Sending the body again needs a rewind, which onSeek() grants only
    // after an answer (authentication rounds).
    curl_easy_setopt(m_easy, CURLOPT_SEEKFUNCTION, &CurlRequest::onSeek);
    curl_easy_setopt(m_easy, CURLOPT_SEEKDATA, this);
}

void CurlRequest::setSiteCredentials(const Credentials* credentials, std::string_view challenge)
{
    if (!credentials) {
        curl_easy_setopt(m_easy, CURLOPT_USERNAME, nullptr);
        curl_easy_setopt(m_easy, CURLOPT_PASSWORD, nullptr);
        curl_easy_setopt(m_easy, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        return;
    }
    curl_easy_setopt(m_easy, CURLOPT_USERNAME, credentials->userName.c_str());
    curl_easy_setopt(m_easy, CURLOPT_PASSWORD, credentials->password.c_str());
    // Basic is sent right away; for anything else libcurl asks first and picks
    // the scheme the server offers.
    bool basicOnly = !challenge.empty();
    std::size_t start = 0;
    while (start < challenge.size()) {
        const std::size_t end = std::min(challenge.find('\n', start), challenge.size());
        if (!startsWithIgnoreAsciiCase(challenge.substr(start, end - start), "basic"))
            basicOnly = false;
        start = end + 1;
    }
    curl_easy_setopt(m_easy, CURLOPT_HTTPAUTH, basicOnly ? CURLAUTH_BASIC : CURLAUTH_ANY);
}

// No exception may cross libcurl's C frames: the callbacks catch what
// they throw (running out of memory for a huge answer) and return a short
// count, which ends the transfer with an error.
size_t CurlRequest::onBody(char* data, size_t size, size_t count, void* self)
{
    auto* reply = static_cast<CurlRequest*>(self)->m_reply;
    try {
        reply->body.append(data, size * count);
    } catch (...) {
        reply->outOfMemory = true;
        return 0;
    }
    return size * count;
}

size_t CurlRequest::onHeader(char* data, size_t size, size_t count, void* self)
{
    auto* reply = static_cast<CurlRequest*>(self)->m_reply;
    try {
        const std::string_view line = trimLineEnd(std::string_view(data, size * count));
        // Each response (a proxy's answer to CONNECT, a 401 before the
        // repeat, the final one) starts with its status line; the last one
        // counts.
        if (line.starts_with("HTTP/")) {
            auto* request = static_cast<CurlRequest*>(self);
            // A proxy's answer to CONNECT comes before the body and counts for nothing here.
            if (request->m_bodyHandedOut)
                request->m_answeredSinceBody = true;
            reply->statusLine = std::string(line);
            reply->wwwAuthenticate.clear();
        } else if (startsWithIgnoreAsciiCase(line, "Content-Length:")) {
            // A whole message arrives in one piece of memory, not in a string
            // that doubles (and copies) itself on the way. The length is the
            // server's word only: beyond the cap the string grows as data
            // actually arrives.
            const long long length = std::strtoll(std::string(line.substr(15)).c_str(), nullptr, 10);
            if (length > 0)
                reply->body.reserve(static_cast<std::size_t>(std::min<long long>(length, kLargestReserve)));
        } else if (startsWithIgnoreAsciiCase(line, "WWW-Authenticate:")) {
            std::string_view value = line.substr(17);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
                value.remove_prefix(1);
            if (!reply->wwwAuthenticate.empty())
                reply->wwwAuthenticate += '\n';
            reply->wwwAuthenticate += value;
        }
    } catch (...) {
        reply->outOfMemory = true;
        return 0;
    }
    return size * count;
}

size_t CurlRequest::onRead(char* buffer, size_t size, size_t count, void* self)
{
    auto* request = static_cast<CurlRequest*>(self);
    const size_t capacity = size * count;
    size_t written = 0;
    while (written < capacity && request->m_bodyPiece < request->m_body.size()) {
        const std::string_view piece = request->m_body[request->m_bodyPiece];
        const size_t n = std::min(capacity - written, piece.size() - request->m_bodyOffset);
        std::memcpy(buffer + written, piece.data() + request->m_bodyOffset, n);
        written += n;
        request->m_bodyOffset += n;
        if (request->m_bodyOffset == piece.size()) {
            ++request->m_bodyPiece;
            request->m_bodyOffset = 0;
        }
    }
    if (written > 0)
        request->m_bodyHandedOut = true;
    return written;
}

int CurlRequest::onSeek(void* self, curl_off_t offset, int origin)
{
    auto* request = static_cast<CurlRequest*>(self);
    if (origin != SEEK_SET || offset < 0)
        return CURL_SEEKFUNC_CANTSEEK;
    // libcurl rewinds to repeat a request on a fresh connection when a kept
    // one closed before any answer. The server may have carried it out all
    // the same (a mail sent, messages deleted), so that repeat is refused;
    // the rounds of authentication follow an answer and stay possible.
    if (request->m_bodyHandedOut && !request->m_answeredSinceBody)
        return CURL_SEEKFUNC_CANTSEEK;
    request->m_bodyHandedOut = false;
    request->m_answeredSinceBody = false;
    request->m_bodyPiece = 0;
    request->m_bodyOffset = 0;
    auto remaining = static_cast<size_t>(offset);
    while (request->m_bodyPiece < request->m_body.size() &&
           remaining >= request->m_body[request->m_bodyPiece].size()) {
        remaining -= request->m_body[request->m_bodyPiece].size();
        ++request->m_bodyPiece;
    }
    if (request->m_bodyPiece == request->m_body.size() && remaining > 0)
        return CURL_SEEKFUNC_FAIL;
    request->m_bodyOffset = remaining;
    return CURL_SEEKFUNC_OK;
}

CURLcode CurlRequest::onTlsContext(CURL* curl, void* context, void* self)
{
    auto* request = static_cast<CurlRequest*>(self);
    char* url = nullptr;
    curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &url);
    request->m_tlsTarget = parseUrlTarget(url ? url : "");
    prepareTlsContext(static_cast<SSL_CTX*>(context), &CurlRequest::onCertificate, self);
    return CURLE_OK;
}

int CurlRequest::onCertificate(X509_STORE_CTX* handshake, void* self)
{
    auto* request = static_cast<CurlRequest*>(self);
    const UrlTarget& target = request->m_tlsTarget;
    // libcurl names the host it talks to in the handshake (not an address):
    // another name is an https proxy on the way, whose TLS stays unchecked.
    const auto* ssl =
        static_cast<const SSL*>(X509_STORE_CTX_get_ex_data(handshake, SSL_get_ex_data_X509_STORE_CTX_idx()));
    const char* named = ssl ? SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name) : nullptr;
    if (!target.valid || (named && !equalsIgnoreAsciiCase(named, target.host)))
        return 1;
    try {
        const PresentedCertificate seen = examineCertificate(handshake, target.host);
        const std::string server = pinnedServerName(target.host, target.port);
        const auto decision = CertificateTrust::process().decide(server, seen.verifies, seen.fingerprint);
        if (!decision.accepted()) {
            request->m_certificateRefusal = CertificateTrust::refusalMessage(server, decision);
            X509_STORE_CTX_set_error(handshake, X509_V_ERR_CERT_REJECTED);
            return 0;
        }
    } catch (...) {
        // Nothing may cross OpenSSL's frames; a check that could not be made refuses.
        request->m_certificateRefusal =
            "The certificate of " + target.hostAndPort() + " could not be checked";
        X509_STORE_CTX_set_error(handshake, X509_V_ERR_UNSPECIFIED);
        return 0;
    }
    X509_STORE_CTX_set_error(handshake, X509_V_OK);
    return 1;
}

CurlReply CurlRequest::perform(AbortSignal* abort)
{
    CurlReply reply;
    m_reply = &reply;
    m_bodyPiece = 0;
    m_bodyOffset = 0;
    m_bodyHandedOut = false;
    m_answeredSinceBody = false;
    m_certificateRefusal.clear();
    m_errorBuffer[0] = '\0';
    const auto aborted = [&] { return abort && (abort->aborted() || abort->checkHangUp()); };
    // A hang-up is noticed within this time; an abort() at once.
    const int pollMs = abort && abort->watchesHangUp() ? 200 : 1000;

    if (aborted()) {
        reply.aborted = true;
        reply.hungUp = abort->hungUp();
        reply.code = CURLE_ABORTED_BY_CALLBACK;
        m_reply = nullptr;
        return reply;
    }
    if (abort)
        abort->attach(m_multi);
    curl_multi_add_handle(m_multi, m_easy);
    bool done = false;
    while (!done) {
        int running = 0;
        const CURLMcode mc = curl_multi_perform(m_multi, &running);
        if (mc != CURLM_OK) {
            reply.code = CURLE_OUT_OF_MEMORY;
            std::snprintf(m_errorBuffer, sizeof m_errorBuffer, "%s", curl_multi_strerror(mc));
            break;
        }
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(m_multi, &left)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == m_easy) {
                reply.code = msg->data.result;
                done = true;
            }
        }
        if (done)
            break;
        if (aborted()) {
            reply.aborted = true;
            reply.code = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        curl_multi_poll(m_multi, nullptr, 0, pollMs, nullptr);
    }
    curl_multi_remove_handle(m_multi, m_easy);
    if (abort) {
        abort->detach(m_multi);
        reply.hungUp = reply.aborted && abort->hungUp();
    }

    curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &reply.status);
    curl_easy_getinfo(m_easy, CURLINFO_HTTP_CONNECTCODE, &reply.connectStatus);
    curl_easy_getinfo(m_easy, CURLINFO_OS_ERRNO, &reply.osErrno);
    curl_off_t pretransfer = 0;
    curl_easy_getinfo(m_easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    reply.connected = pretransfer > 0;
    if (reply.code != CURLE_OK)
        reply.detail = m_errorBuffer[0] ? m_errorBuffer : curl_easy_strerror(reply.code);
    if (reply.code != CURLE_OK && !m_certificateRefusal.empty()) {
        reply.certificateRefused = true;
        reply.detail = m_certificateRefusal;
    }
    if (reply.outOfMemory)
        std::string().swap(reply.body); // give back what the partial answer held
    if (reply.status == 0 && reply.connectStatus == 0)
        reply.statusLine.clear();
    m_reply = nullptr;
    return reply;
}

void CurlRequest::disconnect()
{
    // A fresh multi handle drops the kept connection; cookies stay on the easy handle.
    CURLM* fresh = curl_multi_init();
    if (!fresh)
        return;
    curl_multi_cleanup(m_multi);
    m_multi = fresh;
}

std::string cancelledMessage(const UrlTarget& target)
{
    return "Request to " + target.hostAndPort() + " cancelled";
}

std::optional<Credentials> askSiteCredentials(CredentialsPrompt& prompt, const AbortSignal* abort,
                                              const std::string& url, const UrlTarget& target)
{
    const auto throwIfAborted = [&] {
        if (abort && abort->aborted())
            throw ScriptError(cancelledMessage(target));
    };
    throwIfAborted();
    auto credentials = prompt.ask(withoutCredentials(url), abort ? abort->token() : std::stop_token{});
    throwIfAborted();
    return credentials;
}

std::string withoutCredentials(std::string_view url)
{
    const std::size_t scheme = url.find("://");
    const std::size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
    const std::size_t end = std::min(url.find_first_of("/?#", start), url.size());
    const std::size_t at = url.substr(start, end - start).rfind('@');
    if (at == std::string_view::npos)
        return std::string(url);
    return std::string(url.substr(0, start)).append(url.substr(start + at + 1));
}

std::string invalidAddressMessage(const std::string& url)
{
    return "Invalid web address \"" + withoutCredentials(url) +
           "\": only http:// and https:// addresses can be used";
}

bool tlsHandshakeFailed(const CurlReply& reply)
{
    if (reply.aborted || reply.certificateRefused || reply.connectStatus >= 300)
        return false;
    switch (reply.code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CIPHER:
        return true;
    default:
        return false;
    }
}

std::string describeFailure(const CurlReply& reply, const UrlTarget& target, const std::string& proxy)
{
    if (reply.aborted)
        return cancelledMessage(target) + (reply.hungUp ? ": the mail program hung up" : "");
    if (reply.certificateRefused)
        return reply.detail;
    std::string where = target.hostAndPort();
    if (reply.outOfMemory)
        return "The answer from " + where + " is too large for the memory available";
    std::string cause = reply.detail;
    if (reply.osErrno != 0)
        cause = std::strerror(static_cast<int>(reply.osErrno));
    switch (reply.code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
        // After connecting this is an answer without an HTTP status line
        // ("HTTP/0.9"): some other server listens where the script should be.
        if (reply.connected)
            break;
        [[fallthrough]];
    case CURLE_URL_MALFORMAT:
        return "Invalid web address for " + where + ": " + reply.detail;
    case CURLE_COULDNT_RESOLVE_HOST:
        return "Cannot connect to " + target.host + ": host name not found";
    case CURLE_COULDNT_RESOLVE_PROXY:
        return "Cannot connect to proxy " + proxy + ": host name not found";
    case CURLE_COULDNT_CONNECT:
        if (!proxy.empty())
            return "Cannot connect to proxy " + proxy + ": " + cause;
        return "Cannot connect to " + where + ": " + cause;
    default:
        break;
    }
    if (!proxy.empty())
        where += " through proxy " + proxy;
    switch (reply.code) {
    case CURLE_OPERATION_TIMEDOUT:
        if (reply.connected)
            return "No answer from " + where + " in time";
        return "Cannot connect to " + where + ": timed out";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
        return "TLS handshake with " + where + " failed: " + reply.detail;
    case CURLE_GOT_NOTHING:
        return where + " closed the connection without an answer";
    case CURLE_SEND_FAIL_REWIND:
        return where + " closed the connection after the request without an answer; not sent again, "
                       "as it may have been carried out";
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_WEIRD_SERVER_REPLY:
        return where + " did not answer with HTTP";
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
        return "Connection to " + where + " broke off: " + reply.detail;
    default:
        return "Request to " + where + " failed: " + reply.detail;
    }
}

} // namespace quillex
