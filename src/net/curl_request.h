#pragma once

#include "platform/credentials_prompt.h"

#include <curl/curl.h>
#include <openssl/types.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace quillex {

// Lets another thread cancel requests: the one in progress ends at once and
// every later one fails before it starts. A stopping server must never wait
// for a slow script.
class AbortSignal {
public:
    void abort();
    bool aborted() const { return m_stop.stop_requested(); }
    // Requested on abort(); what a wait outside libcurl (the credentials
    // prompt) watches.
    std::stop_token token() const { return m_stop.get_token(); }

    // Asked several times a second while a request waits, on the thread that
    // makes it: true means whoever the request is for has gone (the mail
    // program hung up), and the signal aborts. Set before the first request.
    void setHangUpCheck(std::function<bool()> check) { m_hangUpCheck = std::move(check); }
    bool watchesHangUp() const { return static_cast<bool>(m_hangUpCheck); }
    // Runs the check; aborts and answers true when it holds.
    bool checkHangUp();
    // True when the abort came from the check.
    bool hungUp() const { return m_hungUp; }

private:
    friend class CurlRequest;
    void attach(CURLM* multi);
    void detach(CURLM* multi);

    std::function<bool()> m_hangUpCheck;
    std::atomic<bool> m_hungUp{false};
    std::stop_source m_stop;
    std::mutex m_mutex;
    std::vector<CURLM*> m_waiting; // multi handles blocked in a poll right now
};

// A cookie store that outlives the handles using it. Used by one thread at a
// time, so libcurl's share locking is not needed.
class CookieShare {
public:
    CookieShare();
    ~CookieShare();
    CookieShare(const CookieShare&) = delete;
    CookieShare& operator=(const CookieShare&) = delete;
    CURLSH* handle() const { return m_share; }

private:
    CURLSH* m_share;
};

// What came back from one transfer.
struct CurlReply {
    CURLcode code = CURLE_OK;
    long status = 0;             // HTTP status of the last response, 0 when none arrived
    std::string statusLine;      // that response's first line, without CR LF
    std::string wwwAuthenticate; // its WWW-Authenticate challenges, one per line
    std::string body;            // byte for byte
    long connectStatus = 0;      // the proxy's answer to CONNECT, 0 when no tunnel was asked for
    long osErrno = 0;
    bool aborted = false;
    bool hungUp = false;             // aborted because the one it was for hung up
    bool outOfMemory = false;        // the answer did not fit into memory
    bool certificateRefused = false; // the web server's certificate changed; detail says how
    bool connected = false;          // a connection (to the server or the proxy) stood
    std::string detail;              // libcurl's own description of the failure
};

// Where a URL points, for checks and error messages.
struct UrlTarget {
    bool valid = false; // an absolute http:// or https:// address
    bool https = false;
    std::string host;
    long port = 0;
    std::string hostAndPort() const;
};
UrlTarget parseUrlTarget(const std::string& url);

// One easy handle with a multi handle of its own. The multi handle is what
// lets abort() wake a transfer that is waiting for the network; it also keeps
// the connection open between the requests of one client.
class CurlRequest {
public:
    CurlRequest();
    ~CurlRequest();
    CurlRequest(const CurlRequest&) = delete;
    CurlRequest& operator=(const CurlRequest&) = delete;

    CURL* handle() const { return m_easy; }

    // What every request of the program sets: no redirects, HTTP/1.1, http and
    // https only, the web server's certificate judged by the process's
    // CertificateTrust (web hosts often have self-signed ones, which are
    // pinned on first use), cookies kept.
    void setDefaults(const std::string& userAgent);
    // Extra request headers; replaces those set before.
    void setHeaders(const std::vector<std::string>& headers);
    // The POST body, sent piece after piece. The pieces must outlive perform().
    // It reaches the server at most once per perform() unless the server
    // answers and asks for it again (authentication): a kept connection that
    // dies after the request was sent ends the transfer with
    // CURLE_SEND_FAIL_REWIND instead of a silent second copy.
    void setPostBody(std::vector<std::string_view> pieces);
    // The user name and password for the web space (nothing clears them). The
    // scheme follows the challenge of the 401 that asked for them.
    void setSiteCredentials(const Credentials* credentials, std::string_view challenge = {});

    CurlReply perform(AbortSignal* abort);

    // Closes the kept connection.
    void disconnect();

private:
    static size_t onBody(char* data, size_t size, size_t count, void* self);
    static size_t onHeader(char* data, size_t size, size_t count, void* self);
    static size_t onRead(char* buffer, size_t size, size_t count, void* self);
    static int onSeek(void* self, curl_off_t offset, int origin);
    static CURLcode onTlsContext(CURL* curl, void* context, void* self);
    static int onCertificate(X509_STORE_CTX* handshake, void* self);

    CURLM* m_multi = nullptr;
    CURL* m_easy = nullptr;
    curl_slist* m_headers = nullptr;
    std::vector<std::string_view> m_body;
    std::size_t m_bodyPiece = 0;
    std::size_t m_bodyOffset = 0;
    // A body handed to libcurl is sent again only after the server answered
    // (a 401 before the credentials): never because a connection died
    // between the request and its answer.
    bool m_bodyHandedOut = false;
    bool m_answeredSinceBody = false;
    CurlReply* m_reply = nullptr;
    // The web server of the handshake in progress, and why its certificate was refused.
    UrlTarget m_tlsTarget;
    std::string m_certificateRefusal;
    char m_errorBuffer[CURL_ERROR_SIZE] = {};
};

// A libcurl string list of the lines, for the caller to free with
// curl_slist_free_all(); nullptr for no lines. Throws std::bad_alloc.
curl_slist* makeCurlList(const std::vector<std::string>& lines);

// A plain one-line message for a transfer that failed before a complete
// answer arrived, naming the host (or the proxy) and the cause.
std::string describeFailure(const CurlReply& reply, const UrlTarget& target, const std::string& proxy);

// True when the TLS handshake failed on a connection that stood: the request
// cannot have reached the server, and another TLS method may get through.
bool tlsHandshakeFailed(const CurlReply& reply);

// The address without a "user:password@" part: messages reach the mail
// program and the log, which must never see a password.
std::string withoutCredentials(std::string_view url);
std::string invalidAddressMessage(const std::string& url);
// What an aborted request reports.
std::string cancelledMessage(const UrlTarget& target);

// Asks for the credentials of a web space that answered 401. A stopping server
// must not wait for the user, nor leave a question behind that nobody needs any
// more: an abort before or during the question throws the cancelled error.
std::optional<Credentials> askSiteCredentials(CredentialsPrompt& prompt, const AbortSignal* abort,
                                              const std::string& url, const UrlTarget& target);

} // namespace quillex
