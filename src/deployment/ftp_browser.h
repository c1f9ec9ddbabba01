#pragma once

#include "deployment/ftp_listing.h"
#include "deployment/ftp_session.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quillex {

class RegistrySettings;

// Browses an FTP server for the folder the scripts should go into; the folder
// dialog drives it. It keeps its own connection while it lives, sends NOOP
// while idle so the server keeps it, and reconnects into the folder it was in
// when the connection was lost.
//
// Every operation throws FtpError with the server's reply in the message. The
// dialog's thread calls the operations; the keep-alive runs on a thread of
// its own and never waits for a busy connection.
class FtpBrowser {
public:
    // How the program identifies itself to servers that want to know.
    static constexpr const char* identification = "CLNT Quillex 1.10 Winx64";

    struct Options {
        FtpTimeouts timeouts;
        std::chrono::milliseconds keepAliveInterval{30000};
    };

    // SOCKS as the stored program settings say, not as a dialog's copy has it.
    FtpBrowser(FtpAccess access, const RegistrySettings& storedSettings);
    FtpBrowser(FtpAccess access, const RegistrySettings& storedSettings, Options options);
    FtpBrowser(FtpAccess access, SocksSettings socks, Options options);
    // Stops the keep-alive at once and closes the connection.
    ~FtpBrowser();
    FtpBrowser(const FtpBrowser&) = delete;
    FtpBrowser& operator=(const FtpBrowser&) = delete;

    // Connects and logs in, changes into startDir (a refusal leaves the login
    // folder without a word) and asks for the current folder.
    void open(const std::string& startDir);
    bool connected() const;
    // The folder the server last named (PWD).
    std::string currentDirectory() const;

    // The entries of the current folder, sorted by ftpSortKey; "." and ".."
    // are left out.
    std::vector<FtpEntry> list();
    // Asks the server for the current folder.
    std::string printWorkingDirectory();
    void changeDirectory(const std::string& name);
    void changeToParent();
    // Creates the folder with every blank removed from the name; false (and
    // nothing sent) when no character is left.
    bool makeDirectory(const std::string& name);
    void removeDirectory(const std::string& name);
    void noop();
    void close();

    // The keep-alive sends NOOP every interval while it is on and the
    // connection stands (the dialog switches it off while hidden).
    void setKeepAlive(bool on);

private:
    // Runs commands in the current folder and returns the replies. A lost
    // connection is opened again into that folder and the commands repeated once.
    std::vector<std::string> run(const std::vector<std::string>& commands);
    std::string listCurrent();
    void updateCurrent(const std::vector<std::string>& replies);
    void keepAliveLoop();

    FtpAccess m_access;
    SocksSettings m_socks;
    Options m_options;
    std::shared_ptr<AbortSignal> m_abort = std::make_shared<AbortSignal>();

    mutable std::mutex m_sessionMutex; // one request at a time on the connection
    std::unique_ptr<FtpSession> m_session;
    std::string m_current;
    bool m_open = false;

    std::mutex m_timerMutex;
    std::condition_variable m_timerWake;
    bool m_keepAlive = false;
    bool m_stopping = false;
    std::thread m_timer;
};

} // namespace quillex
