#pragma once

#include "gateway/tls_context.h"
#include "platform/registry_hive.h"
#include "settings/program_key.h"
#include "settings/reg_ini_file.h"
#include "support/recording_presenter.h"
#include "support/sandbox.h"
#include "ui/app_core.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <functional>

namespace quillex::test {

// Runs the Qt event loop until the predicate holds or the time is up.
inline bool processUntil(const std::function<bool()>& predicate, int timeoutMs = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!predicate()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The first visible top-level widget of the class and object name, or null.
template <class Widget> Widget* visibleTopLevel(const QString& objectName = {})
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* typed = qobject_cast<Widget*>(w);
        if (typed && typed->isVisible() && (objectName.isEmpty() || typed->objectName() == objectName))
            return typed;
    }
    return nullptr;
}

// A scratch home whose settings store (where the program looks for it) has servers listen on free ports of
// 127.0.0.1, and the options the program would get for them.
class ProgramSandbox {
public:
    ProgramSandbox() : hive(RegistryHive::defaultPath())
    {
        pop3Port = freePort();
        smtpPort = freePort();
        options.servers.listenAddresses = {"127.0.0.1"};
        options.servers.smtpSubmissionPort = freePort();
        options.servers.smtpTlsPort = freePort();
        options.servers.pop3TlsPort = freePort();
        options.servers.tlsFiles = TlsFiles::inFolder(QUILLEX_BINARY_DIR "/bin");
        common().wInt("POP3ServerPort", pop3Port);
        common().wInt("SMTPServerPort", smtpPort);
        common().wBool("FirstStart", false);
    }

    RegIniFile& at(const std::string& section)
    {
        probe.setRegKey(RegRoot::CurrentUser);
        probe.setArea(std::string(kProgramArea));
        probe.section = section;
        return probe;
    }
    RegIniFile& common() { return at("Common"); }

    std::string logText() { return readFile(home.path() / ".local" / "share" / "Quillex" / "quillex.log"); }

    IsolatedHome home;
    RegistryHive hive;
    RegIniFile probe{hive};
    RecordingPresenter presenter;
    ui::AppOptions options;
    int pop3Port = 0;
    int smtpPort = 0;
};

} // namespace quillex::test
