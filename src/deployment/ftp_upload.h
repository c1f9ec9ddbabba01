#pragma once

#include "deployment/ftp_session.h"
#include "net/http_transport.h"
#include "net/multipart_form.h"
#include "net/wininet_wrapper.h"
#include "settings/program_settings.h"
#include "util/memory_stream.h"

#include <memory>
#include <string>
#include <string_view>

namespace quillex {

class MessagePresenter;

// Puts files onto the user's web space, by FTP (optionally through SOCKS) or
// through an upload script, and fetches URLs from there to check that a file
// is reachable. One object serves one upload run: fill the three settings
// records, upload, test, destroy. The FTP connection opens with the first
// upload and stays open until disconnect(), a successful deleteFile() or the
// end of the object.
//
// upload() and deleteFile() report their failures through the presenter and
// return false; post(), get() and test() throw ScriptError (FtpError for FTP).
// Used by one thread.
class FtpUploadClass {
public:
    explicit FtpUploadClass(MessagePresenter& presenter, CredentialsPrompt* prompt = nullptr);
    ~FtpUploadClass();
    FtpUploadClass(const FtpUploadClass&) = delete;
    FtpUploadClass& operator=(const FtpUploadClass&) = delete;

    FileUploadSettings& fileUploadSettings() { return m_fileUploadSettings; }
    ProxySettings& proxySettings() { return m_proxySettings; }
    SocksSettings& socksSettings() { return m_socksSettings; }
    void setFtpTimeouts(FtpTimeouts timeouts) { m_ftpTimeouts = timeouts; }

    // FTP mode: logs in and changes into FTPDir (throws FtpError). Otherwise
    // makes the system-proxy client when that proxy setting is chosen.
    void connect();
    // FTP mode: later uploads go into dir (relative to the current folder, or
    // absolute); throws FtpError when the server refuses it.
    void changeDir(const std::string& dir);
    void disconnect();

    // Stores the bytes as destFileName; the stream from its start.
    bool upload(const std::string& destFileName, std::string_view bytes);
    bool upload(const std::string& destFileName, const MemoryStream& stream);

    // POSTs the form and returns the body; any status but 200 is an error.
    std::string post(const std::string& url, const MultipartForm& form);
    // GETs the URL; on failure throws when withException, else returns "".
    std::string get(const std::string& url, bool withException);
    std::string test(const std::string& url) { return get(url, true); }

    bool deleteFile(const std::string& fileName);

    HttpTransport& httpClient() { return m_http; }

    // The name a file is stored under until it is complete: same folder and
    // extension, so a piece left behind is handled by the web server like
    // the real file (run, never shown as text with a password inside).
    static std::string temporaryNameFor(const std::string& destFileName);

private:
    bool ftpMode() const { return m_fileUploadSettings.ftpUpload; }
    void connectFtp();
    bool connectOnDemand();
    bool uploadByFtp(const std::string& destFileName, std::string_view bytes);
    bool uploadByScript(const std::string& destFileName, std::string_view bytes);
    bool deleteByFtp(const std::string& fileName);
    bool deleteByScript(const std::string& fileName);
    WinInetWrapper& winInet();
    // The upload script's answer; on the system-proxy path its status, else
    // the built-in client's.
    HttpTransport::Answer postForm(const std::string& url, const MultipartForm& form);
    void showError(const std::string& text);

    MessagePresenter& m_presenter;
    CredentialsPrompt* m_prompt;
    FileUploadSettings m_fileUploadSettings;
    ProxySettings m_proxySettings;
    SocksSettings m_socksSettings;
    FtpTimeouts m_ftpTimeouts;

    std::unique_ptr<FtpSession> m_ftp;
    std::string m_ftpFolder; // where uploads go: FTPDir, or what changeDir() chose
    HttpTransport m_http;
    std::unique_ptr<WinInetWrapper> m_winInet;
    std::string m_lastResponseText; // status line of the last upload-script answer
};

} // namespace quillex
