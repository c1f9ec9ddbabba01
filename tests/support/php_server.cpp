/*
 * Starts PHP's built-in web server on a free loopback port for a test and keeps it until the
 * object is destroyed. The constructor builds the php command line: fixed ini settings, an
 * optional mail capture script set as sendmail_path, the caller's settings, then the address and
 * web root. When possible, the command is wrapped in unshare so the server runs in a PID namespace
 * of its own. It then waits for the port to open. Files live in a temporary folder, which url,
 * mailCapture and log read from.
 */
#include "support/php_server.h"

#include <sys/stat.h>

#include <stdexcept>

namespace quillex::test {

PhpServer::PhpServer(std::filesystem::path webRoot, bool captureMail,
                     const std::vector<std::string>& iniSettings)
    : m_webRoot(std::move(webRoot))
{
    std::vector<std::string> argv = {"php",
                                     "-d",
                                     "upload_max_filesize=100M",
                                     "-d",
                                     "post_max_size=100M",
                                     "-d",
                                     "memory_limit=512M",
                                     "-d",
                                     "display_errors=stderr"};
    if (captureMail) {
        const auto script = m_dir / "capture.sh";
        // Each mail() call appends an ARGS line, the message from stdin and a blank line to
        // mail.txt, so calls accumulate.
        writeFile(script, "#!/bin/sh\n{ echo \"ARGS: $*\"; cat; echo; } >> '" +
                              (m_dir / "mail.txt").string() + "'\n");
        ::chmod(script.c_str(), 0755);
        argv.insert(argv.end(), {"-d", "sendmail_path=" + script.string()});
    }
    // Caller settings follow the defaults, each as its own -d pair.
    for (const auto& setting : iniSettings)
        argv.insert(argv.end(), {"-d", setting});
    m_port = freePort();
    argv.insert(argv.end(), {"-S", "127.0.0.1:" + std::to_string(m_port), "-t", m_webRoot.string()});
    // PHP's workers outlive a killed master. In a PID namespace of its own
    // whose first process dies with the test process, they cannot.
    static const bool ownPidNamespace =
        runCommand({"unshare", "--pid", "--fork", "--kill-child", "true"}).exitCode == 0;
    // The unshare probe runs once per process. When it succeeds, php starts as the first process
    // of a new PID namespace, and --kill-child ties it to unshare.
    if (ownPidNamespace)
        argv.insert(argv.begin(), {"unshare", "--pid", "--fork", "--kill-child"});
    ProcessOptions options;
    options.env["PHP_CLI_SERVER_WORKERS"] = "4";
    options.logFile = m_dir / "php.log";
    m_process = std::make_unique<ChildProcess>(argv, options);
    // Throws with the PHP log if the port does not open within waitFor's time limit.
    if (!waitFor([&] { return portOpen(m_port); }))
        throw std::runtime_error("php -S did not start on port " + std::to_string(m_port) + ": " + log());
}

PhpServer::~PhpServer() = default;

std::string PhpServer::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

std::string PhpServer::mailCapture() const
{
    return readFile(m_dir / "mail.txt");
}

std::string PhpServer::log() const
{
    return readFile(m_dir / "php.log");
}

} // namespace quillex::test
