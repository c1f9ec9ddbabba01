#pragma once

#include "gateway/main_synchronizer.h"
#include "gateway/pop3_server_module.h"
#include "gateway/smtp_server_module.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quillex {

class LogClass;
class RegistrySettings;

// Where and how the servers listen, beyond what the settings say.
struct ServerOptions {
    // Empty: the setting ListenAddresses (loopback by default). Logins are
    // accepted from this machine only, wherever the servers listen.
    std::vector<std::string> listenAddresses;
    int pop3TlsPort = 995;
    int smtpSubmissionPort = 587;
    int smtpTlsPort = 465;
    ServerLimits limits;
    TlsFiles tlsFiles; // the key and certificate beside the program
    CredentialsPrompt* prompt = nullptr;
};

// The owner of both servers without any window: starts SMTP, then POP3, with
// their log lines, takes the counters the connections hand over, keeps the
// statistics in the settings and saves them, and stops everything again. The
// desktop program's main window does the same and adds its labels through
// setOnStatisticsChanged(). Every method runs on the owner's thread, the one
// that runs the dispatcher's tasks.
class ServerLifecycle final : public StatisticsReceiver {
public:
    ServerLifecycle(RegistrySettings& settings, LogClass& log, Dispatcher& dispatcher,
                    MessagePresenter& presenter, const ServerOptions& options);
    ~ServerLifecycle() override;
    ServerLifecycle(const ServerLifecycle&) = delete;
    ServerLifecycle& operator=(const ServerLifecycle&) = delete;

    // The start procedures: log, enable, log the outcome; errors the modules
    // pass on become a message box.
    void startSmtpServer();
    void startPop3Server();
    // Stops both servers and every connection, with log lines.
    void disconnect();

    // From the connections, on the owner's thread.
    void incPop3Statistic(TimePoint lastAccess, std::int64_t mailCount, std::int64_t byteCount) override;
    void incSmtpStatistic(TimePoint lastAccess, std::int64_t mailCount, std::int64_t byteCount) override;
    // Saves the statistics and tells whoever shows them.
    void updateStatistics() override;
    void setOnStatisticsChanged(std::function<void()> onChanged)
    {
        m_onStatisticsChanged = std::move(onChanged);
    }

    // One line per open connection, POP3 first.
    void getCurrentOpenConnections(std::vector<std::string>& lines) const;

    Pop3ServerModule& pop3() { return *m_pop3; }
    SmtpServerModule& smtp() { return *m_smtp; }

private:
    void log(const std::string& line);
    // The addresses of the options, else those of the settings as they are now.
    std::vector<std::string> listenAddresses() const;

    RegistrySettings& m_settings;
    LogClass& m_log;
    MessagePresenter& m_presenter;
    std::vector<std::string> m_listenOverride;
    std::function<void()> m_onStatisticsChanged;
    std::unique_ptr<Pop3ServerModule> m_pop3;
    std::unique_ptr<SmtpServerModule> m_smtp;
};

} // namespace quillex
