/*
 * Runs a pyftpdlib script as a child process on a free loopback port, serving a fresh root folder
 * inside a temporary directory with the user, permissions, quota and cut-off taken from Options.
 * The constructor picks the port once, and start() launches the script and waits until that port
 * accepts connections. restart() stops the process and runs start() again on the same port.
 * commands() reads the script's command log, and files() lists what landed below the root.
 */
#include "support/ftp_server.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

namespace quillex::test {

FtpServer::FtpServer(Options options) : m_options(std::move(options))
{
    m_root = m_dir / "root";
    std::filesystem::create_directories(m_root);
    // The port is chosen once here rather than in start(), so restart() brings the server back on
    // the port clients already know.
    m_port = freePort();
    start();
}

FtpServer::~FtpServer() = default;

void FtpServer::start()
{
    std::vector<std::string> argv = {"/usr/bin/python3",
                                     std::string(QUILLEX_TEST_DIR) + "/support/ftp_server.py",
                                     "--port",
                                     std::to_string(m_port),
                                     "--root",
                                     m_root.string(),
                                     "--user",
                                     m_options.user,
                                     "--password",
                                     m_options.password,
                                     "--perm",
                                     m_options.permissions,
                                     "--quota",
                                     std::to_string(m_options.quota),
                                     "--cut",
                                     std::to_string(m_options.cutAfter),
                                     "--log",
                                     (m_dir / "commands.log").string()};
    // The script gets the flag only when the option is set, so its default replace-on-rename
    // behaviour applies otherwise.
    if (m_options.renameKeepsExisting)
        argv.push_back("--no-replace");
    ProcessOptions options;
    options.logFile = m_dir / "ftpd.out";
    m_process = std::make_unique<ChildProcess>(argv, options);
    // If the port never opens, the script's captured output goes into the exception so the cause
    // is visible in the test failure.
    if (!waitFor([&] { return portOpen(m_port); }))
        throw std::runtime_error("pyftpdlib did not start on port " + std::to_string(m_port) + ": " +
                                 readFile(m_dir / "ftpd.out"));
}

void FtpServer::restart()
{
    // The old process is stopped and released before start(), which frees the port for the new
    // process to bind.
    m_process->stop();
    m_process.reset();
    start();
}

std::vector<std::string> FtpServer::commands() const
{
    std::vector<std::string> lines;
    std::istringstream in(readFile(m_dir / "commands.log"));
    // One entry per line of the command log, kept in the order the script wrote them.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> FtpServer::files(const std::string& folder) const
{
    std::vector<std::string> names;
    // std::filesystem::directory_iterator throws when the folder does not exist below root().
    for (const auto& entry : std::filesystem::directory_iterator(m_root / folder))
        names.push_back(entry.path().filename().string());
    // Directory iteration order is unspecified, so the names are sorted for stable comparisons.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace quillex::test
