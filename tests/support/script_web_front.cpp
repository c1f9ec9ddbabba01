/*
 * Builds a local web space for the server scripts. Three folders each get the scripts extracted
 * from the built package by the package tool, with the main script in the root and quick folders
 * prepared with the password. PHP's server then serves the root, and stunnel adds https in front
 * of it. Two time-out settings in the quick copy are rewritten before the servers start.
 */
#include "support/script_web_front.h"

#include "support/process.h"

#include <sys/stat.h>

#include <stdexcept>
#include <utility>
#include <vector>

namespace quillex::test {

namespace {

// One entry of the built package, as the program takes it out: through the
// package tool, prepared with the password when one is given.
std::string extracted(const std::string& name, const std::string& password)
{
    const std::filesystem::path bin = std::filesystem::path(QUILLEX_BINARY_DIR) / "bin";
    std::vector<std::string> argv = {(bin / "quillexctl").string(), "pack", "extract",
                                     (bin / "quillexscripts.dat").string(), name};
    // With an empty password the entry comes out as stored in the package.
    if (!password.empty()) {
        argv.push_back("--password");
        argv.push_back(password);
    }
    const CommandResult result = runCommand(argv);
    if (result.exitCode != 0)
        throw std::runtime_error("quillexctl pack extract " + name + " failed: " + result.err);
    return result.out;
}

} // namespace

void ScriptWebFront::install(const std::filesystem::path& folder, const std::string& password)
{
    std::filesystem::create_directories(folder);
    // Only the main script gets the password; the other entries are extracted as stored.
    for (const char* name :
         {"class.mailer.inc.php", "class.smtp.php", "quillex.php", "LICENSE", "pop3.class.inc.php"})
        writeFile(folder / name, extracted(name, name == std::string("quillex.php") ? password : ""));
}

ScriptWebFront::ScriptWebFront(const std::string& scriptPassword)
{
    install(m_root.path(), scriptPassword);
    install(m_root / "quick", scriptPassword);
    const auto quick = m_root / "quick" / "quillex.php";
    std::string text = readFile(quick);
    for (const auto& [setting, value] : {std::pair<std::string, std::string>{"$mailServerTimeout = 25;", "2"},
                                         {"$requestTimeLimit = 900;", "5"}}) {
        const auto at = text.find(setting);
        if (at == std::string::npos)
            throw std::runtime_error("the main script has no " + setting + " line");
        // Keeps the text up to the equals sign and one space, then appends the new value. For
        // example, "$mailServerTimeout = 25;" becomes "$mailServerTimeout = 2;".
        text.replace(at, setting.size(), setting.substr(0, setting.find('=') + 2) + value + ";");
    }
    writeFile(quick, text);
    // The scripts as a user would upload them without preparing them.
    install(m_root / "unprepared", "");
    // PHP's default memory_limit, as most web hosts leave it.
    m_php = std::make_unique<PhpServer>(m_root.path(), true, std::vector<std::string>{"memory_limit=128M"});
    // The tunnel forwards to the PHP server's port, so it has to be built after m_php.
    m_tls = std::make_unique<TlsTunnel>(m_php->port());
}

ScriptWebFront::~ScriptWebFront() = default;

std::string ScriptWebFront::httpFolder() const
{
    return m_php->url("/");
}

std::string ScriptWebFront::httpsFolder() const
{
    return m_tls->url("/");
}

} // namespace quillex::test
