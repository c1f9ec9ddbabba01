#pragma once

// The real quillex-gateway as a child process with a settings store of its
// own, for benchmarks that measure it from outside.

#include "platform/registry_hive.h"
#include "settings/reg_ini_file.h"
#include "support/process.h"
#include "support/sandbox.h"

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>

namespace quillex::bench {

class GatewayProcess {
public:
    // scriptFolder: the folder URL of the script, as the settings hold it.
    explicit GatewayProcess(const std::string& scriptFolder)
        : m_pop3(test::freePort()), m_pop3s(test::freePort()), m_smtp(test::freePort())
    {
        {
            RegistryHive hive(RegistryHive::defaultPath());
            RegIniFile reg(hive);
            reg.setRegKey(RegRoot::CurrentUser);
            reg.setArea("Software\\Orvane Software\\Quillex");
            reg.section = "Common";
            reg.wInt("POP3ServerPort", m_pop3);
            reg.wInt("SMTPServerPort", m_smtp);
            reg.wBool("SMTPServerUseSMTP", true);
            reg.wStr("ScriptURL", scriptFolder);
            reg.wBool("FirstStart", false);
        }
        test::ProcessOptions options;
        options.logFile = m_home.path() / "gateway.out";
        m_process = std::make_unique<test::ChildProcess>(
            std::vector<std::string>{QUILLEX_GATEWAY_EXE, "--listen", "127.0.0.1", "--pop3s-port",
                                     std::to_string(m_pop3s), "--submission-port",
                                     std::to_string(test::freePort()), "--smtps-port",
                                     std::to_string(test::freePort())},
            options);
        if (!test::waitFor([&] { return test::portOpen(m_pop3) && test::portOpen(m_smtp); }))
            throw std::runtime_error("quillex-gateway did not start: " + test::readFile(options.logFile));
    }

    int pop3Port() const { return m_pop3; }
    int smtpPort() const { return m_smtp; }

    // Starts a new peak-memory measurement.
    void resetPeak()
    {
        std::ofstream("/proc/" + std::to_string(m_process->pid()) + "/clear_refs") << "5";
        m_baseline = status("VmRSS:");
    }
    // How far the resident memory rose above its level at resetPeak(), in bytes.
    std::int64_t peakGrowth() const { return status("VmHWM:") - m_baseline; }

private:
    std::int64_t status(const std::string& field) const
    {
        std::ifstream in("/proc/" + std::to_string(m_process->pid()) + "/status");
        std::string name;
        std::int64_t kib = 0;
        while (in >> name) {
            if (name == field) {
                in >> kib;
                return kib * 1024;
            }
            in.ignore(1 << 20, '\n');
        }
        throw std::runtime_error("no " + field + " for the gateway");
    }

    test::IsolatedHome m_home; // the gateway's settings, log and data folder
    int m_pop3, m_pop3s, m_smtp;
    std::unique_ptr<test::ChildProcess> m_process;
    std::int64_t m_baseline = 0;
};

} // namespace quillex::bench
