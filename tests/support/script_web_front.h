#pragma once

#include "support/php_server.h"
#include "support/sandbox.h"
#include "support/tls_tunnel.h"

#include <filesystem>
#include <memory>
#include <string>

namespace quillex::test {

// The server scripts on a web space: taken out of the built package and
// prepared with the password by the package tool, as the program uploads them;
// PHP's built-in server with several workers, mail() written to a capture
// file, and stunnel for https in front of it.
class ScriptWebFront {
public:
    explicit ScriptWebFront(const std::string& scriptPassword);
    ~ScriptWebFront();

    // Folder URLs, as the settings hold them ("http://127.0.0.1:P/").
    std::string httpFolder() const;
    std::string httpsFolder() const;
    std::string scriptUrl() const { return httpFolder() + "quillex.php"; }
    std::string httpsScriptUrl() const { return httpsFolder() + "quillex.php"; }
    // A second copy in the folder "quick/" whose mail server time-out is two
    // seconds and whose requests may take five seconds in all.
    std::string quickTimeoutFolder() const { return httpFolder() + "quick/"; }
    // The folder that holds the prepared scripts.
    const std::filesystem::path& root() const { return m_root.path(); }

    // The scripts uploaded without a password: the placeholder is still in place.
    std::string unpreparedFolder() const { return httpFolder() + "unprepared/"; }

    std::string mailCapture() const { return m_php->mailCapture(); }
    std::string phpLog() const { return m_php->log(); }

    // Puts the scripts of the built package into folder, the main script
    // prepared with password (left unprepared when it is empty).
    static void install(const std::filesystem::path& folder, const std::string& password);

private:
    TempDir m_root;
    std::unique_ptr<PhpServer> m_php;
    std::unique_ptr<TlsTunnel> m_tls;
};

} // namespace quillex::test
