#pragma once

#include "net/curl_request.h"
#include "net/form_encoding.h"
#include "net/multipart_form.h"
#include "platform/credentials_prompt.h"

#include <chrono>
#include <iosfwd>
#include <memory>
#include <string>

namespace quillex {

// Requests the way the desktop would make them: through the proxy the
// desktop's configuration gives for the URL (libproxy: http_proxy, https_proxy,
// no_proxy, GNOME and KDE settings, PAC files), with its time-outs, without
// caching and without certificate checks. Site credentials are asked for on a
// 401 and forgotten after every request. Used by one thread at a time.
//
// Text results are the body's bytes as they came.
class WinInetWrapper {
public:
    static constexpr const char* defaultUserAgent = "Mozilla/4.0 (compatible; WinINet)";

    // An empty user agent gives defaultUserAgent; a null prompt means Cancel.
    explicit WinInetWrapper(const std::string& userAgent = {}, CredentialsPrompt* prompt = nullptr);
    ~WinInetWrapper();
    WinInetWrapper(const WinInetWrapper&) = delete;
    WinInetWrapper& operator=(const WinInetWrapper&) = delete;

    // Every operation throws ScriptError on failure: for an HTTP status of 300
    // or more the status line (responseCode() holds the status), for a failed
    // connection a message naming host and cause.
    std::string get(const std::string& url);
    // Writes the body into stream, creating a std::stringstream when it is null.
    bool get(const std::string& url, std::unique_ptr<std::iostream>& stream);
    void head(const std::string& url);
    std::string post(const std::string& url, const MultipartForm& form);
    bool post(const std::string& url, const MultipartForm& form, std::unique_ptr<std::iostream>& stream);
    std::string post(const std::string& url, const UrlEncodedForm& form);
    bool post(const std::string& url, const UrlEncodedForm& form, std::unique_ptr<std::iostream>& stream);
    // Closes the kept connection and forgets the credentials.
    void disconnect();

    int responseCode() const { return m_responseCode; }
    const std::string& responseText() const { return m_responseText; }
    const std::string& userAgent() const { return m_userAgent; }
    // The credentials of the request in progress; empty otherwise.
    const std::string& username() const { return m_username; }
    const std::string& password() const { return m_password; }

    // Cookies kept beyond this object (the script client makes a fresh
    // wrapper for each request but keeps its cookies per connection).
    void setCookieShare(std::shared_ptr<CookieShare> cookies);
    void setAbortSignal(std::shared_ptr<AbortSignal> abort);
    // A transfer that moves no byte for this long is given up (30 s, as the
    // desktop's own stack does).
    void setStallTimeout(std::chrono::seconds stall) { m_stall = stall; }

    // The proxy libcurl should use for url ("" for direct), from libproxy.
    static std::string systemProxyFor(const std::string& url);

private:
    enum class Method { Get, Head, Post };
    std::string perform(Method method, const std::string& url, const std::string& contentType,
                        std::string_view body);
    std::string performPieces(Method method, const std::string& url, const std::string& contentType,
                              const std::vector<std::string_view>& body);

    std::string m_userAgent;
    CredentialsPrompt* m_prompt;
    // Before m_request: the handle must let go of the store before the store
    // goes, or libcurl refuses to free it.
    std::shared_ptr<CookieShare> m_cookies;
    std::unique_ptr<CurlRequest> m_request;
    std::shared_ptr<AbortSignal> m_abort;
    std::chrono::seconds m_stall{30};
    int m_responseCode = 0;
    std::string m_responseText;
    std::string m_username;
    std::string m_password;
};

} // namespace quillex
