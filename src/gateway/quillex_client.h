#pragma once

#include "net/script_error.h"
#include "platform/credentials_prompt.h"
#include "settings/proxy_settings.h"
#include "settings/script_connection.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillex {

enum class AccountType { Pop3, Imap4, Smtp, PhpMail, HttpMail };

// The real account behind one local connection, sent with every script request.
// Strings hold the bytes the mail program sent, relayed as they are.
struct TargetAccountSettings {
    AccountType accountType = AccountType::Pop3;
    std::int32_t port = 0;
    std::string servername;
    std::string username;
    std::string password;
    bool ssl = false;
};

class AbortSignal;
class CookieShare;
class HttpTransport;

// Script address, password and the common send path of both clients. One
// object per local connection, used by that connection's thread only, except
// abort(), which any thread may call.
class QuillexBaseClass {
public:
    // prompt answers a 401 of the web space; null means Cancel.
    explicit QuillexBaseClass(CredentialsPrompt* prompt = nullptr);
    virtual ~QuillexBaseClass();
    QuillexBaseClass(const QuillexBaseClass&) = delete;
    QuillexBaseClass& operator=(const QuillexBaseClass&) = delete;

    // Takes the folder URL and appends "/" when missing and "quillex.php".
    void setScriptURL(const std::string& folderURL);
    const std::string& scriptURL() const;
    // Program text (UTF-8); encoded by the code-page-or-UTF-8 rule.
    void setScriptPassword(const std::string& password);
    void setProxySettings(const ProxySettings& proxy);
    // Address, password and proxy in one step, as a connection takes them from the settings.
    void setScriptConnection(const ScriptConnection& connection);
    // Connect time-out in milliseconds (60000 from creation).
    void setTimeout(std::int32_t milliseconds);

    // A request that moves no byte for `usual` is given up. SMTP_SENDMAIL may
    // wait for `sendMail`: as long as the script may take to wait for the
    // mail server's reply to the end of the message (giving up earlier would
    // report a mail as not sent that went out).
    static constexpr std::chrono::seconds defaultStall{60};
    static constexpr std::chrono::seconds defaultSendMailStall{960};
    void setStallLimits(std::chrono::seconds usual, std::chrono::seconds sendMail);

    // The local connection the requests are made for: once its peer hangs
    // up, the request in progress ends and no later one starts. Call before
    // the first request, on the thread that makes them.
    void watchLocalPeer(int socketFd);

    // TEST and GETUPLOADLIMIT for the upload wizard.
    void test(const std::string& url);
    std::int32_t getUploadLimit(const std::string& url);

    // Makes the request in progress (and every later one) fail at once with a
    // ScriptError. Thread-safe; used when a server stops.
    void abort();

protected:
    // Implementation detail of the clients; see quillex_client.cpp.
    struct Form;
    virtual void addCommonFields(Form& form, const std::string& commandWord);
    // What both clients' addCommonFields send, in this order: the script
    // password, COMMAND (prefix and word), ACCOUNTTYPE, the account's
    // server, user and password, SERVERPORT, USESSL and VERSION.
    void addAccountFields(Form& form, const std::string& commandPrefix, const std::string& commandWord,
                          const std::string& accountTypeWord, const TargetAccountSettings& account);
    // How long a request may wait without a byte moving.
    enum class Wait { Usual, EndOfMessage };
    // Posts the form and returns the whole answer body, byte for byte.
    std::string post(const std::string& url, const Form& form, Wait wait = Wait::Usual);

    // post() for a command answered by a POP3 reply: a "-ERR " answer raises
    // it, and so does an empty one, which would leave the mail program
    // without a status line.
    std::string postForReply(const std::string& url, const Form& form);

    std::string m_scriptURL;
    std::string m_scriptPassword;
    ProxySettings m_proxySettings;
    std::int32_t m_timeout = 60000;
    std::chrono::seconds m_stall = defaultStall;
    std::chrono::seconds m_sendMailStall = defaultSendMailStall;
    CredentialsPrompt* m_prompt;
    std::shared_ptr<AbortSignal> m_abort;
    std::unique_ptr<HttpTransport> m_http;
    // Cookies of the system-proxy path, which uses a fresh client per request.
    std::shared_ptr<CookieShare> m_systemProxyCookies;
};

// One per local POP3 connection.
class Pop3ClientClass : public QuillexBaseClass {
public:
    using QuillexBaseClass::QuillexBaseClass;

    TargetAccountSettings targetAccountSettings;

    void login(); // POP3_LOGIN, only until it succeeded once
    std::string stat();
    std::string list(std::int32_t messageNum = -1);
    std::string uidl(std::int32_t messageNum = -1);
    std::string retr(std::int32_t messageNum);
    std::string top(std::int32_t messageNum, std::int32_t numLines);
    void dele(std::int32_t messageNum); // marks locally
    void rset();
    void quit(); // POP3_DELE_MSGS with the marks, if any
    bool authenticated() const { return m_authenticated; }
    const std::vector<std::int32_t>& mail2Delete() const { return m_mail2Delete; }

protected:
    void addCommonFields(Form& form, const std::string& commandWord) override;

private:
    // A reading command with MESSAGE_ID (and NUM_LINES for TOP), answered by a POP3 reply.
    std::string readCommand(const std::string& commandWord, std::int32_t messageNum,
                            std::optional<std::int32_t> numLines = std::nullopt);

    bool m_authenticated = false;
    std::vector<std::int32_t> m_mail2Delete;
};

// One per local SMTP connection.
class SmtpClientClass : public QuillexBaseClass {
public:
    using QuillexBaseClass::QuillexBaseClass;

    TargetAccountSettings targetAccountSettings;

    // SMTP_SENDMAIL; returns the script's answer unchanged (the caller judges it).
    std::string sendMail(const std::string& mailFromAddress, const std::vector<std::string>& rcptsInfo,
                         const std::string& mailSubject, const std::string& emlText);

protected:
    void addCommonFields(Form& form, const std::string& commandWord) override;
};

} // namespace quillex
