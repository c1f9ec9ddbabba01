// quillex: the desktop program. "/DEINSTALL" restores every mail program and
// ends; a second start hands over to the running instance; otherwise the
// program starts its servers and lives in the tray until it is told to quit
// ("Beenden", "quillexctl quit", SIGTERM or SIGINT).

#include "gateway/listen_addresses.h"
#include "mailclients/mail_program_choices.h"
#include "net/certificate_trust.h"
#include "platform/folders.h"
#include "platform/instance_channel.h"
#include "platform/instance_lock.h"
#include "platform/registry_hive.h"
#include "platform/runtime_folder.h"
#include "ui/app_actions.h"
#include "ui/app_controller.h"
#include "ui/message_box_presenter.h"
#include "ui/startup.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <csignal>
#include <filesystem>
#include <iostream>

using namespace quillex;

namespace {

int signalPipe[2] = {-1, -1};

void onStopSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}

// Beside the settings the servers take what quillex-gateway takes: listen
// addresses and the ports of the TLS and submission listeners. Every other
// argument is ignored.
ServerOptions serverOptions(const std::vector<std::string>& args)
{
    ServerOptions options;
    const auto port = [](const std::string& text, int& into) {
        try {
            const int value = std::stoi(text);
            if (value > 0 && value < 65536)
                into = value;
        } catch (const std::exception&) {
        }
    };
    for (std::size_t i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--listen") {
            for (auto& address : parseListenAddresses(args[++i]))
                options.listenAddresses.push_back(std::move(address));
        } else if (args[i] == "--pop3s-port") {
            port(args[++i], options.pop3TlsPort);
        } else if (args[i] == "--submission-port") {
            port(args[++i], options.smtpSubmissionPort);
        } else if (args[i] == "--smtps-port") {
            port(args[++i], options.smtpTlsPort);
        }
    }
    options.tlsFiles = TlsFiles::inFolder(
        std::filesystem::path(besideProgram(TlsFiles::keyFileName)).parent_path().string());
    return options;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv, argv + argc);
    std::signal(SIGPIPE, SIG_IGN);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillex"));
    QApplication::setApplicationVersion(QStringLiteral(QUILLEX_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("quillex"));
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(ui::applicationIcon());
    ui::MessageBoxPresenter presenter;

    if (ui::hasDeinstallSwitch(args)) {
        RegistryHive hive(RegistryHive::defaultPath());
        MailClientContext context{hive, presenter};
        try {
            deinstallAllFilters(context);
        } catch (const std::exception& e) {
            messageBox(presenter, e.what(), {}, MsgKind::Error, MsgButtons::Ok);
            return 1;
        }
        return 0;
    }

    std::string error;
    const std::string runtimeFolder = privateRuntimeFolder(error);
    std::unique_ptr<InstanceLock> lock;
    if (runtimeFolder.empty()) {
        std::cerr << "quillex: no private folder for the instance lock, running unguarded: " << error << "\n";
    } else {
        lock = std::make_unique<InstanceLock>(instanceLockFile(runtimeFolder));
        if (lock->state() == InstanceLock::State::Taken) {
            ui::announceSecondStart(presenter, instanceSocketFile(runtimeFolder));
            return 0;
        }
        if (lock->state() == InstanceLock::State::Failed)
            std::cerr << "quillex: running unguarded: " << lock->error() << "\n";
    }

    RegistryHive hive(RegistryHive::defaultPath());
    if (!hive.ok())
        std::cerr << "quillex: settings store unusable, running with defaults: " << hive.error() << "\n";
    ui::AppOptions options;
    options.servers = serverOptions(args);
    ui::AppController controller(hive, presenter, options);
    // Certificates of the web space: accepted ones kept in the settings store,
    // every one kept or refused named in the log. Let go before the controller
    // and its log go.
    CertificateTrust::process().configure(
        {std::make_shared<RegistryCertificatePins>(hive), {}, [&controller](const std::string& line) {
             controller.core().log().writeToLog(line);
         }});
    struct TrustRelease {
        ~TrustRelease() { CertificateTrust::process().configure({}); }
    } trustRelease;
    QObject::connect(&controller, &ui::AppController::quitFinished, &app, &QApplication::quit,
                     Qt::QueuedConnection);
    if (lock && lock->state() == InstanceLock::State::Acquired) {
        try {
            controller.listenForInstances(instanceSocketFile(runtimeFolder));
        } catch (const std::exception& e) {
            std::cerr << "quillex: a second start cannot reach this instance: " << e.what() << "\n";
        }
    }

    // SIGTERM and SIGINT take the road of "Beenden".
    std::unique_ptr<QSocketNotifier> signalNotifier;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) == 0) {
        signalNotifier = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
        QObject::connect(signalNotifier.get(), &QSocketNotifier::activated, &controller, [&] {
            char byte;
            [[maybe_unused]] const ssize_t n = ::read(signalPipe[0], &byte, 1);
            controller.quit();
        });
        std::signal(SIGTERM, onStopSignal);
        std::signal(SIGINT, onStopSignal);
    }

    controller.start();
    return app.exec();
}
