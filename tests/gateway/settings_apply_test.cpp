/*
 * Tests how applying changed settings through core.apply reaches the running servers, the stored
 * settings, autostart and the mail-program step. A table of port and proxy changes lists what each
 * must do: only a server whose port changed is stopped and started, clients of an untouched server
 * keep working, and vacated ports close. Further tests fix the order of saving, the mail-program
 * step and the server restarts. They also check that autostart is switched only when it changes,
 * that proxy and SOCKS values are stored, and that servers come back when the mail-program step
 * throws. ForeignListener holds a port so that POP3 can be made to fail on it.
 */
#include "gateway/wire_client.h"
#include "support/desktop_core.h"

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace quillex {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// Matches whole lines only, not substrings.
bool contains(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A TCP listener of another program on a free loopback port, closed at the end.
class ForeignListener {
public:
    // m_port is declared before m_fd, so its "= 0" runs first and whatever listenOnLoopback stores
    // into it is kept. Swapping the two members would reset the port to 0 after the bind.
    ForeignListener() : m_fd(test::listenOnLoopback(m_port, "foreign listener")) {}
    // The socket is closed only when the test ends, so a Taken port stays taken through apply.
    ~ForeignListener() { ::close(m_fd); }
    int port() const { return m_port; }

private:
    int m_port = 0;
    int m_fd;
};

// What OK does to a server's port.
enum class Port { Same, Free, Taken };

struct RestartCase {
    const char* name;
    bool pop3TakenAtStart; // another program held POP3's port when the servers started
    // Same keeps the port, Free picks an unused one, and Taken moves the server onto the foreign
    // listener's port.
    Port pop3;
    Port smtp;
    bool proxyAndScript; // also change the proxy and the script address
    // Expected after OK:
    bool pop3Restarted; // "Versuche POP3-Server zu starten..." logged by OK
    bool smtpRestarted;
    bool pop3Active;
    bool smtpActive;
};

// For example, Pop3PortChangedToATakenOne moves POP3 onto the foreign port, so POP3 is restarted
// but ends inactive while SMTP runs on untouched. FailedToListenPortUnchanged starts with POP3
// failed and leaves it down, because an unchanged port brings no new start.
const RestartCase kRestartCases[] = {
    {"OnlyProxyAndScriptChanged", false, Port::Same, Port::Same, true, false, false, true, true},
    {"Pop3PortChanged", false, Port::Free, Port::Same, false, true, false, true, true},
    {"SmtpPortChanged", false, Port::Same, Port::Free, false, false, true, true, true},
    {"BothPortsChanged", false, Port::Free, Port::Free, true, true, true, true, true},
    {"FailedToListenPortUnchanged", true, Port::Same, Port::Same, false, false, false, false, true},
    {"FailedToListenPortChanged", true, Port::Free, Port::Same, false, true, false, true, true},
    {"Pop3PortChangedToATakenOne", false, Port::Taken, Port::Same, false, true, false, false, true},
};

class SettingsApplyRestart : public ::testing::TestWithParam<RestartCase> {};

TEST_P(SettingsApplyRestart, OnlyAServerWhosePortChangedIsStoppedAndStarted)
{
    const RestartCase& c = GetParam();
    test::DesktopCore core;
    ForeignListener foreign;
    // Before start, POP3 is pointed at the foreign port so its first start fails.
    if (c.pop3TakenAtStart)
        core.setProgramSettings([&](ProgramSettings& s) { s.pop3ServerPort = foreign.port(); });
    core.start();
    ASSERT_EQ(core.servers->pop3().active(), !c.pop3TakenAtStart);
    ASSERT_TRUE(core.servers->smtp().active());
    // The ports are read back from the running modules, so the Same case reuses exactly these.
    const int pop3Before = core.servers->pop3().port(), smtpBefore = core.servers->smtp().port();
    const auto messagesBefore = core.presenter.shown().size();

    SettingsChoices choices = core.apply->current();
    auto newPort = [&](Port change, int before) {
        // Free calls freePort each time it is evaluated; Taken reuses the foreign port.
        return change == Port::Same ? before : change == Port::Free ? test::freePort() : foreign.port();
    };
    choices.pop3ServerPort = newPort(c.pop3, pop3Before);
    choices.smtpServerPort = newPort(c.smtp, smtpBefore);
    if (c.proxyAndScript) {
        choices.proxySettings = {ProxySetting::Manual, "proxy.example", 3128, "ida", "geheim"};
        choices.script.scriptURL = "https://web.example/mail/";
    }
    // A mail program connected to each running server before OK.
    std::unique_ptr<test::WireClient> pop3Client, smtpClient;
    // A client connects only to a server that is listening. With POP3 failed at start, there is
    // nothing to connect to.
    if (core.servers->pop3().active()) {
        pop3Client = std::make_unique<test::WireClient>(pop3Before);
        ASSERT_EQ(pop3Client->readLine().substr(0, 3), "+OK");
    }
    smtpClient = std::make_unique<test::WireClient>(smtpBefore);
    ASSERT_EQ(smtpClient->readLine().substr(0, 3), "220");

    // markLog limits the log checks to lines written during apply.
    core.markLog();
    core.apply->apply(choices);
    const auto log = core.logSinceMark();

    // A server left running keeps its connections; a restart cuts them.
    if (pop3Client) {
        // An empty answer to NOOP means the connection was cut, which must happen exactly when the
        // server was restarted.
        EXPECT_EQ(pop3Client->command("NOOP").empty(), c.pop3Restarted);
    }
    EXPECT_EQ(smtpClient->command("NOOP").empty(), c.smtpRestarted);

    EXPECT_EQ(contains(log, "Versuche POP3-Server zu starten..."), c.pop3Restarted);
    EXPECT_EQ(contains(log, "POP3-Server wird heruntergefahren..."), c.pop3Restarted);
    EXPECT_EQ(contains(log, "Versuche SMTP-Server zu starten..."), c.smtpRestarted);
    EXPECT_EQ(core.servers->pop3().active(), c.pop3Active);
    EXPECT_EQ(core.servers->smtp().active(), c.smtpActive);
    EXPECT_TRUE(core.servers->pop3().enabled());
    EXPECT_TRUE(core.servers->smtp().enabled());
    EXPECT_EQ(core.servers->pop3().port(), choices.pop3ServerPort);
    EXPECT_EQ(core.servers->smtp().port(), choices.smtpServerPort);
    if (c.pop3Active) {
        EXPECT_TRUE(test::portOpen(choices.pop3ServerPort));
    }
    // The old POP3 port is checked only when it was the server's own. When POP3 was taken at
    // start, the old port belongs to the foreign listener and is still open.
    if (c.pop3Restarted && c.pop3 == Port::Free && !c.pop3TakenAtStart) {
        EXPECT_FALSE(test::portOpen(pop3Before)) << "the old POP3 port is still open";
    }
    if (c.smtpRestarted) {
        EXPECT_FALSE(test::portOpen(smtpBefore)) << "the old SMTP port is still open";
    }
    EXPECT_TRUE(test::portOpen(choices.smtpServerPort));

    // Only a start that failed on a taken port shows the module's own message.
    const auto shown = core.presenter.shown();
    // The shown list keeps every message box, so the count from before apply is subtracted. Only
    // the Taken case adds one.
    EXPECT_EQ(shown.size() - messagesBefore, c.pop3 == Port::Taken ? 1u : 0u);
    if (c.pop3 == Port::Taken) {
        EXPECT_THAT(log, Contains("POP3-Server nicht erfolgreich gestartet."));
    }

    const ProgramSettings stored = core.stored();
    EXPECT_EQ(stored.pop3ServerPort, choices.pop3ServerPort);
    EXPECT_EQ(stored.smtpServerPort, choices.smtpServerPort);
    EXPECT_EQ(stored.proxySettings, choices.proxySettings);
    EXPECT_EQ(stored.scriptURL, choices.script.scriptURL);
    // Connections set up from now on see the new script address and proxy.
    EXPECT_EQ(core.settings.scriptConnection().proxySettings, choices.proxySettings);
    EXPECT_EQ(core.settings.scriptConnection().scriptURL, choices.script.scriptURL);
}

// Each instantiated test is named after the case's name field.
INSTANTIATE_TEST_SUITE_P(Cases, SettingsApplyRestart, ::testing::ValuesIn(kRestartCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Steps 4 to 10 in their order, seen from inside the mail-program step: the
// settings are saved by then, the re-ported POP3 server is still off, and it
// and the SMTP server start only afterwards, SMTP first.
TEST(SettingsApply, MailProgramsChangeAfterTheSaveAndBeforeTheServersStartAgain)
{
    test::DesktopCore core;
    core.start();
    core.importMailFixture("outlook_express.reg");
    SettingsChoices choices = core.apply->current();
    choices.pop3ServerPort = test::freePort();
    choices.smtpServerPort = test::freePort();
    // A distinct value is set so that both the stored settings and the log object can be checked
    // for it.
    choices.maxLogFileSize = 7;
    choices.mailPrograms.outlookExpress = MailProgramChoice::Install;

    bool sawStep8 = false;
    // isRunning is called during the mail-program step. The callback checks from there what has
    // happened so far, and returns false so the program counts as not running.
    core.isRunning = [&](MailProgramFamily) {
        sawStep8 = true;
        EXPECT_EQ(core.stored().pop3ServerPort, choices.pop3ServerPort);
        EXPECT_EQ(core.stored().maxLogFileSize, 7);
        // Both servers are off at this point, SMTP included, since its port also changed.
        EXPECT_FALSE(core.servers->pop3().enabled());
        EXPECT_FALSE(core.servers->smtp().enabled());
        // SMTP already holds its new port even though it is off.
        EXPECT_EQ(core.servers->smtp().port(), choices.smtpServerPort);
        return false;
    };
    core.markLog();
    core.apply->apply(choices);
    EXPECT_TRUE(sawStep8);
    EXPECT_EQ(core.log.maxLogFileSize(), 7);

    const auto log = core.logSinceMark();
    const auto smtpStart = std::find(log.begin(), log.end(), "Versuche SMTP-Server zu starten...");
    const auto pop3Start = std::find(log.begin(), log.end(), "Versuche POP3-Server zu starten...");
    ASSERT_NE(smtpStart, log.end());
    ASSERT_NE(pop3Start, log.end());
    // Comparing iterators into the same vector checks that SMTP's start line comes before POP3's.
    EXPECT_LT(smtpStart, pop3Start);
    EXPECT_EQ(core.messageTexts().back(),
              "Die Änderung(en) an den gewählten E-Mail-Programmen wurde vorgenommen.");
}

TEST(SettingsApply, AutostartIsSwitchedOnlyWhenItChanges)
{
    // registered is the autostart state before apply, checked is the choice, and calls lists the
    // expected calls to the autostart object.
    struct Case {
        bool registered;
        bool checked;
        std::vector<bool> calls;
    };
    // Of the four combinations, only the two where checked differs from registered make a call,
    // and that call carries the new state.
    for (const Case& c : {Case{false, false, {}}, Case{false, true, {true}}, Case{true, true, {}},
                          Case{true, false, {false}}}) {
        test::DesktopCore core;
        core.autostart.on = c.registered;
        core.start();
        SettingsChoices choices = core.apply->current();
        EXPECT_EQ(choices.autoStart, c.registered);
        choices.autoStart = c.checked;
        core.apply->apply(choices);
        EXPECT_EQ(core.autostart.calls, c.calls)
            << "registered " << c.registered << ", checked " << c.checked;
        EXPECT_EQ(core.autostart.on, c.checked);
    }
}

TEST(SettingsApply, StoresTheProxyAsChosenAndTheSocksValuesAsGiven)
{
    test::DesktopCore core;
    core.start();
    SettingsChoices choices = core.apply->current();
    // A manual proxy with an empty host is expected to be stored as no proxy, while its port 8080
    // is kept.
    choices.proxySettings = {ProxySetting::Manual, "", 8080, "ida", "pw"};
    choices.socksSettings = {"socks.example", 1081, "otto", "s3cret", 3, 1};
    choices.script.smtpServerUseSMTP = true;
    core.apply->apply(choices);

    const ProgramSettings stored = core.stored();
    EXPECT_EQ(stored.proxySettings.proxySetting, ProxySetting::NoProxy);
    EXPECT_EQ(stored.proxySettings.proxyPort, 8080);
    EXPECT_EQ(stored.socksSettings, choices.socksSettings);
    EXPECT_TRUE(stored.smtpServerUseSMTP);
    // The running SMTP server sends through the mail program's server from now on.
    EXPECT_TRUE(core.servers->smtp().smtpServerUseSmtp());
    // None of these changes may bring up a message box.
    EXPECT_THAT(core.presenter.shown(), IsEmpty());
}

// A mail-program store that fails must not leave a re-ported server off: the
// servers start again and the error is shown afterwards.
TEST(SettingsApply, AFailingMailProgramStoreStillGetsTheServersBack)
{
    test::DesktopCore core;
    core.start();
    core.importMailFixture("outlook_express.reg");
    // Makes the mail-program step throw.
    core.isRunning = [](MailProgramFamily) -> bool { throw std::runtime_error("process list unreadable"); };
    SettingsChoices choices = core.apply->current();
    choices.pop3ServerPort = test::freePort();
    choices.mailPrograms.outlookExpress = MailProgramChoice::Install;
    choices.mailPrograms.mozilla = MailProgramChoice::Install;
    core.apply->apply(choices);

    // POP3's port changed, so it was stopped before the throwing step; it must be running again on
    // the new port.
    EXPECT_TRUE(core.servers->pop3().active());
    EXPECT_TRUE(test::portOpen(choices.pop3ServerPort));
    const auto shown = core.presenter.shown();
    ASSERT_FALSE(shown.empty());
    // The exception's message is shown as an error box after the servers are back, and the success
    // text never appears.
    EXPECT_EQ(shown.back().text, "process list unreadable");
    EXPECT_EQ(shown.back().kind, MsgKind::Error);
    EXPECT_EQ(shown.back().caption, "Fehler");
    EXPECT_THAT(core.messageTexts(),
                Not(Contains("Die Änderung(en) an den gewählten E-Mail-Programmen wurde vorgenommen.")));
    // The settings saved before the mail-program step stay saved.
    EXPECT_EQ(core.stored().pop3ServerPort, choices.pop3ServerPort);
}

} // namespace
} // namespace quillex
