// quillex-gateway: the local POP3 and SMTP servers without any window. Loads
// the stored settings, opens the event log, starts SMTP then POP3, keeps the
// statistics, and stops both servers on SIGTERM or SIGINT.

#include "gateway/listen_addresses.h"
#include "gateway/server_lifecycle.h"
#include "net/certificate_trust.h"
#include "platform/console_presenter.h"
#include "platform/event_loop_dispatcher.h"
#include "platform/folders.h"
#include "platform/registry_hive.h"
#include "settings/log_class.h"
#include "settings/registry_settings.h"

#include <pthread.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <thread>

using namespace quillex;

namespace {

// Printed to standard output for --help or -h and exit 0; after an unknown argument it follows the
// error line on standard error and the exit code is 2.
constexpr const char* usage =
    "Usage: quillex-gateway [--listen ADDRESSES]... [--pop3s-port PORT]\n"
    "                       [--submission-port PORT] [--smtps-port PORT]\n"
    "\n"
    "Runs the local POP3 server (the port of the setting POP3ServerPort, STLS\n"
    "there, and implicit TLS on port 995) and the local SMTP server (the port of\n"
    "SMTPServerPort with STARTTLS, and beside it 587 with STARTTLS and 465 with\n"
    "implicit TLS, each left out when taken) with the stored settings, until\n"
    "SIGTERM or SIGINT. A connection ends after 10 minutes without a word (POP3)\n"
    "or 5 minutes (SMTP), or when its TLS handshake takes over 30 s; each server\n"
    "takes at most 500 connections at once.\n"
    "\n"
    "  --listen ADDRESSES      listen on these addresses (repeatable; a value may\n"
    "                          hold several, separated by commas). Default: the\n"
    "                          setting ListenAddresses, itself 127.0.0.1 and ::1, so\n"
    "                          no other machine can connect. Wherever the servers\n"
    "                          listen, logins are accepted from this machine only.\n"
    "  --pop3s-port PORT       port of the implicit-TLS POP3 listener (default 995)\n"
    "  --submission-port PORT  port of the second SMTP listener, STARTTLS (default 587)\n"
    "  --smtps-port PORT       port of the implicit-TLS SMTP listener (default 465)\n";

// Accepts only text that std::stoi reads to its end and that lies in 1..65535. "995" gives true;
// "99x" stops with end 2 of 3 and gives false; "0" and "70000" give false. std::stoi skips leading
// blanks, so " 995" passes. It throws on text without digits or on an int overflow, and both are
// mapped to false. On false, port may already hold the parsed number, but main then exits at once.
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

std::string joinAddresses(const std::vector<std::string>& addresses)
{
    std::string text;
    for (const auto& address : addresses)
        text += (text.empty() ? "" : ", ") + address;
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    ServerOptions options;
    // Maps each port flag to the field of options it fills, so one branch below parses all three.
    // The pointers stay valid because options lives for the whole of main.
    const std::map<std::string, int*> portOptions = {{"--pop3s-port", &options.pop3TlsPort},
                                                     {"--submission-port", &options.smtpSubmissionPort},
                                                     {"--smtps-port", &options.smtpTlsPort}};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A flag that takes a value is treated as one only when a value follows. "--listen" or
        // "--smtps-port" as the last argument therefore falls through to the unknown-argument
        // branch and exits with 2.
        if ((arg == "--listen" || portOptions.count(arg)) && i + 1 < argc) {
            const std::string value = argv[++i];
            if (arg == "--listen") {
                // A value may hold several addresses, and every one must be an IP address. An
                // address repeated within one value or across repeated --listen flags is kept
                // once, in the order first seen. Without --listen the list stays empty.
                for (const auto& address : parseListenAddresses(value)) {
                    if (!isListenAddress(address)) {
                        std::cerr << "quillex-gateway: \"" << address << "\" is not an IP address\n";
                        return 2;
                    }
                    if (std::find(options.listenAddresses.begin(), options.listenAddresses.end(), address) ==
                        options.listenAddresses.end())
                        options.listenAddresses.push_back(address);
                }
            } else if (!parsePort(value, *portOptions.at(arg))) {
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
    // Writing to a socket whose peer has gone then fails with EPIPE instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    LogClass log;
    // Lines the presenter writes go to standard error, and the callback also hands each line to
    // the event log.
    ConsolePresenter presenter(std::cerr, [&log](const std::string& line) { log.writeToLog(line); });

    RegistryHive hive(RegistryHive::defaultPath());
    // An unusable settings store does not stop the gateway: it warns and carries on with the hive
    // as it is.
    if (!hive.ok())
        std::cerr << "quillex-gateway: settings store unusable, running with defaults: " << hive.error()
                  << "\n";
    RegistrySettings settings(hive, &presenter);
    // The settings must be read before the log gets its data path and size limit, and before the
    // servers below are built from them.
    settings.readProgramSettings();
    log.setDataPath(settings.getDataPath());
    log.setMaxLogFileSize(settings.programSettings().maxLogFileSize);
    // Certificates of the web space: accepted ones kept in the settings store,
    // every one kept or refused named in the log.
    CertificateTrust::process().configure({std::make_shared<RegistryCertificatePins>(hive),
                                           {},
                                           [&log](const std::string& line) { log.writeToLog(line); }});

    // The TLS files are looked for in the folder that holds the key file's path beside the
    // program.
    options.tlsFiles = TlsFiles::inFolder(
        std::filesystem::path(besideProgram(TlsFiles::keyFileName)).parent_path().string());
    EventLoopDispatcher dispatcher;
    ServerLifecycle servers(settings, log, dispatcher, presenter, options);
    // SMTP starts before POP3. Either may fail to listen on its own, and that is checked only
    // after both have been tried.
    servers.startSmtpServer();
    servers.startPop3Server();
    servers.updateStatistics();

    const bool smtpUp = servers.smtp().active(), pop3Up = servers.pop3().active();
    // The gateway exits with 1 only when both servers failed. With one of them up it goes on and
    // reports the other as not running.
    if (!smtpUp && !pop3Up) {
        std::cerr << "quillex-gateway: neither the SMTP server (port " << servers.smtp().port()
                  << ") nor the POP3 server (ports " << servers.pop3().port() << " and "
                  << servers.pop3().tlsPort() << ") can listen; giving up.\n";
        servers.disconnect();
        return 1;
    }
    // The addresses shown are those of the POP3 server. The log file name is appended straight
    // after dataPath(), with no separator added.
    std::cout << "quillex-gateway: SMTP "
              << (smtpUp ? "on port " + std::to_string(servers.smtp().port()) : "not running") << ", POP3 "
              << (pop3Up ? "on ports " + std::to_string(servers.pop3().port()) + " and " +
                               std::to_string(servers.pop3().tlsPort())
                         : "not running")
              << "; on " << joinAddresses(servers.pop3().listenAddresses()) << "; log in " << log.dataPath()
              << "quillex.log" << std::endl;

    // The waiter only posts the stop, so dispatcher.stop() runs on the main thread inside run().
    // sigwait returns for whichever of SIGTERM or SIGINT comes first.
    std::thread signalWaiter([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        dispatcher.post([&] { dispatcher.stop(); });
    });
    // When an exception escapes run(), it is printed and run() is entered again, so the servers
    // keep serving. Only a normal return from run() ends the loop.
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

    // Disconnecting comes after the loop has stopped. That is why the work the closing connections
    // post needs the runPending below in order to run at all.
    servers.disconnect();
    // Counters the last connections handed over while they were cut.
    dispatcher.runPending();
    CertificateTrust::process().configure({}); // lets go of the hive and the log
    return 0;
}
