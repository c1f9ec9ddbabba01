// quillex-gateway: the local POP3 and SMTP servers without any window. Loads
// the stored settings, opens the event log, starts SMTP then POP3, keeps the
// statistics, and stops both servers on SIGTERM or SIGINT.

#include "gateway/server_lifecycle.h"
#include "net/certificate_trust.h"
#include "platform/console_presenter.h"
#include "platform/event_loop_dispatcher.h"
#include "platform/folders.h"
#include "platform/registry_hive.h"
#include "settings/log_class.h"
#include "settings/registry_settings.h"

#include <pthread.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

using namespace quillex;

namespace {

constexpr const char* usage = "Usage: quillex-gateway [--listen ADDRESS] [--pop3s-port PORT]\n"
                              "\n"
                              "Runs the local POP3 server (the port of the setting POP3ServerPort, and\n"
                              "implicit TLS on port 995) and the local SMTP server (SMTPServerPort) with\n"
                              "the stored settings, until SIGTERM or SIGINT.\n"
                              "\n"
                              "  --listen ADDRESS   listen on this address only (default: every\n"
                              "                     interface; logins are accepted from this machine only)\n"
                              "  --pop3s-port PORT  port of the implicit-TLS POP3 listener (default 995)\n";

bool parsePort(const std::string& text, int& port)
{
    try {
        std::size_t end = 0;
        port = std::stoi(text, &end);
        return end == text.size() && port > 0 && port < 65536;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

int main(int argc, char** argv)
{
    ServerOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--listen" || arg == "--pop3s-port") && i + 1 < argc) {
            const std::string value = argv[++i];
            if (arg == "--listen")
                options.listenAddress = value;
            else if (!parsePort(value, options.pop3TlsPort)) {
                std::cerr << "quillex-gateway: \"" << value << "\" is not a port number\n";
                return 2;
            }
        } else if (arg == "--help" || arg == "-h") {
            std::cout << usage;
            return 0;
        } else {
            std::cerr << "quillex-gateway: unknown argument \"" << arg << "\"\n\n" << usage;
            return 2;
        }
    }

    // SIGTERM and SIGINT are taken by one thread with sigwait(); every other
    // thread, started below, inherits the blocked mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    LogClass log;
    ConsolePresenter presenter(std::cerr, [&log](const std::string& line) { log.writeToLog(line); });

    RegistryHive hive(RegistryHive::defaultPath());
    if (!hive.ok())
        std::cerr << "quillex-gateway: settings store unusable, running with defaults: " << hive.error()
                  << "\n";
    RegistrySettings settings(hive, &presenter);
    settings.readProgramSettings();
    log.setDataPath(settings.getDataPath());
    log.setMaxLogFileSize(settings.programSettings().maxLogFileSize);
    // Certificates of the web space: accepted ones kept in the settings store,
    // every one kept or refused named in the log.
    CertificateTrust::process().configure({std::make_shared<RegistryCertificatePins>(hive),
                                           {},
                                           [&log](const std::string& line) { log.writeToLog(line); }});

    options.tlsFiles = TlsFiles::inFolder(
        std::filesystem::path(besideProgram(TlsFiles::keyFileName)).parent_path().string());
    EventLoopDispatcher dispatcher;
    ServerLifecycle servers(settings, log, dispatcher, presenter, options);
    servers.startSmtpServer();
    servers.startPop3Server();
    servers.updateStatistics();

    const bool smtpUp = servers.smtp().active(), pop3Up = servers.pop3().active();
    if (!smtpUp && !pop3Up) {
        std::cerr << "quillex-gateway: neither the SMTP server (port " << servers.smtp().port()
                  << ") nor the POP3 server (ports " << servers.pop3().port() << " and "
                  << servers.pop3().tlsPort() << ") can listen; giving up.\n";
        servers.disconnect();
        return 1;
    }
    std::cout << "quillex-gateway: SMTP "
              << (smtpUp ? "on port " + std::to_string(servers.smtp().port()) : "not running") << ", POP3 "
              << (pop3Up ? "on ports " + std::to_string(servers.pop3().port()) + " and " +
                               std::to_string(servers.pop3().tlsPort())
                         : "not running")
              << "; log in " << log.dataPath() << "quillex.log" << std::endl;

    std::thread signalWaiter([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        dispatcher.post([&] { dispatcher.stop(); });
    });
    for (;;) {
        try {
            dispatcher.run();
            break;
        } catch (const std::exception& e) {
            // A failed statistics update must not end the servers.
            std::cerr << "quillex-gateway: " << e.what() << "\n";
        }
    }
    signalWaiter.join();

    servers.disconnect();
    // Counters the last connections handed over while they were cut.
    dispatcher.runPending();
    CertificateTrust::process().configure({}); // lets go of the hive and the log
    return 0;
}
