/*
 * Tests the connections dialog, the log viewer and SingleWindow. The connections dialog is driven
 * once by a line source the test controls, including one that throws, and once by a real SMTP
 * server reached through a raw loopback socket. The log-viewer tests share a fixture with an
 * isolated home, a hive and a log in its data folder. They check what is shown, that delete
 * empties the file, and that geometry and maximised state are stored and restored. The last test
 * checks that opening an open window raises it instead of making another.
 */
#include "gateway/server_lifecycle.h"
#include "platform/event_loop_dispatcher.h"
#include "settings/log_class.h"
#include "settings/registry_settings.h"
#include "settings/window_position.h"
#include "support/process.h"
#include "support/recording_presenter.h"
#include "support/sandbox.h"
#include "ui/bring_to_front.h"
#include "ui/connections_dialog.h"
#include "ui/log_viewer_dialog.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <stdexcept>

namespace quillex::ui {
namespace {

// Reads each top-level row as key and status from columns 0 and 1, in display order.
std::vector<std::pair<std::string, std::string>> shownRows(const ConnectionsDialog& dialog)
{
    std::vector<std::pair<std::string, std::string>> rows;
    for (int i = 0; i < dialog.list()->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = dialog.list()->topLevelItem(i);
        rows.emplace_back(item->text(0).toStdString(), item->text(1).toStdString());
    }
    return rows;
}

TEST(ConnectionsDialog, ShowsTheRowsAndFollowsTheConnectionsEverySecond)
{
    std::vector<std::string> lines;
    bool fail = false;
    // The source reads lines and fail by reference, so the test controls what the next refresh
    // sees; while fail is set it throws.
    ConnectionsDialog dialog([&](std::vector<std::string>& out) {
        if (fail)
            throw std::runtime_error("no lines this time");
        out = lines;
    });
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Bestehende Verbindungen mit Quillex");
    EXPECT_EQ(dialog.list()->headerItem()->text(0).toStdString(), "IP-Adresse");
    EXPECT_EQ(dialog.list()->headerItem()->text(1).toStdString(), "Status");
    EXPECT_EQ(dialog.closeButton()->text().toStdString(), "Schließen");
    // Refreshing starts with show, not with construction.
    EXPECT_FALSE(dialog.refreshing());

    dialog.show();
    EXPECT_TRUE(dialog.refreshing());
    EXPECT_TRUE(shownRows(dialog).empty());

    // The timer alone brings new connections in.
    lines = {"127.0.0.1pop3\tVerbunden mit POP3-Server - empfängt E-Mail",
             "127.0.0.1smtp\tVerbunden mit SMTP-Server - Connected",
             "::1pop3\tVerbunden mit POP3-Server - x"};
    // There is no refresh() call here, so the timer alone must pick up the three lines within 5
    // seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.list()->topLevelItemCount() == 3; }, 5000));

    // The selected row stays selected while another one goes and a status changes.
    dialog.list()->setCurrentItem(dialog.list()->topLevelItem(2));
    lines = {"::1pop3\tVerbunden mit POP3-Server - x",
             "127.0.0.1smtp\tVerbunden mit SMTP-Server - Sends a message to queue"};
    dialog.refresh();
    EXPECT_EQ(shownRows(dialog),
              (std::vector<std::pair<std::string, std::string>>{
                  {"127.0.0.1smtp", "Verbunden mit SMTP-Server - Sends a message to queue"},
                  {"::1pop3", "Verbunden mit POP3-Server - x"}}));
    // The selection follows the key: ::1pop3 was row 2 and is now row 1.
    EXPECT_EQ(dialog.list()->currentItem()->text(0).toStdString(), "::1pop3");

    // A failing tick keeps the rows and the timer.
    fail = true;
    dialog.refresh();
    // The throwing refresh leaves both rows in place and the timer running.
    EXPECT_EQ(shownRows(dialog).size(), 2u);
    EXPECT_TRUE(dialog.refreshing());
    fail = false;

    lines.clear();
    // An empty source clears the list on a later tick.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.list()->topLevelItemCount() == 0; }, 5000));

    // Escape closes it, and the timer stops with it.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(dialog.refreshing());
}

// A connection to the real SMTP server shows up with the key and status the
// server gives it, and leaves when it ends.
TEST(ConnectionsDialog, ListsARealServerConnection)
{
    test::IsolatedHome home;
    RegistryHive hive(home.path() / "registry.db");
    test::RecordingPresenter presenter;
    RegistrySettings settings(hive, &presenter);
    settings.readProgramSettings();
    ProgramSettings program = settings.programSettings();
    // Free ports keep these servers from clashing with other listeners on the machine.
    program.smtpServerPort = test::freePort();
    program.pop3ServerPort = test::freePort();
    settings.setProgramSettings(program);
    LogClass log;
    log.setDataPath((home.path() / "data").string());
    EventLoopDispatcher dispatcher;
    // The SMTP server offers STARTTLS, so it needs a key and certificate of its own.
    const auto tlsDir = home.path() / "tls";
    // A cmake script makes the key and certificate into the tls folder using openssl. A non-zero
    // exit stops the test.
    ASSERT_EQ(test::runCommand({"cmake", "-DOPENSSL=openssl", "-DDIR=" + tlsDir.string(), "-P",
                                QUILLEX_SOURCE_DIR "/cmake/make_tls_files.cmake"})
                  .exitCode,
              0);
    // The extra submission and TLS ports are free ports too, and all servers listen only on
    // loopback.
    ServerOptions options;
    options.listenAddresses = {"127.0.0.1"};
    options.smtpSubmissionPort = test::freePort();
    options.smtpTlsPort = test::freePort();
    options.pop3TlsPort = test::freePort();
    options.tlsFiles = TlsFiles::inFolder(tlsDir.string());
    ServerLifecycle servers(settings, log, dispatcher, presenter, options);
    servers.startSmtpServer();
    // On failure, the log and the first presented message are printed to explain why SMTP did not
    // start.
    ASSERT_TRUE(servers.smtp().active())
        << log.loadLog() << (presenter.shown().empty() ? "" : presenter.shown()[0].text);

    // This constructor takes its lines from the running servers rather than from a callback.
    ConnectionsDialog dialog(servers);
    dialog.show();
    // A raw socket only connects and sends no command; the row is expected with the status
    // "Connected".
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(program.smtpServerPort));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.list()->topLevelItemCount() == 1; }, 10000));
    EXPECT_EQ(shownRows(dialog)[0], (std::pair<std::string, std::string>{
                                        "127.0.0.1smtp", "Verbunden mit SMTP-Server - Connected"}));
    ::close(fd);
    // Closing the socket must remove the row within 10 seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.list()->topLevelItemCount() == 0; }, 10000));
    dialog.close();
    servers.disconnect();
}

class LogViewerTest : public ::testing::Test {
protected:
    // The data path is set in the body, after hive and log are built. The log file then lies at
    // logFile().
    LogViewerTest() : hive(home.path() / "registry.db") { log.setDataPath((home.path() / "data").string()); }

    std::filesystem::path logFile() const { return home.path() / "data" / "quillex.log"; }

    test::IsolatedHome home;
    RegistryHive hive;
    LogClass log;
};

TEST_F(LogViewerTest, ShowsTheWholeLogWithTheNewestEntryInViewAndDeletesWithoutAsking)
{
    // 200 entries are enough to count lines and to need scrolling.
    for (int i = 1; i <= 200; ++i)
        log.writeToLog("Eintrag " + std::to_string(i) + " über POP3");
    LogViewerDialog viewer(log, hive);
    EXPECT_EQ(viewer.windowTitle().toStdString(), "Logdatei einsehen");
    viewer.show();

    const QString text = viewer.text()->toPlainText();
    // One newline per entry. The file ends lines with CRLF, as checked below, but the viewer shows
    // no carriage returns.
    EXPECT_EQ(text.count(QLatin1Char('\n')), 200);
    // The shown text begins with the same first ten characters as the file.
    EXPECT_TRUE(text.startsWith(QString::fromStdString(log.loadLog().substr(0, 10))));
    EXPECT_TRUE(text.endsWith(QStringLiteral("Eintrag 200 über POP3\n")));
    EXPECT_FALSE(text.contains(QLatin1Char('\r')));
    EXPECT_TRUE(viewer.text()->isReadOnly());
    const QTextCursor caret = viewer.text()->textCursor();
    // characterCount includes the document's final paragraph separator, hence the -1 for a caret
    // at the very end.
    EXPECT_EQ(caret.position(), viewer.text()->document()->characterCount() - 1);
    EXPECT_FALSE(caret.hasSelection());
    QScrollBar* bar = viewer.text()->verticalScrollBar();
    // A maximum above zero proves the text is taller than the view; the value at the maximum means
    // the newest entry is in view.
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());

    // Entries written later do not appear.
    log.writeToLog("danach");
    // The viewer reads the log once on opening and does not follow later writes.
    EXPECT_FALSE(viewer.text()->toPlainText().contains(QStringLiteral("danach")));

    QTest::mouseClick(viewer.deleteButton(), Qt::LeftButton);
    EXPECT_TRUE(viewer.text()->toPlainText().isEmpty());
    // Deleting may either remove the file or truncate it.
    EXPECT_TRUE(!std::filesystem::exists(logFile()) || std::filesystem::file_size(logFile()) == 0);
    EXPECT_TRUE(viewer.isVisible()) << "deleting does not close the viewer";

    log.writeToLog("neu");
    const std::string fresh = log.loadLog();
    // After deleting, a new entry starts a fresh file that ends in " - text\r\n".
    EXPECT_TRUE(fresh.ends_with(" - neu\r\n")) << fresh;
    EXPECT_EQ(fresh.find("Eintrag"), std::string::npos) << fresh;
}

TEST_F(LogViewerTest, RemembersPositionSizeAndMaximised)
{
    {
        LogViewerDialog viewer(log, hive);
        viewer.show();
        // The geometry is set after show, and closing stores it.
        viewer.setGeometry(100, 120, 600, 420);
        viewer.close();
    }
    auto stored = readWindowPosition(hive, LogViewerDialog::positionKey);
    ASSERT_TRUE(stored);
    // Stored as x, y, width, height and state.
    EXPECT_EQ(*stored, (WindowPosition{100, 120, 600, 420, WindowPosition::kNormal}));
    {
        LogViewerDialog viewer(log, hive);
        viewer.show();
        EXPECT_EQ(viewer.geometry(), QRect(100, 120, 600, 420));
        // Maximising keeps the normal rectangle, so the stored record below pairs kMaximized with
        // 100, 120, 600, 420.
        viewer.showMaximized();
        ASSERT_TRUE(QTest::qWaitFor([&] { return viewer.isMaximized(); }));
        QTest::keyClick(&viewer, Qt::Key_Escape);
        EXPECT_FALSE(viewer.isVisible());
    }
    stored = readWindowPosition(hive, LogViewerDialog::positionKey);
    ASSERT_TRUE(stored);
    // Maximised, with the size it returns to.
    EXPECT_EQ(*stored, (WindowPosition{100, 120, 600, 420, WindowPosition::kMaximized}));
    {
        LogViewerDialog viewer(log, hive);
        viewer.show();
        EXPECT_TRUE(viewer.isMaximized());
        // Reopened maximised, and un-maximising returns to the stored rectangle.
        EXPECT_EQ(viewer.normalGeometry(), QRect(100, 120, 600, 420));
    }
}

TEST(SingleWindow, AnOpenWindowComesToTheFrontInsteadOfASecondOne)
{
    // The slot holds at most one open dialog.
    SingleWindow<QDialog> slot;
    int made = 0;
    auto make = [&] {
        ++made;
        return new QDialog;
    };
    // make is called only when no dialog is current; the result is shown.
    QDialog* first = slot.open(make);
    EXPECT_TRUE(first->isVisible());
    first->showMinimized();
    QDialog* again = slot.open(make);
    EXPECT_EQ(again, first);
    EXPECT_EQ(made, 1);
    // Opening again restores the minimised window instead of building a second one.
    EXPECT_FALSE(again->isMinimized());

    first->close(); // deleted on close
    // current() becomes null only once the deferred deletion has run, so the test waits for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return slot.current() == nullptr; }));
    QDialog* fresh = slot.open(make);
    EXPECT_EQ(made, 2);
    EXPECT_TRUE(fresh->isVisible());
    // Closed so that this dialog is deleted as well.
    fresh->close();
}

} // namespace
} // namespace quillex::ui
