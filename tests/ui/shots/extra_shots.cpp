/*
 * Builds the shots of the connections list, the log viewer, two help pages, the about box and the
 * update messages. The log viewer and the about box read one shared SampleWorld, built on first
 * use, whose log holds three copies of a sample session. Each update message runs
 * evaluateVersionDocument or UpdateCheck::run and shows its outcome in a plain message box with
 * the update caption. The progress picture is a QProgressDialog built directly.
 */
#include "net/update_check.h"
#include "platform/registry_hive.h"
#include "settings/log_class.h"
#include "shots/shot.h"
#include "ui/about_dialog.h"
#include "ui/connections_dialog.h"
#include "ui/help_contexts.h"
#include "ui/help_window.h"
#include "ui/log_viewer_dialog.h"

#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace quillex::test {
namespace {

// The log and the settings the dialogs read, in the tool's scratch HOME.
struct SampleWorld {
    SampleWorld() : hive(RegistryHive::defaultPath())
    {
        // The data folder is derived from HOME, which the tool points into its scratch home before
        // any shot is made.
        log.setDataPath((std::filesystem::path(std::getenv("HOME")) / ".local/share/Quillex").string());
        const char* lines[] = {
            "Versuche SMTP-Server zu starten...",
            "SMTP-Server erfolgreich gestartet.",
            "Versuche POP3-Server zu starten...",
            "POP3-Server erfolgreich gestartet.",
            "127.0.0.1 hat die Verbindung über Port 110 zum POP3-Server aufgebaut.",
            "127.0.0.1 hat die Verbindung zum POP3-Server über Port 110 beendet.",
            "127.0.0.1 hat die Verbindung über Port 25 zum SMTP-Server aufgebaut.",
            "E-Mail mit Betreff \"Protokoll der Sitzung vom Dienstag\" versendet.",
            "127.0.0.1 hat die Verbindung zum SMTP-Server über Port 25 beendet.",
            "Nicht erlaubter Zugriff auf den POP3-Server durch: 192.168.1.23. Es darf nur mit localhost "
            "zugegriffen werden.",
            "127.0.0.1 hat die Verbindung über Port 995 zum POP3-Server aufgebaut.",
            "127.0.0.1 Fehler in STAT command Cannot connect to www.example.org:443: timed out",
            "127.0.0.1 hat die Verbindung zum POP3-Server über Port 995 beendet.",
        };
        // Three rounds of the thirteen lines write 39 entries, in the listed order each time.
        for (int round = 0; round < 3; ++round) {
            for (const char* line : lines)
                log.writeToLog(line);
        }
    }

    RegistryHive hive;
    LogClass log;
};

SampleWorld& world()
{
    // Built on the first call, so after main has set up the scratch home and the QApplication. The
    // log viewer and the about shot then share the same log and hive.
    static SampleWorld sample;
    return sample;
}

std::unique_ptr<QWidget> message(const UpdateOutcome& outcome)
{
    // Only an Error outcome gets the critical icon; every other kind is shown as information.
    const QMessageBox::Icon icon =
        outcome.msgKind == MsgKind::Error ? QMessageBox::Critical : QMessageBox::Information;
    auto box = std::make_unique<QMessageBox>(icon, QString::fromUtf8(kUpdateCaption.data()),
                                             QString::fromStdString(outcome.text), QMessageBox::Ok);
    // The button text is set explicitly, so the picture reads "OK" whatever translation Qt applies
    // to the standard button.
    box->button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
    return box;
}

std::unique_ptr<QWidget> help(int context)
{
    // Help pages are read from the help folder of the source tree, whose path is fixed at build
    // time by QUILLEX_SOURCE_DIR.
    auto window = std::make_unique<ui::HelpWindow>(QStringLiteral(QUILLEX_SOURCE_DIR "/help"));
    window->showContext(context);
    return window;
}

const std::string kDocument = "https://www.example.org/quillex/version.txt";

} // namespace

std::vector<Shot> extraShots()
{
    return {
        {"connections.png",
         [] {
             // The callback fills the dialog's rows: three fixed lines, each a key, a tab and a
             // status.
             auto dialog = std::make_unique<ui::ConnectionsDialog>([](std::vector<std::string>& lines) {
                 lines = {"127.0.0.1pop3\tVerbunden mit POP3-Server - empfängt E-Mail",
                          "::1pop3\tVerbunden mit POP3-Server - empfängt E-Mail",
                          "127.0.0.1smtp\tVerbunden mit SMTP-Server - Sends a message to queue"};
             });
             return dialog;
         }},
        {"log_viewer.png", [] { return std::make_unique<ui::LogViewerDialog>(world().log, world().hive); }},
        {"help_contents.png", [] { return help(kHelpContents); }},
        {"help_scripts.png", [] { return help(kHelpScriptUpload); }},
        {"about.png",
         [] {
             return std::make_unique<ui::AboutDialog>(
                 ui::aboutFacts(world().log.dataPath() + "quillex.log", world().hive.file().string()));
         }},
        {"update_available.png",
         [] {
             // A document naming version 1.11.0, checked against the built QUILLEX_VERSION, for
             // the update-available picture.
             return message(evaluateVersionDocument(
                 "version = 1.11.0\nurl = https://www.example.org/quillex/\n", kDocument, QUILLEX_VERSION));
         }},
        {"update_current.png",
         [] {
             // The document names the build's own version, for the up-to-date picture.
             return message(evaluateVersionDocument("version = " QUILLEX_VERSION
                                                    "\nurl = https://www.example.org/\n",
                                                    kDocument, QUILLEX_VERSION));
         }},
        {"update_package_manager.png", [] { return message(UpdateCheck(UpdateRequest{}).run()); }},
        {"update_failed.png",
         [] {
             // Loopback port 1 is used as the address, so run() yields its failure outcome for the
             // picture.
             return message(UpdateCheck(UpdateRequest{"http://127.0.0.1:1/version.txt", {}}).run());
         }},
        {"update_malformed.png",
         [] {
             // An HTML page instead of key = value lines, for the malformed-document picture.
             return message(
                 evaluateVersionDocument("<html><body>Umgezogen</body></html>", kDocument, QUILLEX_VERSION));
         }},
        {"update_progress.png",
         [] {
             // A range of 0 to 0 makes QProgressDialog a busy indicator without a percentage. A
             // minimum duration of 0 shows it at once instead of after Qt's delay.
             auto progress = std::make_unique<QProgressDialog>(
                 QStringLiteral("Suche nach Updates für Quillex..."), QStringLiteral("Abbrechen"), 0, 0);
             progress->setWindowTitle(QString::fromUtf8(kUpdateCaption.data()));
             progress->setMinimumDuration(0);
             progress->setMinimumWidth(340);
             return progress;
         }},
    };
}

} // namespace quillex::test
