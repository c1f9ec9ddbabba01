#pragma once

#include "net/certificate_trust.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quillex::test {

// Sets the process's certificate rule for one scope: pins in memory, the trust
// store given (empty: the system's), log lines recorded. The default comes back
// at the end.
class ScopedCertificateTrust {
public:
    explicit ScopedCertificateTrust(const std::string& trustStoreFile = {})
    {
        CertificateTrust::process().configure({pins, trustStoreFile, [this](const std::string& line) {
                                                   std::lock_guard lock(m_mutex);
                                                   m_log.push_back(line);
                                               }});
    }
    ~ScopedCertificateTrust() { CertificateTrust::process().configure({}); }
    ScopedCertificateTrust(const ScopedCertificateTrust&) = delete;
    ScopedCertificateTrust& operator=(const ScopedCertificateTrust&) = delete;

    std::vector<std::string> log() const
    {
        std::lock_guard lock(m_mutex);
        return m_log;
    }

    const std::shared_ptr<MemoryCertificatePins> pins = std::make_shared<MemoryCertificatePins>();

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_log;
};

} // namespace quillex::test
