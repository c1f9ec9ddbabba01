#pragma once

#include "support/process.h"
#include "support/sandbox.h"

#include <memory>
#include <string>

namespace quillex::test {

// tinyproxy on 127.0.0.1 and a free port; with a user name it demands basic
// authentication (407 without credentials; this version answers wrong ones
// with 401). It adds a Via header to the requests it forwards and tunnels
// CONNECT to any port.
class HttpProxy {
public:
    explicit HttpProxy(const std::string& userName = {}, const std::string& password = {});
    ~HttpProxy();

    int port() const { return m_port; }
    // "http://[user:password@]127.0.0.1:port"
    std::string url(bool withCredentials = true) const;
    std::string log() const;
    // Requests the proxy took on: "GET http://...", "CONNECT host:port", ...
    int requestCount(const std::string& startingWith = {}) const;

private:
    TempDir m_dir;
    std::string m_userName;
    std::string m_password;
    int m_port = 0;
    std::unique_ptr<ChildProcess> m_process;
};

} // namespace quillex::test
