/*
 * Keeps one FTP session for the folder dialog, and a thread that sends NOOP while the keep-alive
 * is on. m_sessionMutex guards the session, m_current and m_open for each public operation.
 * m_timerMutex guards only the keep-alive and stop flags that the thread waits on. Every request
 * is sent as CWD to the remembered folder followed by its commands. After a lost connection, run
 * and listCurrent disconnect and repeat the request once in the same folder. The destructor sets
 * the stop flag and aborts a request in progress before it joins the thread.
 */
#include "deployment/ftp_browser.h"

#include "settings/registry_settings.h"
#include "util/string_utils.h"

namespace quillex {

FtpBrowser::FtpBrowser(FtpAccess access, const RegistrySettings& storedSettings)
    : FtpBrowser(std::move(access), storedSettings, Options{})
{}

FtpBrowser::FtpBrowser(FtpAccess access, const RegistrySettings& storedSettings, Options options)
    : FtpBrowser(std::move(access), storedSettings.programSettings().socksSettings, options)
{}

FtpBrowser::FtpBrowser(FtpAccess access, SocksSettings socks, Options options)
    : m_access(std::move(access)), m_socks(std::move(socks)), m_options(options)
{
    // The thread starts after every member it reads is set up. It then sleeps until
    // setKeepAlive(true) or the destructor wakes it.
    m_timer = std::thread([this] { keepAliveLoop(); });
}

FtpBrowser::~FtpBrowser()
{
    {
        std::lock_guard lock(m_timerMutex);
        // The flag is set under m_timerMutex, so the loop cannot miss the wake between its check
        // of m_stopping and its wait.
        m_stopping = true;
    }
    m_timerWake.notify_all();
    // A NOOP on its way ends at once instead of waiting for a slow server.
    m_abort->abort();
    m_timer.join();
}

void FtpBrowser::open(const std::string& startDir)
{
    std::lock_guard lock(m_sessionMutex);
    // m_open is cleared first. If the login or the PWD throws, the browser stays closed and run
    // refuses to send anything.
    m_open = false;
    m_session = std::make_unique<FtpSession>(m_access, m_socks, m_options.timeouts, m_abort);
    m_session->setGreeting(identification);
    std::vector<std::string> commands;
    // A start folder that is gone (or could not be a folder name at all)
    // leaves us in the login folder.
    if (!startDir.empty() && startDir.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos)
        commands.push_back("*CWD " + startDir);
    commands.push_back("PWD");
    const auto replies = m_session->command("", commands);
    const std::string folder = FtpSession::folderFromPwdReply(replies);
    if (folder.empty())
        throw FtpError(m_session->where() + " did not name its current folder: " + m_session->lastReply(),
                       m_session->lastReply());
    m_current = folder;
    m_open = true;
}

bool FtpBrowser::connected() const
{
    std::lock_guard lock(m_sessionMutex);
    return m_open && m_session && m_session->connected();
}

std::string FtpBrowser::currentDirectory() const
{
    std::lock_guard lock(m_sessionMutex);
    return m_current;
}

std::vector<std::string> FtpBrowser::run(const std::vector<std::string>& commands)
{
    if (!m_open || !m_session)
        throw FtpError("Not connected to an FTP server", {});
    // Every request first goes to the folder we know, so a connection opened
    // anew (by us or by libcurl) continues where the old one was.
    std::vector<std::string> all = {"CWD " + m_current};
    all.insert(all.end(), commands.begin(), commands.end());
    try {
        return m_session->command("", all);
    } catch (const FtpError& e) {
        // Only a lost connection leads to a retry, and not once the destructor has aborted. The
        // second attempt is not caught, so a second failure reaches the caller.
        if (!e.connectionLost() || m_abort->aborted())
            throw;
    }
    m_session->disconnect();
    return m_session->command("", all);
}

std::string FtpBrowser::listCurrent()
{
    if (!m_open || !m_session)
        throw FtpError("Not connected to an FTP server", {});
    try {
        return m_session->list(m_current);
    } catch (const FtpError& e) {
        if (!e.connectionLost() || m_abort->aborted())
            throw;
    }
    m_session->disconnect();
    return m_session->list(m_current);
}

void FtpBrowser::updateCurrent(const std::vector<std::string>& replies)
{
    // Used after every command list that ends in PWD. If the reply names no folder, m_current
    // keeps the old folder and the caller gets FtpError.
    const std::string folder = FtpSession::folderFromPwdReply(replies);
    if (folder.empty())
        throw FtpError(m_session->where() + " did not name its current folder: " + m_session->lastReply(),
                       m_session->lastReply());
    m_current = folder;
}

std::vector<FtpEntry> FtpBrowser::list()
{
    std::lock_guard lock(m_sessionMutex);
    auto entries = parseFtpListing(listCurrent());
    // The up button covers "..", and "." is where we are.
    std::erase_if(entries, [](const FtpEntry& e) { return e.name == "." || e.name == ".."; });
    sortFtpEntries(entries);
    return entries;
}

std::string FtpBrowser::printWorkingDirectory()
{
    std::lock_guard lock(m_sessionMutex);
    updateCurrent(run({"PWD"}));
    return m_current;
}

void FtpBrowser::changeDirectory(const std::string& name)
{
    std::lock_guard lock(m_sessionMutex);
    updateCurrent(run({"CWD " + name, "PWD"}));
}

void FtpBrowser::changeToParent()
{
    std::lock_guard lock(m_sessionMutex);
    updateCurrent(run({"CDUP", "PWD"}));
}

bool FtpBrowser::makeDirectory(const std::string& name)
{
    // makeDirectory trims the name before taking the lock, so a name of only blanks returns false
    // without a request.
    const std::string folder = trimAll(name);
    if (folder.empty())
        return false;
    std::lock_guard lock(m_sessionMutex);
    run({"MKD " + folder});
    return true;
}

void FtpBrowser::removeDirectory(const std::string& name)
{
    std::lock_guard lock(m_sessionMutex);
    run({"RMD " + name});
}

void FtpBrowser::noop()
{
    std::lock_guard lock(m_sessionMutex);
    run({"NOOP"});
}

void FtpBrowser::close()
{
    std::lock_guard lock(m_sessionMutex);
    if (m_session)
        m_session->disconnect();
    m_open = false;
}

void FtpBrowser::setKeepAlive(bool on)
{
    {
        std::lock_guard lock(m_timerMutex);
        m_keepAlive = on;
    }
    m_timerWake.notify_all();
}

void FtpBrowser::keepAliveLoop()
{
    std::unique_lock lock(m_timerMutex);
    while (!m_stopping) {
        if (!m_keepAlive) {
            m_timerWake.wait(lock, [this] { return m_stopping || m_keepAlive; });
            continue;
        }
        // wait_for returns true when stopping or switching the keep-alive off woke it, and the
        // loop checks again. False means the whole interval passed quietly, so a NOOP is due.
        if (m_timerWake.wait_for(lock, m_options.keepAliveInterval,
                                 [this] { return m_stopping || !m_keepAlive; }))
            continue;
        // m_timerMutex is released before the session is touched, so setKeepAlive and the
        // destructor never wait behind a slow NOOP.
        lock.unlock();
        {
            // A command in progress keeps the connection alive by itself.
            std::unique_lock session(m_sessionMutex, std::try_to_lock);
            if (session.owns_lock() && m_open && m_session && m_session->connected()) {
                try {
                    run({"NOOP"});
                } catch (const std::exception&) {
                    // The next operation of the dialog reports what is wrong.
                }
            }
        }
        // The lock is taken again before m_stopping is read, and the while condition needs that.
        lock.lock();
    }
}

} // namespace quillex
