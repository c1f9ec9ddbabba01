#pragma once

#include "support/process.h"
#include "support/sandbox.h"

#include <filesystem>
#include <memory>
#include <string>

namespace quillex::test {

// PHP's built-in web server on 127.0.0.1 and a free port, serving webRoot.
// Four workers, so that concurrent requests and a request made while another
// one hangs both get answers. mail() writes into mailCapture() when asked for.
// memoryLimit is PHP's memory_limit ("128M" is PHP's own default).
class PhpServer {
public:
    explicit PhpServer(std::filesystem::path webRoot, bool captureMail = false,
                       const std::string& memoryLimit = "512M");
    ~PhpServer();

    int port() const { return m_port; }
    std::string url(const std::string& path = "/") const;
    // What the mail() calls wrote: their arguments and standard input, appended.
    std::string mailCapture() const;
    std::string log() const;

private:
    std::filesystem::path m_webRoot;
    TempDir m_dir;
    int m_port = 0;
    std::unique_ptr<ChildProcess> m_process;
};

} // namespace quillex::test
