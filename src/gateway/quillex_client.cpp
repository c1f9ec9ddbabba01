/*
 * Turns each gateway operation into a URL-encoded form posted to the quillex.php script, and the
 * answer into a result or a ScriptError. QuillexBaseClass holds the script address, password,
 * proxy, time-outs and abort signal, and its post() chooses between the WinINet path and the
 * shared HttpTransport. The two clients override addCommonFields() to put their account fields
 * ahead of each command's own fields. Pop3ClientClass keeps state between calls: whether login
 * succeeded, and the numbers marked by dele(), which only quit() sends.
 */
#include "gateway/quillex_client.h"

#include "gateway/server_text.h"
#include "net/curl_request.h"
#include "net/form_encoding.h"
#include "net/http_transport.h"
#include "net/peer_watch.h"
#include "net/wininet_wrapper.h"
#include "util/array_utils.h"
#include "util/string_utils.h"

#include <algorithm>
#include <limits>

namespace quillex {

// Adds nothing to UrlEncodedForm, so post() can hand it to the WinINet wrapper as that base type.
struct QuillexBaseClass::Form : UrlEncodedForm {};

namespace {

constexpr const char* kScriptName = "quillex.php";
constexpr const char* kProtocolVersion = "1.10";

// A script refuses with "-ERR " and its reason; the whole answer becomes the
// message, as the mail program is to see it.
const std::string& checked(const std::string& answer)
{
    // Only the exact prefix with its trailing blank counts: "-ERRx" or a leading blank passes as
    // an ordinary answer.
    if (answer.starts_with("-ERR "))
        throw ScriptError(answer);
    return answer;
}

std::string emptyAnswerMessage(const std::string& url)
{
    return "Empty answer from the script at " + withoutCredentials(url);
}

} // namespace

// m_abort is declared before m_http, so it already exists when the transport receives its share;
// abort() and watchLocalPeer() then act on the same signal the transport holds.
QuillexBaseClass::QuillexBaseClass(CredentialsPrompt* prompt)
    : m_prompt(prompt), m_abort(std::make_shared<AbortSignal>()),
      m_http(std::make_unique<HttpTransport>(prompt, m_abort))
{}

QuillexBaseClass::~QuillexBaseClass() = default;

void QuillexBaseClass::setScriptURL(const std::string& folderURL)
{
    if (folderURL == m_scriptURL)
        return;
    m_scriptURL = includeTrailingSlash(folderURL) + kScriptName;
}

const std::string& QuillexBaseClass::scriptURL() const
{
    return m_scriptURL;
}

void QuillexBaseClass::setScriptPassword(const std::string& password)
{
    m_scriptPassword = password;
}

void QuillexBaseClass::setScriptConnection(const ScriptConnection& connection)
{
    setProxySettings(connection.proxySettings);
    setScriptURL(connection.scriptURL);
    setScriptPassword(connection.scriptPassword);
}

void QuillexBaseClass::setProxySettings(const ProxySettings& proxy)
{
    m_proxySettings = proxy;
}

void QuillexBaseClass::setTimeout(std::int32_t milliseconds)
{
    m_timeout = milliseconds;
}

void QuillexBaseClass::setStallLimits(std::chrono::seconds usual, std::chrono::seconds sendMail)
{
    m_stall = usual;
    m_sendMailStall = sendMail;
}

void QuillexBaseClass::watchLocalPeer(int socketFd)
{
    m_abort->setHangUpCheck([socketFd] { return peerHasHungUp(socketFd); });
}

void QuillexBaseClass::abort()
{
    m_abort->abort();
}

void QuillexBaseClass::addCommonFields(Form& form, const std::string&)
{
    // The command word is unused here, so a plain base object sends only the script password; the
    // client overrides send their account fields with the word.
    form.addText("SCRIPTPASSWORD", m_scriptPassword);
}

void QuillexBaseClass::addAccountFields(Form& form, const std::string& commandPrefix,
                                        const std::string& commandWord, const std::string& accountTypeWord,
                                        const TargetAccountSettings& account)
{
    form.addText("SCRIPTPASSWORD", m_scriptPassword);
    // E.g. prefix "POP3_" and word "LOGIN" give COMMAND=POP3_LOGIN.
    form.addText("COMMAND", commandPrefix + commandWord);
    form.addText("ACCOUNTTYPE", accountTypeWord);
    // These came from the mail program: bytes, relayed unchanged.
    form.addBytes("SERVERNAME", account.servername);
    form.addBytes("USERNAME", account.username);
    form.addBytes("PASSWORD", account.password);
    form.addText("SERVERPORT", std::to_string(account.port));
    form.addText("USESSL", account.ssl ? "1" : "0");
    form.addText("VERSION", kProtocolVersion);
}

std::string QuillexBaseClass::post(const std::string& url, const Form& form, Wait wait)
{
    // Only sendMail asks for EndOfMessage; every other request gets the usual limit (60 s against
    // 960 s by default).
    const std::chrono::seconds stall = wait == Wait::EndOfMessage ? m_sendMailStall : m_stall;
    if (m_proxySettings.proxySetting == ProxySetting::WinINet) {
        // A fresh client per request, as the desktop's stack would be used;
        // the cookies stay with this object so the script keeps its session.
        if (!m_systemProxyCookies)
            m_systemProxyCookies = std::make_shared<CookieShare>();
        WinInetWrapper wrapper(m_http->userAgent(), m_prompt);
        wrapper.setCookieShare(m_systemProxyCookies);
        wrapper.setAbortSignal(m_abort);
        // Its own stall limit is the desktop's; the end of a message is waited for as long as here.
        if (wait == Wait::EndOfMessage)
            wrapper.setStallTimeout(stall);
        return wrapper.post(url, static_cast<const UrlEncodedForm&>(form));
    }
    // Set on every call because one transport serves both waits; without it a sendMail's long
    // limit would stay in force for the next ordinary request.
    m_http->setStallTimeout(stall);
    return m_http->post(url, m_proxySettings, m_timeout, UrlEncodedForm::contentType, form.pieces());
}

std::string QuillexBaseClass::postForReply(const std::string& url, const Form& form)
{
    std::string answer = post(url, form);
    // Tested before checked(), which would let an empty body through as a valid reply.
    if (answer.empty())
        throw ScriptError(emptyAnswerMessage(url));
    checked(answer);
    return answer;
}

void QuillexBaseClass::test(const std::string& url)
{
    Form form;
    addCommonFields(form, "TEST");
    form.addText("TEST", "TEST");
    const std::string answer = post(url, form);
    // Without "TEST OK" the answer itself is what the wizard shows; an empty
    // one needs a text of its own, or the user would see a blank error.
    if (answer.empty())
        throw ScriptError(emptyAnswerMessage(url));
    // A "-ERR " answer has no "TEST OK" either, so it also lands here and is shown as it came.
    if (answer.find("TEST OK") == std::string::npos)
        throw ScriptError(answer);
}

std::int32_t QuillexBaseClass::getUploadLimit(const std::string& url)
{
    Form form;
    addCommonFields(form, "GETUPLOADLIMIT");
    form.addText("GETUPLOADLIMIT", "GETUPLOADLIMIT");
    const std::string answer = trimControls(post(url, form));

    // Every digit counts, wherever it stands ("1.5M" reads as 15).
    std::int64_t number = 0;
    bool digits = false;
    for (const char c : answer) {
        if (c < '0' || c > '9')
            continue;
        digits = true;
        // number gains one decimal digit per step and stops once past INT32_MAX, so the int64
        // never overflows.
        number = number * 10 + (c - '0');
        if (number > std::numeric_limits<std::int32_t>::max())
            return 0; // does not convert
    }
    if (!digits)
        return 0;

    // Later tests win: "10 KB" holds both B and K, K is tested after B, giving 10 << 10 = 10240.
    // An answer with no unit letter gives 0.
    int shift = -1;
    if (answer.find('B') != std::string_view::npos)
        shift = 0;
    if (answer.find('K') != std::string_view::npos)
        shift = 10;
    if (answer.find('M') != std::string_view::npos)
        shift = 20;
    if (answer.find('G') != std::string_view::npos)
        shift = 30;
    if (shift < 0)
        return 0;
    // Limits of 2 GiB and more do not fit; the largest value says "at least that".
    const std::int64_t bytes = number << shift;
    return static_cast<std::int32_t>(std::min<std::int64_t>(bytes, std::numeric_limits<std::int32_t>::max()));
}

void Pop3ClientClass::addCommonFields(Form& form, const std::string& commandWord)
{
    const auto& account = targetAccountSettings;
    addAccountFields(form, "POP3_", commandWord, account.accountType == AccountType::Imap4 ? "IMAP4" : "POP3",
                     account);
}

void Pop3ClientClass::login()
{
    // After one success no further LOGIN is posted for this object; a refused one throws before
    // the flag is set, so the next call tries again.
    if (m_authenticated)
        return;
    Form form;
    addCommonFields(form, "LOGIN");
    // Unlike postForReply, an empty answer counts as success here.
    checked(post(m_scriptURL, form));
    m_authenticated = true;
}

std::string Pop3ClientClass::stat()
{
    Form form;
    addCommonFields(form, "STAT");
    return postForReply(m_scriptURL, form);
}

std::string Pop3ClientClass::readCommand(const std::string& commandWord, std::int32_t messageNum,
                                         std::optional<std::int32_t> numLines)
{
    Form form;
    addCommonFields(form, commandWord);
    form.addText("MESSAGE_ID", std::to_string(messageNum));
    if (numLines)
        form.addText("NUM_LINES", std::to_string(*numLines));
    return postForReply(m_scriptURL, form);
}

std::string Pop3ClientClass::list(std::int32_t messageNum)
{
    return readCommand("LIST", messageNum);
}

std::string Pop3ClientClass::uidl(std::int32_t messageNum)
{
    return readCommand("UIDL", messageNum);
}

std::string Pop3ClientClass::retr(std::int32_t messageNum)
{
    return readCommand("RETR", messageNum);
}

std::string Pop3ClientClass::top(std::int32_t messageNum, std::int32_t numLines)
{
    return readCommand("TOP", messageNum, numLines);
}

void Pop3ClientClass::dele(std::int32_t messageNum)
{
    // Duplicates are dropped, so each number goes out once however often it was marked.
    if (!integerInArray(messageNum, m_mail2Delete))
        m_mail2Delete.push_back(messageNum);
}

void Pop3ClientClass::rset()
{
    // Marks are cleared before the post, so they are gone even when the script then refuses.
    m_mail2Delete.clear();
    Form form;
    addCommonFields(form, "RSET");
    checked(post(m_scriptURL, form));
}

void Pop3ClientClass::quit()
{
    // Only QUIT deletes: a connection that breaks off leaves every message.
    if (m_mail2Delete.empty())
        return;
    Form form;
    addCommonFields(form, "DELE_MSGS");
    // Numbers in marking order, e.g. marks 3 then 1 give "3,1".
    form.addText("MESSAGE_NUMS", joinIntegers(m_mail2Delete, ","));
    checked(post(m_scriptURL, form));
}

void SmtpClientClass::addCommonFields(Form& form, const std::string& commandWord)
{
    const auto& account = targetAccountSettings;
    // Every type but Smtp, PhpMail included, is sent as PHPMail.
    addAccountFields(form, "SMTP_", commandWord,
                     account.accountType == AccountType::Smtp ? "SMTP" : "PHPMail", account);
}

std::string SmtpClientClass::sendMail(const std::string& mailFromAddress,
                                      const std::vector<std::string>& rcptsInfo,
                                      const std::string& mailSubject, const std::string& emlText)
{
    Form form;
    addCommonFields(form, "SENDMAIL");
    form.addBytes("MAILFROM", mailFromAddress);
    form.addBytes("RCPTTO", joinStrings(rcptsInfo, ","));
    form.addBytes("MAILSUBJECT", mailSubject);
    // The message goes as the mail program wrote it; a detour through the
    // code page would turn every byte it lacks into "?".
    form.addBytes("SMTPDATA", emlText);
    // No checked() here: a "-ERR " answer comes back as an ordinary string.
    return post(m_scriptURL, form, Wait::EndOfMessage);
}

} // namespace quillex
