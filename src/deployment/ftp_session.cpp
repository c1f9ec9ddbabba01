#include "deployment/ftp_session.h"

#include "net/form_encoding.h"

#include <cctype>
#include <cstring>

namespace quillex {
namespace {

// A colon marks an IPv6 literal, which a URL needs in brackets: "::1" becomes "[::1]".
std::string bracketed(const std::string& host)
{
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

// Percent-encodes a path for an ftp:// URL; "/" stays when keepSlash is set.
std::string encodePath(std::string_view path, bool keepSlash)
{
    // Every byte outside the unreserved set becomes "%" plus two uppercase hex digits: a blank
    // becomes "%20", and "/" becomes "%2F" unless keepSlash is set.
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : path) {
        const auto b = static_cast<unsigned char>(c);
        const bool plain = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
                           b == '-' || b == '.' || b == '_' || b == '~' || (keepSlash && b == '/');
        if (plain) {
            out += c;
        } else {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
    return out;
}

// Only lines starting with three digits are kept as reply lines; other header text is left out.
bool isReplyLine(std::string_view line)
{
    return line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0])) &&
           std::isdigit(static_cast<unsigned char>(line[1])) &&
           std::isdigit(static_cast<unsigned char>(line[2]));
}

// A host for messages: a "user:password@" the user typed before it stays out
// of every message box.
std::string shownHost(const std::string& host)
{
    // Splits at the last "@", so "u:p@host" shows as "host", in brackets if it holds a colon.
    const std::size_t at = host.rfind('@');
    return bracketed(at == std::string::npos ? host : host.substr(at + 1));
}

bool breaksLine(std::string_view text)
{
    // The view has length 3 so the NUL is part of the set; a plain literal would end at the NUL.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// The text for a message, its line breaks and NULs written out.
std::string visible(std::string_view text)
{
    // Writes breaks and NULs as escapes, so an error message stays on one line.
    std::string out;
    for (const char c : text) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\0')
            out += "\\0";
        else
            out += c;
    }
    return out;
}

// Frees the list when the scope ends, including when fail throws out of perform.
struct SlistGuard {
    curl_slist* list = nullptr;
    ~SlistGuard() { curl_slist_free_all(list); }
};

} // namespace

FtpSession::FtpSession(FtpAccess access, SocksSettings socks, FtpTimeouts timeouts,
                       std::shared_ptr<AbortSignal> abort)
    : m_access(std::move(access)), m_socks(std::move(socks)), m_timeouts(timeouts), m_abort(std::move(abort))
{
    // Kept as members so the converted bytes can be passed to libcurl as C strings.
    m_userName = programTextBytes(m_access.userName);
    m_password = programTextBytes(m_access.password);

    CURL* h = m_request.handle();
    m_request.setDefaults("");
    curl_easy_setopt(h, CURLOPT_USERAGENT, nullptr);
    // Limits the handle to ftp, so no URL can switch it to another protocol.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &FtpSession::onHeader);
    // onHeader receives this session as its user pointer; copying is deleted so that pointer
    // cannot be left on another object.
    curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
    // With an empty user name no credentials are set, so libcurl's default login applies.
    if (!m_access.userName.empty()) {
        curl_easy_setopt(h, CURLOPT_USERNAME, m_userName.c_str());
        curl_easy_setopt(h, CURLOPT_PASSWORD, m_password.c_str());
    }
    // One CWD into the whole folder, so the folder reads exactly as the user
    // typed it (or as the server printed it).
    curl_easy_setopt(h, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
    // The response timeout is given in whole seconds, rounded up: 30000 ms gives 30 and 1500 ms
    // gives 2.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_timeouts.connect.count()));
    curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT,
                     static_cast<long>((m_timeouts.response.count() + 999) / 1000));
    // A transfer slower than 1 byte per second for that many seconds is aborted, so a stalled data
    // connection ends like a silent server.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME,
                     static_cast<long>((m_timeouts.response.count() + 999) / 1000));

    // A SOCKS version without a host means a direct connection.
    const bool useSocks = m_socks.version >= 1 && m_socks.version <= 3 && !m_socks.host.empty();
    if (useSocks) {
        // socks5h lets the SOCKS server resolve the FTP host name.
        static constexpr const char* kSchemes[] = {"", "socks4://", "socks4a://", "socks5h://"};
        m_socksUrl = std::string(kSchemes[m_socks.version]) + bracketed(m_socks.host) + ":" +
                     std::to_string(m_socks.port > 0 ? m_socks.port : 1080);
        curl_easy_setopt(h, CURLOPT_PROXY, m_socksUrl.c_str());
        // An empty no-proxy list stops the no_proxy environment setting from exempting the FTP
        // host from SOCKS.
        curl_easy_setopt(h, CURLOPT_NOPROXY, "");
        // Only the value 1 sends a user name and password to the SOCKS server; any other value
        // uses no authentication.
        if (m_socks.authentication == 1) {
            m_socksUserName = programTextBytes(m_socks.userName);
            m_socksPassword = programTextBytes(m_socks.password);
            curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, m_socksUserName.c_str());
            curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, m_socksPassword.c_str());
            curl_easy_setopt(h, CURLOPT_SOCKS5_AUTH, static_cast<long>(CURLAUTH_BASIC));
        } else {
            curl_easy_setopt(h, CURLOPT_SOCKS5_AUTH, static_cast<long>(CURLAUTH_NONE));
        }
    } else {
        // Direct means direct, whatever ftp_proxy or all_proxy say.
        curl_easy_setopt(h, CURLOPT_PROXY, "");
    }
    // Through SOCKS the server cannot connect back to us, so data connections
    // are always opened by us (passive) there.
    if (m_access.passive || useSocks)
        curl_easy_setopt(h, CURLOPT_FTPPORT, nullptr);
    else
        curl_easy_setopt(h, CURLOPT_FTPPORT, "-");
}

FtpSession::~FtpSession() = default;

std::string FtpSession::where() const
{
    // Uses shownHost, so credentials typed before the host never reach a message.
    return shownHost(m_access.host) + ":" + std::to_string(m_access.port);
}

std::string FtpSession::urlFor(const std::string& folder, const std::string& name) const
{
    std::string url = "ftp://" + bracketed(m_access.host) + ":" + std::to_string(m_access.port) + "/";
    if (!folder.empty()) {
        // The URL's first "/" only separates the path; an absolute folder
        // needs its own, encoded.
        if (folder.front() == '/')
            url += "%2F" + encodePath(std::string_view(folder).substr(1), true);
        else
            url += encodePath(folder, true);
        if (folder.back() != '/')
            url += '/';
    }
    // The name is encoded with keepSlash off, so it stays a single path segment.
    return url + encodePath(name, false);
}

// Buffers bytes until a line feed, so a line that arrives in pieces is handled whole. Returning 0
// after an exception makes libcurl abort the transfer instead of the exception crossing the C
// callback.
size_t FtpSession::onHeader(char* data, size_t size, size_t count, void* self)
{
    auto* session = static_cast<FtpSession*>(self);
    try {
        session->m_partialLine.append(data, size * count);
        std::size_t end;
        while ((end = session->m_partialLine.find('\n')) != std::string::npos) {
            std::string line = session->m_partialLine.substr(0, end);
            session->m_partialLine.erase(0, end + 1);
            while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
                line.pop_back();
            if (isReplyLine(line)) {
                // m_lastReply always holds the newest reply line; fail reads its first digit to
                // tell a refusal.
                session->m_lastReply = line;
                session->m_replies.push_back(std::move(line));
            }
        }
    } catch (...) {
        return 0;
    }
    return size * count;
}

CurlReply FtpSession::perform(Kind kind, const std::string& folder, const std::string& name,
                              const std::vector<std::string>& commands, std::string_view content)
{
    // Input is checked before any option is set, so a bad request never touches the connection.
    if (m_access.host.empty())
        throw FtpError("No FTP server given", {});
    if (m_access.port < 1 || m_access.port > 65535)
        throw FtpError("Invalid FTP port " + std::to_string(m_access.port), {});
    for (const auto* text : {&folder, &name})
        if (breaksLine(*text))
            throw FtpError("Invalid FTP path \"" + visible(*text) + "\"", {});
    // A line break would end the command early and send the rest as a
    // command of its own; a NUL would cut it short.
    for (const auto& text : commands)
        if (breaksLine(text))
            throw FtpError("Invalid FTP command \"" + visible(text) + "\"", {});

    CURL* h = m_request.handle();
    const std::string url = urlFor(folder, name);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());

    SlistGuard before;
    SlistGuard after;
    // The greeting goes out only on a request made while m_connected is false; its "*" prefix
    // makes its refusal non-fatal.
    if (!m_connected && !m_greeting.empty())
        before.list = makeCurlList({"*" + m_greeting});
    after.list = makeCurlList(commands);
    curl_easy_setopt(h, CURLOPT_QUOTE, before.list);
    curl_easy_setopt(h, CURLOPT_POSTQUOTE, after.list);

    // Command sets NOBODY, so libcurl logs in, changes folder and runs the quote commands without
    // a transfer. List fetches the folder URL with a full LIST, and Store uploads content to the
    // name.
    switch (kind) {
    case Kind::Command:
        curl_easy_setopt(h, CURLOPT_UPLOAD, 0L);
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
        break;
    case Kind::List:
        curl_easy_setopt(h, CURLOPT_UPLOAD, 0L);
        curl_easy_setopt(h, CURLOPT_NOBODY, 0L);
        curl_easy_setopt(h, CURLOPT_DIRLISTONLY, 0L);
        break;
    case Kind::Store:
        m_request.setPostBody({content});
        curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(content.size()));
        // Binary transfer, so the bytes arrive unchanged.
        curl_easy_setopt(h, CURLOPT_TRANSFERTEXT, 0L); // TYPE I
        // Not appending means STOR, which replaces an existing file.
        curl_easy_setopt(h, CURLOPT_APPEND, 0L);
        break;
    }

    // Cleared so that the replies, the partial line and the last reply all belong to this request
    // only.
    m_replies.clear();
    m_partialLine.clear();
    m_lastReply.clear();
    CurlReply reply = m_request.perform(m_abort.get());
    // The lists go out of scope; libcurl must not keep pointers to them.
    curl_easy_setopt(h, CURLOPT_QUOTE, nullptr);
    curl_easy_setopt(h, CURLOPT_POSTQUOTE, nullptr);
    // fail always throws, so m_connected is set only after a success.
    if (reply.code != CURLE_OK)
        fail(reply);
    m_connected = true;
    return reply;
}

void FtpSession::fail(const CurlReply& reply)
{
    const std::string where = this->where();
    const std::string socks = m_socksUrl.empty() ? std::string()
                                                 : shownHost(m_socks.host) + ":" +
                                                       std::to_string(m_socks.port > 0 ? m_socks.port : 1080);
    const std::string& last = m_lastReply;
    const auto withReply = [&](std::string message) {
        return last.empty() ? message : message + ": " + last;
    };
    // An OS error number, when present, gives the cause text in place of libcurl's detail.
    std::string cause = reply.detail;
    if (reply.osErrno != 0)
        cause = std::strerror(static_cast<int>(reply.osErrno));

    std::string message;
    bool lost = false;
    // A cancelled request gets the cancel message whatever code libcurl returned.
    if (reply.aborted) {
        message = "Request to " + where + " cancelled";
    } else {
        switch (reply.code) {
        case CURLE_URL_MALFORMAT:
            message = "Invalid FTP server or folder for " + where + ": " + reply.detail;
            break;
        case CURLE_COULDNT_RESOLVE_HOST:
            message = "Cannot connect to " + shownHost(m_access.host) + ": host name not found";
            break;
        case CURLE_COULDNT_RESOLVE_PROXY:
            message = "Cannot connect to SOCKS server " + socks + ": host name not found";
            break;
        case CURLE_COULDNT_CONNECT:
            message = socks.empty() ? "Cannot connect to " + where + ": " + cause
                                    : "Cannot connect to SOCKS server " + socks + ": " + cause;
            lost = true;
            break;
        case CURLE_PROXY:
            message = "SOCKS server " + socks + " did not connect to " + where + ": " + reply.detail;
            break;
        case CURLE_LOGIN_DENIED:
            message = withReply("Login to " + where + " refused");
            break;
        case CURLE_OPERATION_TIMEDOUT:
            // Having connected, or having any reply, means the server was reached, so the timeout
            // counts as a missing answer rather than a failed connect.
            message = reply.connected || !last.empty() ? "No answer from " + where + " in time"
                                                       : "Cannot connect to " + where + ": timed out";
            lost = true;
            break;
        case CURLE_WEIRD_SERVER_REPLY:
            message = where + " did not answer like an FTP server";
            break;
        case CURLE_GOT_NOTHING:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_FTP_ACCEPT_FAILED:
        case CURLE_FTP_ACCEPT_TIMEOUT:
        case CURLE_FTP_CANT_GET_HOST:
        case CURLE_FTP_WEIRD_PASV_REPLY:
        case CURLE_FTP_WEIRD_227_FORMAT:
        case CURLE_FTP_PORT_FAILED:
            // Only these three codes mark the connection lost; the other codes in this group keep
            // m_connected as it is.
            lost = reply.code == CURLE_GOT_NOTHING || reply.code == CURLE_SEND_ERROR ||
                   reply.code == CURLE_RECV_ERROR;
            // A server that ended the transfer and said why (a full quota)
            // says it best itself.
            if (!lost && !last.empty() && last[0] >= '4')
                message = last;
            else
                message = withReply("Connection to " + where + " broke off: " + reply.detail);
            break;
        default:
            // The server refused a command: its own words say best why.
            message =
                last.empty() || last[0] < '4' ? "FTP request to " + where + " failed: " + reply.detail : last;
            break;
        }
    }
    // libcurl may have closed the connection; the next request opens a new one
    // and must send the greeting again.
    if (lost)
        m_connected = false;
    // The lost flag lets callers tell a broken connection from a command the server refused.
    throw FtpError(message, m_lastReply, lost);
}

std::vector<std::string> FtpSession::command(const std::string& folder,
                                             const std::vector<std::string>& commands)
{
    perform(Kind::Command, folder, {}, commands, {});
    // Returns every reply line of the request, including login lines when a new connection was
    // opened.
    return m_replies;
}

std::string FtpSession::list(const std::string& folder)
{
    return perform(Kind::List, folder, {}, {}, {}).body;
}

void FtpSession::store(const std::string& folder, const std::string& name, std::string_view content,
                       const std::vector<std::string>& afterwards)
{
    // The name must be one nonempty segment; any path goes in folder.
    if (name.empty() || name.find('/') != std::string::npos)
        throw FtpError("Invalid file name \"" + name + "\"", {});
    perform(Kind::Store, folder, name, afterwards, content);
}

void FtpSession::disconnect()
{
    m_request.disconnect();
    m_connected = false;
}

std::string FtpSession::folderFromPwdReply(const std::vector<std::string>& replies)
{
    // Walks from the newest line, so the PWD answer, which follows the login and CWD replies, is
    // found first.
    for (auto it = replies.rbegin(); it != replies.rend(); ++it) {
        const std::string& line = *it;
        if (line.compare(0, 4, "257 ") != 0 && line.compare(0, 4, "257-") != 0)
            continue;
        const std::size_t open = line.find('"');
        if (open == std::string::npos)
            return line.size() > 4 ? line.substr(4, line.find(' ', 4) - 4) : std::string();
        // A quote inside the name is doubled.
        std::string folder;
        for (std::size_t i = open + 1; i < line.size(); ++i) {
            if (line[i] == '"') {
                if (i + 1 < line.size() && line[i + 1] == '"') {
                    folder += '"';
                    ++i;
                    continue;
                }
                return folder;
            }
            folder += line[i];
        }
        // An unclosed quote yields the rest of the line.
        return folder;
    }
    return {};
}

} // namespace quillex
