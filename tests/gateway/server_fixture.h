#pragma once

// What the server tests share: the mailbox stand-in script served by PHP, and
// an owner for the server modules that records log lines, message boxes and
// the counters handed over.

#include "gateway/main_synchronizer.h"
#include "gateway/server_context.h"
#include "platform/event_loop_dispatcher.h"
#include "support/php_server.h"
#include "support/recording_presenter.h"
#include "support/sandbox.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace quillex::test {

// tests/gateway/php/servers/quillex.php in a fresh web space.
class MailScript {
public:
    MailScript()
    {
        std::filesystem::copy_file(std::filesystem::path(QUILLEX_TEST_DIR) /
                                       "gateway/php/servers/quillex.php",
                                   m_root / "quillex.php");
        for (const char* dir : {"rec", "ctl", "mbox"})
            std::filesystem::create_directories(m_root / dir);
        m_server = std::make_unique<PhpServer>(m_root.path());
    }

    // The folder URL, as the settings hold it.
    std::string folderUrl() const { return m_server->url("/"); }
    std::string scriptUrl() const { return m_server->url("/quillex.php"); }

    // Adds a message to the mailbox; returns its number.
    int addMessage(const std::string& bytes)
    {
        writeFile(m_root / "mbox" / (std::to_string(++m_messages) + ".eml"), bytes);
        return m_messages;
    }
    void setAnswer(const std::string& command, const std::string& answer)
    {
        writeFile(m_root / "ctl" / command, answer);
    }
    void setDelay(const std::string& command, double seconds)
    {
        writeFile(m_root / "ctl" / (command + ".delay"), std::to_string(seconds));
    }

    // The raw request bodies, in arrival order.
    std::vector<std::string> bodies() const
    {
        std::vector<std::string> out;
        for (int n = 1; std::filesystem::exists(m_root / "rec" / (std::to_string(n) + ".body")); ++n)
            out.push_back(readFile(m_root / "rec" / (std::to_string(n) + ".body")));
        return out;
    }
    std::vector<std::string> commands() const
    {
        std::vector<std::string> out;
        for (const auto& body : bodies())
            out.push_back(fields(body)["COMMAND"]);
        return out;
    }
    // The last request of that command, decoded.
    std::map<std::string, std::string> lastFields(const std::string& command) const
    {
        const auto all = bodies();
        for (auto it = all.rbegin(); it != all.rend(); ++it) {
            auto f = fields(*it);
            if (f["COMMAND"] == command)
                return f;
        }
        return {};
    }

    static std::map<std::string, std::string> fields(const std::string& body)
    {
        std::map<std::string, std::string> out;
        for (std::size_t start = 0; start <= body.size();) {
            std::size_t end = body.find('&', start);
            if (end == std::string::npos)
                end = body.size();
            const std::string pair = body.substr(start, end - start);
            const auto eq = pair.find('=');
            if (eq != std::string::npos)
                out[pair.substr(0, eq)] = urlDecode(pair.substr(eq + 1));
            start = end + 1;
        }
        return out;
    }

    std::string phpLog() const { return m_server->log(); }

private:
    static std::string urlDecode(const std::string& text)
    {
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '+')
                out += ' ';
            else if (text[i] == '%' && i + 2 < text.size()) {
                out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else
                out += text[i];
        }
        return out;
    }

    TempDir m_root;
    std::unique_ptr<PhpServer> m_server;
    int m_messages = 0;
};

// Counters as the owner's thread receives them.
class RecordingStatistics final : public StatisticsReceiver {
public:
    struct Call {
        std::string kind; // "pop3", "smtp", "update"
        TimePoint lastAccess;
        std::int64_t mailCount = 0;
        std::int64_t byteCount = 0;
    };
    void incPop3Statistic(TimePoint at, std::int64_t count, std::int64_t bytes) override
    {
        calls.push_back({"pop3", at, count, bytes});
    }
    void incSmtpStatistic(TimePoint at, std::int64_t count, std::int64_t bytes) override
    {
        calls.push_back({"smtp", at, count, bytes});
    }
    void updateStatistics() override { calls.push_back({"update", {}, 0, 0}); }

    std::vector<Call> calls;
};

// The SMTP module's submission ports (587 and 465 unless told) on free ports,
// so a test never meets what else listens on this machine.
template <typename SmtpModule> void useFreeSidePorts(SmtpModule& module)
{
    module.setSubmissionPort(freePort());
    module.setTlsPort(freePort());
}

// The owner of a server module in a test.
class ServerOwner {
public:
    MailScript script;
    EventLoopDispatcher dispatcher;
    RecordingStatistics statistics;
    RecordingPresenter presenter;

    ServerContext context(const std::string& listenAddress = "127.0.0.1")
    {
        return context(std::vector<std::string>{listenAddress});
    }
    ServerContext context(const std::vector<std::string>& listenAddresses)
    {
        ServerContext c;
        c.log = [this](const std::string& line) {
            std::lock_guard lock(m_mutex);
            m_log.push_back(line);
        };
        c.scriptConnection = [this] { return ScriptConnection{script.folderUrl(), "secret", {}}; };
        c.dispatcher = &dispatcher;
        c.statistics = &statistics;
        c.presenter = &presenter;
        c.tlsFiles = TlsFiles::inFolder(QUILLEX_TLS_DIR);
        c.listenAddresses = listenAddresses;
        return c;
    }

    std::vector<std::string> log() const
    {
        std::lock_guard lock(m_mutex);
        return m_log;
    }
    bool logged(const std::string& line) const
    {
        const auto lines = log();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    bool waitForLog(const std::string& line) const
    {
        return test::waitFor([&] { return logged(line); });
    }
    // Runs what the connection threads handed over until the predicate holds.
    bool waitFor(const std::function<bool()>& predicate)
    {
        return test::waitFor([&] {
            dispatcher.runPending();
            return predicate();
        });
    }
    // Runs what the connection threads handed over, until count calls arrived.
    bool waitForStatistics(std::size_t count)
    {
        return waitFor([&] {
            dispatcher.runPending();
            return statistics.calls.size() >= count;
        });
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_log;
};

} // namespace quillex::test
