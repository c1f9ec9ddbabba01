#pragma once

#include "net/curl_request.h"
#include "settings/program_settings.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quillex {

// Where and as whom to log in.
struct FtpAccess {
    std::string host;
    std::int32_t port = 21;
    std::string userName; // empty: anonymous
    std::string password;
    bool passive = true;
};

struct FtpTimeouts {
    std::chrono::milliseconds connect{30000};
    // Longest wait for a server reply, and for a data transfer that moves no byte.
    std::chrono::milliseconds response{30000};
};

// A failed FTP request. The message is one line for the user; reply() is the
// server's last reply line (code and text), empty when the server said nothing.
class FtpError : public std::runtime_error {
public:
    FtpError(const std::string& message, std::string reply, bool connectionLost = false)
        : std::runtime_error(message), m_reply(std::move(reply)), m_connectionLost(connectionLost)
    {}
    const std::string& reply() const { return m_reply; }
    // The connection broke (or never stood again); a fresh one may succeed.
    bool connectionLost() const { return m_connectionLost; }

private:
    std::string m_reply;
    bool m_connectionLost;
};

// One FTP control connection on libcurl, kept open from the first request to
// disconnect(): the connection set-up (host, port, login, passive or active,
// SOCKS, time-outs) of every FTP user in the program lives here.
//
// A folder is given per request: absolute ("/htdocs"), relative to the login
// folder ("htdocs"), or empty for the login folder itself. libcurl changes into
// it with one CWD (or none when the previous request was there already) and
// goes back to the login folder first when the folder is relative.
//
// Commands run after that CWD; one that starts with "*" may fail without
// failing the request. A request that fails throws FtpError.
//
// Used by one thread at a time; only the abort signal is touched from others.
class FtpSession {
public:
    FtpSession(FtpAccess access, SocksSettings socks, FtpTimeouts timeouts = {},
               std::shared_ptr<AbortSignal> abort = nullptr);
    ~FtpSession();
    FtpSession(const FtpSession&) = delete;
    FtpSession& operator=(const FtpSession&) = delete;

    // Sent right after the login of the next new connection (a client
    // identification); its refusal is ignored.
    void setGreeting(std::string command) { m_greeting = std::move(command); }

    // Logs in when needed, changes into folder and runs the commands there.
    // Returns every reply line of the request.
    std::vector<std::string> command(const std::string& folder,
                                     const std::vector<std::string>& commands = {});
    // The detailed listing (LIST) of folder, bytes as the server sent them.
    std::string list(const std::string& folder);
    // Stores content as name in folder (TYPE I, STOR, not appended), then
    // runs the commands afterwards. They do not run when the store failed.
    void store(const std::string& folder, const std::string& name, std::string_view content,
               const std::vector<std::string>& afterwards = {});

    // Ends the connection (QUIT when it still stands).
    void disconnect();
    // A request succeeded since the last disconnect().
    bool connected() const { return m_connected; }
    // The server's last reply line of the last request.
    const std::string& lastReply() const { return m_lastReply; }
    // "host:port" for messages.
    std::string where() const;

    // The 257 reply's folder: "/a ""b""" → /a "b"; empty when the line has none.
    static std::string folderFromPwdReply(const std::vector<std::string>& replies);

private:
    enum class Kind { Command, List, Store };
    CurlReply perform(Kind kind, const std::string& folder, const std::string& name,
                      const std::vector<std::string>& commands, std::string_view content);
    std::string urlFor(const std::string& folder, const std::string& name) const;
    [[noreturn]] void fail(const CurlReply& reply);
    static size_t onHeader(char* data, size_t size, size_t count, void* self);

    FtpAccess m_access;
    SocksSettings m_socks;
    FtpTimeouts m_timeouts;
    std::shared_ptr<AbortSignal> m_abort;
    std::string m_userName; // the bytes sent: the program's text rule
    std::string m_password;
    std::string m_socksUrl;
    std::string m_socksUserName;
    std::string m_socksPassword;
    std::string m_greeting;
    CurlRequest m_request;
    bool m_connected = false;
    std::vector<std::string> m_replies; // of the request in progress
    std::string m_partialLine;
    std::string m_lastReply;
};

} // namespace quillex
