/*
 * Tests AppCore without widgets: a FakeView records each call the core makes on the window and
 * tray, a RecordingPresenter records messages and returns queued answers, and a registry hive
 * lives inside an isolated home. The tests check the start order against settings loading and log
 * lines, a failed POP3 port, the statistics texts and when they are saved, the update reminder's
 * 30-day rule, the order of the quit and the confirmation on a close request. The core reads the
 * fixture's now through options.environment.now, so a test moves time by assigning now.
 */
#include "platform/event_loop_dispatcher.h"
#include "settings/program_key.h"
#include "settings/reg_ini_file.h"
#include "support/recording_presenter.h"
#include "support/sandbox.h"
#include "support/scoped_env.h"
#include "ui/app_core.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace quillex::ui {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

// Time values here are in days, so kNow - 31 is 31 days earlier.
constexpr double kNow = 45000.75; // 2023-03-15 18:00

// Records what the core asks of the window and the tray, with what the log
// and the core looked like at that moment.
class FakeView final : public MainView {
public:
    // Each call as text, in order, for example "position 100,120" or "status".
    std::vector<std::string> calls;
    // Run after each call is recorded, so a test can look at the core's state at that moment;
    // TearDown clears it.
    std::function<void(const std::string&)> onCall;
    // What windowPosition() returns; a test sets it to nullopt to leave the core no position to
    // save.
    std::optional<WindowPosition> position = WindowPosition{40, 50, 784, 319, WindowPosition::kNormal};
    // The last texts given to showStatus, kept for the status checks.
    StatusTexts status;

    void applyWindowPosition(const WindowPosition& p) override
    {
        record("position " + std::to_string(p.left) + "," + std::to_string(p.top));
    }
    std::optional<WindowPosition> windowPosition() const override { return position; }
    void setTitle(const std::string& title) override { record("title " + title); }
    void prepareTray() override { record("prepareTray"); }
    void showStatus(const StatusTexts& texts) override
    {
        status = texts;
        record("status");
    }
    void runWelcomeWizard() override { record("wizard"); }
    void showMainWindow() override { record("show"); }
    void startOnlineUpdate() override { record("update"); }
    void removeTrayIcon() override { record("trayOff"); }
    void closeCompanions() override { record("companions"); }

private:
    void record(const std::string& call)
    {
        calls.push_back(call);
        if (onCall)
            onCall(call);
    }
};

// A connection to a local port that stays open until the object goes.
class OpenConnection {
public:
    // Connects to port on loopback; a failed connect is only recorded in m_connected, and the
    // socket is closed in the destructor either way.
    explicit OpenConnection(int port) : m_fd(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~OpenConnection() { ::close(m_fd); }
    bool connected() const { return m_connected; }

private:
    int m_fd;
    bool m_connected = false;
};

class AppCoreTest : public ::testing::Test {
protected:
    // hive is built from home.path(), which works because home is declared before hive and is
    // therefore constructed first.
    AppCoreTest() : hive(home.path() / "registry.db")
    {
        // The German locale is used when installed, otherwise C; the test that checks texts such
        // as "1,0 KB" skips itself without it.
        locale.set("LC_ALL", test::haveLocale("de_DE.UTF-8") ? "de_DE.UTF-8" : "C");
        // Every server gets its own free port, five in all, so the servers started here do not
        // collide.
        pop3Port = test::freePort();
        smtpPort = test::freePort();
        options.servers.listenAddresses = {"127.0.0.1"};
        options.servers.smtpSubmissionPort = test::freePort();
        options.servers.smtpTlsPort = test::freePort();
        options.servers.pop3TlsPort = test::freePort();
        options.servers.tlsFiles = TlsFiles::inFolder(QUILLEX_BINARY_DIR "/bin");
        // The core's clock returns the fixture's now, read at each call.
        options.environment.now = [this] { return now; };
        common().wInt("POP3ServerPort", pop3Port);
        common().wInt("SMTPServerPort", smtpPort);
        // FirstStart is stored false so start() runs no wizard unless a test removes the value.
        common().wBool("FirstStart", false);
    }

    // The tests' view hooks capture locals of the test body.
    void TearDown() override
    {
        // Cleared before the core is destroyed, so no view call made during destruction can reach
        // locals of a finished test body.
        view.onCall = nullptr;
        core.reset();
    }

    // One shared RegIniFile is repointed at the current user, the program area and the given
    // section, so each call changes the section of the same object that earlier calls returned.
    RegIniFile& at(const std::string& section)
    {
        probe.setRegKey(RegRoot::CurrentUser);
        probe.setArea(std::string(kProgramArea));
        probe.section = section;
        return probe;
    }
    RegIniFile& common() { return at("Common"); }

    AppCore& makeCore()
    {
        core = std::make_unique<AppCore>(hive, presenter, dispatcher, view, options);
        return *core;
    }

    std::vector<std::string> logLines()
    {
        std::vector<std::string> lines;
        // Reads the log file from disk each time, so the result reflects only what has been
        // written so far.
        std::ifstream in(home.path() / ".local" / "share" / "Quillex" / "quillex.log");
        std::string line;
        while (std::getline(in, line)) {
            // Lines ending in CR have it dropped so that comparisons see the bare message.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            // "<date> <time> - <message>"
            const auto dash = line.find(" - ");
            // A line without " - " is kept whole.
            lines.push_back(dash == std::string::npos ? line : line.substr(dash + 3));
        }
        return lines;
    }

    // What a fresh program would load.
    ProgramSettings storedSettings()
    {
        // A separate RegistrySettings reads the hive afresh, so the test sees what was persisted
        // rather than the core's copy in memory.
        RegistrySettings settings(hive, nullptr, options.environment);
        settings.readProgramSettings();
        return settings.programSettings();
    }
    Statistics storedStatistics()
    {
        RegistrySettings settings(hive, nullptr, options.environment);
        return settings.statistics();
    }

    test::IsolatedHome home;
    test::ScopedEnv locale;
    RegistryHive hive;
    RegIniFile probe{hive};
    test::RecordingPresenter presenter;
    EventLoopDispatcher dispatcher;
    FakeView view;
    AppOptions options;
    double now = kNow;
    int pop3Port = 0;
    int smtpPort = 0;
    std::unique_ptr<AppCore> core;
};

TEST_F(AppCoreTest, StartsInTheOrderOfTheMainWindowAndStaysInTheTray)
{
    writeWindowPosition(hive, kMainWindowPositionKey, {100, 120, 784, 319, WindowPosition::kNormal});
    std::vector<std::string> logAtCall;
    // For each view call, notes whether the core's settings exist yet and how many log lines have
    // been written.
    view.onCall = [&](const std::string& call) {
        std::ostringstream state;
        state << call << ": settings " << (core->settings() ? "yes" : "no") << ", log lines "
              << logLines().size();
        logAtCall.push_back(state.str());
    };
    makeCore().start();

    // The position is applied before the settings are loaded, title and tray come after, and the
    // status is shown only once all four server start lines are in the log.
    EXPECT_THAT(logAtCall,
                ElementsAre("position 100,120: settings no, log lines 0",
                            "title Quillex: settings yes, log lines 0",
                            "prepareTray: settings yes, log lines 0", "status: settings yes, log lines 4"));
    EXPECT_THAT(logLines(),
                ElementsAre("Versuche SMTP-Server zu starten...", "SMTP-Server erfolgreich gestartet.",
                            "Versuche POP3-Server zu starten...", "POP3-Server erfolgreich gestartet."));
    EXPECT_TRUE(test::portOpen(smtpPort));
    EXPECT_TRUE(test::portOpen(pop3Port));
    EXPECT_EQ(view.status.pop3.ready, "Bereit");
    EXPECT_EQ(view.status.smtp.ready, "Bereit");
    EXPECT_TRUE(presenter.shown().empty());
}

TEST_F(AppCoreTest, FirstStartRunsTheWizardAfterTheServersThenShowsTheWindowOnce)
{
    // With the value missing, start() treats the run as a first start.
    common().deleteValue("FirstStart");
    makeCore().start();
    // The wizard runs after the status, so after the servers have started, and the window is shown
    // once after it.
    EXPECT_THAT(view.calls, ElementsAre("title Quillex", "prepareTray", "status", "wizard", "show"));
    EXPECT_FALSE(storedSettings().firstStart);

    core.reset();
    view.calls.clear();
    // The first run stored firstStart as false, so this start shows no window.
    makeCore().start();
    EXPECT_THAT(view.calls, ::testing::Not(::testing::Contains("show")));
}

TEST_F(AppCoreTest, ATakenPop3PortLeavesPop3NotReadyAndSmtpRunning)
{
    int port = 0;
    // Holds a listening socket on a port that is written into port, so the POP3 server cannot bind
    // there.
    const int taken = test::listenOnLoopback(port, "a program holding the POP3 port");
    common().wInt("POP3ServerPort", port);
    makeCore().start();
    ::close(taken);

    const auto lines = logLines();
    // Only the first three lines and the last are checked; further lines may come between them.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_THAT(std::vector<std::string>(lines.begin(), lines.begin() + 3),
                ElementsAre("Versuche SMTP-Server zu starten...", "SMTP-Server erfolgreich gestartet.",
                            "Versuche POP3-Server zu starten..."));
    EXPECT_EQ(lines.back(), "POP3-Server nicht erfolgreich gestartet.");
    EXPECT_EQ(view.status.pop3.ready, "NICHT BEREIT");
    EXPECT_EQ(view.status.smtp.ready, "Bereit");
    ASSERT_EQ(presenter.shown().size(), 1u); // the module's own message
    EXPECT_EQ(presenter.shown()[0].kind, MsgKind::Error);
}

TEST_F(AppCoreTest, StatisticsShowDashForNeverAndSizesAndAreSavedOnEveryRefresh)
{
    if (!test::haveLocale("de_DE.UTF-8"))
        GTEST_SKIP() << "needs the German locale";
    makeCore().start();
    // The four fields are the ready text, last access, mail count and byte count; "-" and zeros
    // mean nothing has happened yet.
    EXPECT_EQ(view.status.pop3, (ServerStatusTexts{"Bereit", "-", "0", "0 Byte"}));
    EXPECT_EQ(view.status.smtp, (ServerStatusTexts{"Bereit", "-", "0", "0 Byte"}));

    const DateTime access = encodeDateTime({2014, 4, 3, 9, 5, 7, 0});
    core->servers()->incPop3Statistic(toTimePoint(access), 2, 1000);
    // Two mails and 1000 bytes at the given access give count "2" and "1,0 KB", with the German
    // decimal comma.
    EXPECT_EQ(view.status.pop3, (ServerStatusTexts{"Bereit", "03.04.2014 09:05:07", "2", "1,0 KB"}));
    core->servers()->incSmtpStatistic(toTimePoint(access), 1, 1048577);
    // Counts add up per server: 2 + 3 = 5 mails and 1000 + 99 = 1099 bytes, shown as "1,1 KB".
    core->servers()->incPop3Statistic(toTimePoint(access), 3, 99);
    EXPECT_EQ(view.status.pop3.eMailCount, "5");
    EXPECT_EQ(view.status.pop3.bytesCount, "1,1 KB");
    EXPECT_EQ(view.status.smtp, (ServerStatusTexts{"Bereit", "03.04.2014 09:05:07", "1", "1,0 MB"}));

    // Saved at once, not at the end.
    const Statistics stored = storedStatistics();
    EXPECT_EQ(stored.pop3EMailCount, 5);
    EXPECT_EQ(stored.pop3ByteCount, 1099);
    EXPECT_EQ(stored.smtpByteCount, 1048577);
    // The access time is stored as a floating day value, hence a tolerance instead of equality.
    EXPECT_NEAR(stored.pop3LastAccess, access, 1e-5);
}

TEST_F(AppCoreTest, TheUpdateReminderAsksAfterMoreThanThirtyWholeDays)
{
    struct Case {
        double daysBack;
        bool asks;
    };
    // 31 and 400 days back ask; 30.99 and 30 do not; a LastUpdate in the future (-2) does not
    // either.
    for (const Case c :
         {Case{31, true}, Case{30.99, false}, Case{30, false}, Case{-2, false}, Case{400, true}}) {
        SCOPED_TRACE(c.daysBack);
        at("Online-Update").wFloat("LastUpdate", kNow - c.daysBack);
        test::RecordingPresenter fresh;
        // Each case builds its own core and presenter, so the reminder is evaluated from the
        // LastUpdate just written.
        AppCore probeCore(hive, fresh, dispatcher, view, options);
        probeCore.start();
        EXPECT_EQ(probeCore.updateReminderDue(), c.asks);
    }
}

TEST_F(AppCoreTest, NoToTheReminderStoresTodayYesStartsTheUpdate)
{
    at("Online-Update").wFloat("LastUpdate", kNow - 31);
    makeCore().start();
    presenter.answerNext(MsgResult::No);
    // Showing the window is when the reminder is checked and, while it is due, asked.
    core->windowShown();
    ASSERT_EQ(presenter.shown().size(), 1u);
    const auto asked = presenter.shown()[0];
    EXPECT_EQ(asked.caption, "Quillex");
    EXPECT_EQ(asked.kind, MsgKind::Confirmation);
    EXPECT_EQ(asked.buttons, MsgButtons::YesNo);
    EXPECT_EQ(asked.text, "Die letzte Ausführung des Online-Updates liegt mehr als 30 Tage zurück.\r\r"
                          "Möchten Sie jetzt nachschauen ob neue Updates verfügbar sind?");
    // Answering No stores now as the last update, so the reminder waits another 30 days.
    EXPECT_NEAR(storedSettings().lastUpdate, kNow, 1e-5);
    EXPECT_THAT(view.calls, ::testing::Not(::testing::Contains("update")));

    // Not again within 30 days.
    now = kNow + 30;
    core->windowShown();
    EXPECT_EQ(presenter.shown().size(), 1u);

    // 31.5 days after it the reminder is due again.
    now = kNow + 31.5;
    presenter.answerNext(MsgResult::Yes);
    core->windowShown();
    EXPECT_EQ(presenter.shown().size(), 2u);
    EXPECT_EQ(view.calls.back(), "update");
    EXPECT_NEAR(storedSettings().lastUpdate, kNow, 1e-5); // the update sets it, not the question
}

TEST_F(AppCoreTest, QuitSavesThePlaceStopsTheServersAndFreesSettingsAfterThem)
{
    makeCore().start();
    view.calls.clear();
    {
        // A mail program still connected: its counters come in while the
        // servers stop, and are still saved.
        OpenConnection client(smtpPort);
        ASSERT_TRUE(client.connected());
        // Waits until the core lists the connection, so the quit really has an open connection to
        // cut.
        ASSERT_TRUE(test::waitFor([&] {
            std::vector<std::string> lines;
            core->getCurrentOpenConnections(lines);
            return lines.size() == 1;
        }));
        view.position = WindowPosition{7, 8, 784, 319, WindowPosition::kNormal};
        bool closedBeforeFreeing = false;
        // Checks at the moment of "companions" that servers and settings still exist, which proves
        // the companions close before either is freed.
        view.onCall = [&](const std::string& call) {
            if (call == "companions")
                closedBeforeFreeing = core->servers() && core->settings();
        };
        core->quit();
        EXPECT_TRUE(closedBeforeFreeing);
        EXPECT_FALSE(core->servers());
        EXPECT_FALSE(core->settings());
    }
    // The counters of the cut connection arrive between the stop and the end.
    EXPECT_THAT(view.calls, ElementsAre("trayOff", "companions", "status"));
    EXPECT_FALSE(test::portOpen(smtpPort));
    EXPECT_FALSE(test::portOpen(pop3Port));
    EXPECT_EQ(readWindowPosition(hive, kMainWindowPositionKey),
              (WindowPosition{7, 8, 784, 319, WindowPosition::kNormal}));
    // A non-zero last access shows that the counters of the cut connection were saved.
    EXPECT_NE(storedStatistics().smtpLastAccess, 0);

    const auto lines = logLines();
    // The stop line is logged during the quit and the end line is the last line written.
    const auto stop = std::find(lines.begin(), lines.end(), "Beende alle Serververbindungen...");
    ASSERT_NE(stop, lines.end());
    EXPECT_EQ(lines.back(), "Serververbindungen beendet.");

    core->quit(); // once only
    // The second quit made no view calls, so the three from the first are all there are.
    EXPECT_EQ(view.calls.size(), 3u);
}

TEST_F(AppCoreTest, NoPositionIsKeptWhileTheWindowIsMinimisedOrMaximised)
{
    makeCore().start();
    view.position = std::nullopt;
    // With the view reporting no position, neither this save nor the quit writes one, and the hive
    // has none to read back.
    core->saveWindowPosition();
    core->quit();
    EXPECT_EQ(readWindowPosition(hive, kMainWindowPositionKey), std::nullopt);
}

TEST_F(AppCoreTest, ACloseRequestAsksWhileAMailProgramIsConnectedToSmtp)
{
    makeCore().start();
    // Without a connected client the close goes ahead without a question and stops both servers.
    EXPECT_TRUE(core->closeRequest());
    EXPECT_TRUE(presenter.shown().empty());
    EXPECT_FALSE(test::portOpen(pop3Port));
    EXPECT_FALSE(test::portOpen(smtpPort));

    core.reset();
    makeCore().start();
    OpenConnection client(smtpPort);
    // Waits until the SMTP server counts the client, which is the condition for asking.
    ASSERT_TRUE(test::waitFor([&] { return core->servers()->smtp().getOpenConnections() == 1; }));
    presenter.answerNext(MsgResult::No);
    EXPECT_FALSE(core->closeRequest());
    ASSERT_EQ(presenter.shown().size(), 1u);
    EXPECT_EQ(presenter.shown()[0].caption, "Bestätigung");
    EXPECT_THAT(presenter.shown()[0].text, HasSubstr("Möchten Sie jetzt wirklich Quillex beenden?"));
    EXPECT_FALSE(test::portOpen(pop3Port)); // stopped before the question
    // Answering No leaves SMTP running.
    EXPECT_TRUE(core->servers()->smtp().active());

    presenter.answerNext(MsgResult::Yes);
    EXPECT_TRUE(core->closeRequest());
    // Answering Yes stops SMTP as well.
    EXPECT_FALSE(core->servers()->smtp().active());
}

} // namespace
} // namespace quillex::ui
