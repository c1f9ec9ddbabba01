#pragma once

// What the desktop program owns without its windows, for tests of what the
// set-up dialogs change: settings in an isolated home, the event log, both
// local servers on free loopback ports, a fake autostart and the mail-program
// context. Only test executables that link the gateway layer include this.

#include "gateway/first_start_setup.h"
#include "gateway/server_lifecycle.h"
#include "gateway/settings_apply.h"
#include "mailclients/mail_client_context.h"
#include "platform/autostart_switch.h"
#include "platform/event_loop_dispatcher.h"
#include "platform/reg_file.h"
#include "platform/registry_hive.h"
#include "settings/log_class.h"
#include "settings/registry_settings.h"
#include "support/recording_presenter.h"
#include "support/sandbox.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillex::test {

// Remembers every switch; starts off.
class FakeAutostart final : public AutostartSwitch {
public:
    bool isAutoStart() const override { return on; }
    void setAutoStart(bool enable) override
    {
        calls.push_back(enable);
        on = enable;
    }

    bool on = false;
    std::vector<bool> calls;
};

class DesktopCore {
public:
    // The servers are created with the ports in the settings; start() starts them.
    DesktopCore()
    {
        settings.readProgramSettings();
        ProgramSettings program = settings.programSettings();
        program.pop3ServerPort = freePort();
        program.smtpServerPort = freePort();
        settings.setProgramSettings(program);
        log.setDataPath((home.path() / "data").string());
    }

    ~DesktopCore()
    {
        if (servers)
            servers->disconnect();
    }

    void setProgramSettings(const std::function<void(ProgramSettings&)>& change)
    {
        ProgramSettings program = settings.programSettings();
        change(program);
        settings.setProgramSettings(program);
    }

    // Creates both servers and starts them, SMTP first, as the program's start does.
    void start()
    {
        ServerOptions options;
        options.listenAddresses = {"127.0.0.1"};
        options.smtpSubmissionPort = freePort();
        options.smtpTlsPort = freePort();
        options.pop3TlsPort = freePort();
        options.tlsFiles = TlsFiles::inFolder(QUILLEX_TLS_DIR);
        servers = std::make_unique<ServerLifecycle>(settings, log, dispatcher, presenter, options);
        servers->startSmtpServer();
        servers->startPop3Server();
        apply = std::make_unique<SettingsApply>(settings, log, *servers, autostart, mailClients);
    }

    // Mail-program accounts from tests/mailclients/fixtures, into the settings store.
    void importMailFixture(const std::string& name)
    {
        const auto file = std::filesystem::path(QUILLEX_TEST_DIR) / "mailclients" / "fixtures" / name;
        std::vector<RegFileEntry> entries;
        std::string error;
        if (!parseRegFile(readFile(file), entries, error) ||
            importRegEntries(hive, entries, error) != RegStatus::Ok)
            throw std::runtime_error(file.string() + ": " + error);
    }

    // The tree below HKEY_CURRENT_USER\path as a registration file.
    std::string storedTree(const std::string& path)
    {
        std::string text, error;
        exportRegText(hive, RegRoot::CurrentUser, path, text, error);
        return text;
    }

    // The messages of the event log, without their time stamps.
    std::vector<std::string> logLines()
    {
        std::vector<std::string> lines;
        const std::string text = log.loadLog();
        for (std::size_t start = 0; start < text.size();) {
            std::size_t end = text.find("\r\n", start);
            if (end == std::string::npos)
                end = text.size();
            const std::string line = text.substr(start, end - start);
            const auto dash = line.find(" - ");
            lines.push_back(dash == std::string::npos ? line : line.substr(dash + 3));
            start = end + 2;
        }
        return lines;
    }
    // The log from here on.
    void markLog() { m_logMark = logLines().size(); }
    std::vector<std::string> logSinceMark()
    {
        auto lines = logLines();
        return {lines.begin() + static_cast<std::ptrdiff_t>(std::min(m_logMark, lines.size())), lines.end()};
    }

    // What another program would read from the store now.
    ProgramSettings stored()
    {
        RegistrySettings probe(hive);
        probe.readProgramSettings();
        return probe.programSettings();
    }

    std::vector<std::string> messageTexts() const
    {
        std::vector<std::string> texts;
        for (const auto& shown : presenter.shown())
            texts.push_back(shown.text);
        return texts;
    }

    IsolatedHome home;
    RegistryHive hive{RegistryHive::defaultPath()};
    RecordingPresenter presenter;
    RegistrySettings settings{hive, &presenter};
    LogClass log;
    EventLoopDispatcher dispatcher;
    FakeAutostart autostart;
    std::function<bool(MailProgramFamily)> isRunning = [](MailProgramFamily) { return false; };
    MailClientContext mailClients{hive, presenter,
                                  [this](MailProgramFamily family) { return isRunning(family); }};
    std::unique_ptr<ServerLifecycle> servers;
    std::unique_ptr<SettingsApply> apply;

private:
    std::size_t m_logMark = 0;
};

} // namespace quillex::test
