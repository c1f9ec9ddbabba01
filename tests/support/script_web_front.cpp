#include "support/script_web_front.h"

#include <sys/stat.h>

#include <stdexcept>

namespace quillex::test {

std::string ScriptWebFront::preparedScript(const std::string& source, const std::string& password)
{
    std::string escaped;
    for (char c : password) {
        if (c == '\\' || c == '"' || c == '$')
            escaped += '\\';
        escaped += c;
    }
    const auto at = source.find("\"abc\";");
    if (at == std::string::npos)
        throw std::runtime_error("the main script holds no \"abc\"; placeholder");
    return source.substr(0, at) + "\"" + escaped + "\";" + source.substr(at + 6);
}

void ScriptWebFront::install(const std::filesystem::path& folder, const std::string& password)
{
    const std::filesystem::path source = std::filesystem::path(QUILLEX_SOURCE_DIR) / "server";
    std::filesystem::create_directories(folder);
    for (const char* name : {"class.mailer.inc.php", "class.smtp.php", "pop3.class.inc.php", "LICENSE"})
        std::filesystem::copy_file(source / name, folder / name,
                                   std::filesystem::copy_options::overwrite_existing);
    writeFile(folder / "quillex.php", preparedScript(readFile(source / "quillex.php"), password));
}

ScriptWebFront::ScriptWebFront(const std::string& scriptPassword)
{
    install(m_root.path(), scriptPassword);
    install(m_root / "quick", scriptPassword);
    const auto quick = m_root / "quick" / "quillex.php";
    std::string text = readFile(quick);
    const std::string setting = "$mailServerTimeout = 25;";
    const auto at = text.find(setting);
    if (at == std::string::npos)
        throw std::runtime_error("the main script has no " + setting + " line");
    writeFile(quick, text.replace(at, setting.size(), "$mailServerTimeout = 2;"));
    // The scripts as a user would upload them without preparing them.
    install(m_root / "unprepared", "");
    std::filesystem::copy_file(std::filesystem::path(QUILLEX_SOURCE_DIR) / "server" / "quillex.php",
                               m_root / "unprepared" / "quillex.php",
                               std::filesystem::copy_options::overwrite_existing);
    m_php = std::make_unique<PhpServer>(m_root.path(), true);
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
