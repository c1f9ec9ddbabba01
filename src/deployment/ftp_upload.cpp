/*
 * Uploads and deletes files on the user's web space, either over FTP or by posting multipart forms
 * to an upload script; ftpMode() picks the way on each call. In FTP mode, connectFtp builds an
 * FtpSession from the current upload and SOCKS settings and keeps it in m_ftp, and m_ftpFolder
 * holds the folder every store and command runs in; changeDir moves it and asks the server for the
 * absolute spelling with PWD. In script mode, postForm sends the form through a WinInetWrapper
 * created on first use or through m_http, and records the response text; callers turn an "ERROR"
 * body or a bad status into a message. The upload and delete paths show failures through showError
 * as error boxes and return false, while connect and changeDir let exceptions pass.
 */
#include "deployment/ftp_upload.h"

#include "net/script_error.h"
#include "platform/message_box.h"

#include <random>

namespace quillex {
namespace {

// Posts and reads give up after a minute without a byte.
constexpr std::int32_t kConnectTimeoutMs = 60000;
// Handed to m_http as its stall limit in the constructor.
constexpr std::chrono::seconds kStallTimeout{60};

const std::string kCaption = "Quillex";

bool contains(const std::string& text, std::string_view part)
{
    return text.find(part) != std::string::npos;
}

std::string connectMessage(const std::string& error)
{
    return "Beim Verbinden mit dem FTP-Server trat ein Fehler auf: " + error;
}

std::string uploadMessage(const std::string& file, const std::string& error)
{
    return "Beim Upload der Datei \"" + file + "\" trat ein Fehler auf:\r\r" + error;
}

std::string deleteMessage(const std::string& reply, const std::string& error)
{
    return "Fehler beim Löschen eines Scripts: " + reply + " / " + error;
}

// What the upload script said went wrong: its "ERROR ..." body when it wrote
// one, else the status line.
std::string scriptErrorText(const HttpTransport::Answer& answer)
{
    // A body such as "ERROR: no permission" is returned whole; otherwise the status line, or "HTTP
    // status 500" when there is none.
    if (contains(answer.body, "ERROR"))
        return answer.body;
    return answer.statusLine.empty() ? "HTTP status " + std::to_string(answer.status) : answer.statusLine;
}

} // namespace

FtpUploadClass::FtpUploadClass(MessagePresenter& presenter, CredentialsPrompt* prompt)
    : m_presenter(presenter), m_prompt(prompt), m_http(prompt, std::make_shared<AbortSignal>())
{
    m_http.setStallTimeout(kStallTimeout);
}

FtpUploadClass::~FtpUploadClass() = default;

void FtpUploadClass::showError(const std::string& text)
{
    messageBox(m_presenter, text, kCaption, MsgKind::Error, MsgButtons::Ok);
}

// Built on first use with m_http's user agent, so both transports identify alike, and reused
// afterwards.
WinInetWrapper& FtpUploadClass::winInet()
{
    if (!m_winInet)
        m_winInet = std::make_unique<WinInetWrapper>(m_http.userAgent(), m_prompt);
    return *m_winInet;
}

void FtpUploadClass::connect()
{
    // In WinINet mode this only creates the wrapper; the built-in transport connects on each
    // request.
    if (ftpMode())
        connectFtp();
    else if (m_proxySettings.proxySetting == ProxySetting::WinINet)
        winInet();
}

void FtpUploadClass::connectFtp()
{
    const auto& s = m_fileUploadSettings;
    // A fresh session takes the settings as they are now.
    m_ftp = std::make_unique<FtpSession>(
        FtpAccess{s.ftpServer, s.ftpPort, s.ftpUserName, s.ftpPassword, s.ftpPassive}, m_socksSettings,
        m_ftpTimeouts);
    m_ftpFolder = s.ftpDir;
    // With no commands this only logs in and changes into the folder, so a wrong server, login or
    // folder fails here as an FtpError.
    m_ftp->command(m_ftpFolder);
}

bool FtpUploadClass::connectOnDemand()
{
    // connected() is true only between a successful request and a lost connection or disconnect,
    // so a dropped session is rebuilt with the settings as they are now.
    if (m_ftp && m_ftp->connected())
        return true;
    try {
        connectFtp();
        return true;
    } catch (const std::exception& e) {
        showError(connectMessage(e.what()));
        return false;
    }
}

void FtpUploadClass::changeDir(const std::string& dir)
{
    if (!ftpMode())
        return;
    if (!m_ftp || !m_ftp->connected())
        connectFtp();
    std::string folder = dir;
    // A relative dir joins the current folder: "/www" with "img" gives "/www/img". An absolute or
    // empty dir is used as it is, and an empty m_ftpFolder leaves a relative dir relative to the
    // login folder.
    if (!dir.empty() && dir.front() != '/' && !m_ftpFolder.empty())
        folder = m_ftpFolder + (m_ftpFolder.back() == '/' ? "" : "/") + dir;
    const std::string absolute = FtpSession::folderFromPwdReply(m_ftp->command(folder, {"PWD"}));
    // Keeps the joined path when the reply holds no 257 folder.
    m_ftpFolder = absolute.empty() ? folder : absolute;
}

void FtpUploadClass::disconnect()
{
    if (m_ftp)
        m_ftp->disconnect();
}

// "mail.php" becomes "mail.part-" plus eight random hex digits plus ".php". A name without a dot,
// or with its only dot at position 0 like ".htaccess", gets the mark appended at the end.
std::string FtpUploadClass::temporaryNameFor(const std::string& destFileName)
{
    std::random_device device;
    std::mt19937 generator(device());
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string mark = ".part-";
    for (int i = 0; i < 8; ++i)
        mark += kDigits[generator() % 16];
    const std::size_t dot = destFileName.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return destFileName + mark;
    return destFileName.substr(0, dot) + mark + destFileName.substr(dot);
}

bool FtpUploadClass::upload(const std::string& destFileName, const MemoryStream& stream)
{
    return upload(destFileName,
                  std::string_view(reinterpret_cast<const char*>(stream.data.data()), stream.data.size()));
}

bool FtpUploadClass::upload(const std::string& destFileName, std::string_view bytes)
{
    return ftpMode() ? uploadByFtp(destFileName, bytes) : uploadByScript(destFileName, bytes);
}

bool FtpUploadClass::uploadByFtp(const std::string& destFileName, std::string_view bytes)
{
    if (!connectOnDemand())
        return false;
    // Stored under another name first and renamed when complete: a store cut
    // off half-way must never leave a broken file under the real name (a
    // half-written script on the web space breaks the user's mail).
    const std::string temporary = temporaryNameFor(destFileName);
    try {
        // The content goes under the temporary name; if this throws, the rename never starts.
        m_ftp->store(m_ftpFolder, temporary, bytes);
        try {
            // Most servers replace the old file in the rename, so it is never
            // missing; those that refuse to replace get the old one removed first.
            m_ftp->command(m_ftpFolder, {"RNFR " + temporary, "RNTO " + destFileName});
        } catch (const FtpError& refused) {
            // Only a refusal the server answered: after a lost connection the
            // rename may have happened, and the DELE would remove the new file.
            if (refused.connectionLost())
                throw;
            // The "*" makes a missing old file harmless, so the rename still runs.
            m_ftp->command(m_ftpFolder,
                           {"*DELE " + destFileName, "RNFR " + temporary, "RNTO " + destFileName});
        }
        return true;
    } catch (const std::exception& e) {
        // A best-effort cleanup; its own failure is swallowed so the user sees the original error.
        try {
            m_ftp->command(m_ftpFolder, {"*DELE " + temporary});
        } catch (const std::exception&) {
            // The piece stays; its name keeps it apart from the real file.
        }
        showError(uploadMessage(destFileName, e.what()));
        return false;
    }
}

HttpTransport::Answer FtpUploadClass::postForm(const std::string& url, const MultipartForm& form)
{
    // Cleared first, so a throw from m_http leaves it empty. On the WinINet path the response text
    // is kept even when post throws ScriptError.
    m_lastResponseText.clear();
    if (m_proxySettings.proxySetting == ProxySetting::WinINet) {
        WinInetWrapper& client = winInet();
        try {
            std::string body = client.post(url, form);
            m_lastResponseText = client.responseText();
            return {client.responseCode(), client.responseText(), std::move(body)};
        } catch (const ScriptError&) {
            m_lastResponseText = client.responseText();
            throw;
        }
    }
    const std::string body = form.body();
    // kConnectTimeoutMs is passed as the connect limit of this post.
    HttpTransport::Answer answer =
        m_http.send(url, m_proxySettings, kConnectTimeoutMs, form.contentType(), {body});
    m_lastResponseText = answer.statusLine;
    return answer;
}

std::string FtpUploadClass::post(const std::string& url, const MultipartForm& form)
{
    HttpTransport::Answer answer = postForm(url, form);
    // Only status 200 is accepted; any other status throws ScriptError with the status line.
    if (answer.status != 200)
        throw ScriptError(answer.statusLine.empty() ? "HTTP status " + std::to_string(answer.status)
                                                    : answer.statusLine);
    return std::move(answer.body);
}

std::string FtpUploadClass::get(const std::string& url, bool withException)
{
    try {
        if (m_proxySettings.proxySetting == ProxySetting::WinINet)
            return winInet().get(url);
        HttpTransport::Answer answer = m_http.send(url, m_proxySettings, kConnectTimeoutMs, {}, {}, false);
        // Any status outside 100 to 299 becomes a ScriptError. Without withException it is
        // swallowed and an empty string is returned; other exception types always propagate.
        if (answer.status >= 300 || answer.status < 100)
            throw ScriptError(answer.statusLine.empty() ? "HTTP status " + std::to_string(answer.status)
                                                        : answer.statusLine);
        return std::move(answer.body);
    } catch (const ScriptError&) {
        if (withException)
            throw;
        return {};
    }
}

bool FtpUploadClass::uploadByScript(const std::string& destFileName, std::string_view bytes)
{
    MultipartForm form;
    form.addField("Action", "PUT");
    form.addFile("UploadFile", destFileName, bytes);
    std::string error;
    try {
        const HttpTransport::Answer answer = postForm(m_fileUploadSettings.httpUploadScript, form);
        // Status 200 still fails when "ERROR" appears anywhere in the body.
        if (answer.status != 200 || contains(answer.body, "ERROR"))
            error = scriptErrorText(answer);
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (error.empty())
        return true;
    showError(uploadMessage(destFileName, error));
    return false;
}

bool FtpUploadClass::deleteFile(const std::string& fileName)
{
    return ftpMode() ? deleteByFtp(fileName) : deleteByScript(fileName);
}

bool FtpUploadClass::deleteByFtp(const std::string& fileName)
{
    if (!connectOnDemand())
        return false;
    try {
        // No "*" here, so a missing file or a refusal fails the delete.
        m_ftp->command(m_ftpFolder, {"DELE " + fileName});
    } catch (const FtpError& e) {
        showError(deleteMessage(e.reply(), e.what()));
        return false;
    }
    // After a successful delete the session is closed, so the next FTP call reconnects through
    // connectOnDemand.
    m_ftp->disconnect();
    return true;
}

bool FtpUploadClass::deleteByScript(const std::string& fileName)
{
    MultipartForm form;
    form.addField("Action", "DELETE");
    form.addField("FileName", fileName);
    std::string error;
    try {
        const HttpTransport::Answer answer = postForm(m_fileUploadSettings.httpUploadScript, form);
        // Status 200 always counts as accepted; another 2xx status counts only when its status
        // line contains "OK".
        const bool accepted = answer.status >= 200 && answer.status < 300 &&
                              (answer.status == 200 || contains(answer.statusLine, "OK"));
        // A script that says it failed has failed, whatever its status.
        if (!accepted || contains(answer.body, "ERROR"))
            error = scriptErrorText(answer);
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (error.empty())
        return true;
    // The reply part is the status line or the WinINet response text that postForm recorded.
    showError(deleteMessage(m_lastResponseText, error));
    return false;
}

} // namespace quillex
