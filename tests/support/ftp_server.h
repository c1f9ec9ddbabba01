#pragma once

#include "support/process.h"
#include "support/sandbox.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace quillex::test {

// pyftpdlib on 127.0.0.1 and a free port, serving root() to one user, passive
// and active transfers alike. It logs every command it receives.
class FtpServer {
public:
    struct Options {
        std::string user = "u";
        std::string password = "p";
        std::string permissions = "elradfmwMT"; // pyftpdlib's letters
        long quota = 0;                         // a store fails after this many bytes (0: no limit)
        long cutAfter = 0;                // the control connection drops after this many bytes of a store
        bool renameKeepsExisting = false; // RNTO onto an existing file is refused
    };

    FtpServer() : FtpServer(Options{}) {}
    explicit FtpServer(Options options);
    ~FtpServer();

    int port() const { return m_port; }
    const std::filesystem::path& root() const { return m_root; }
    // Commands in the order received, "PASS ..." included.
    std::vector<std::string> commands() const;
    // Names in a folder below root(), sorted.
    std::vector<std::string> files(const std::string& folder = {}) const;
    // Ends every connection and starts again on the same port.
    void restart();

private:
    void start();

    Options m_options;
    TempDir m_dir;
    std::filesystem::path m_root;
    int m_port = 0;
    std::unique_ptr<ChildProcess> m_process;
};

} // namespace quillex::test
