/*
 * Tests how startup handles the deinstall switch. The first test checks hasDeinstallSwitch against
 * argument lists. The second runs the built program with the switch in an isolated home while this
 * process holds the instance lock and serves the instance socket. It checks that the program exits
 * with 0, sends no request and restores the account's POP3 server, read back through the control
 * tool.
 */
#include "platform/instance_channel.h"
#include "platform/instance_lock.h"
#include "support/process.h"
#include "support/sandbox.h"
#include "ui/startup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

namespace quillex::ui {
namespace {

TEST(Startup, TheDeinstallSwitchIsExactAndMayStandAnywhereAfterTheProgram)
{
    struct Case {
        std::vector<std::string> argv;
        bool deinstall;
    };
    // The match is exact and case-sensitive: lowercase, a trailing space and a dash prefix are all
    // rejected, and argv[0] is never taken as the switch.
    const Case cases[] = {
        {{"quillex"}, false},
        {{"quillex", "/DEINSTALL"}, true},
        {{"quillex", "--listen", "127.0.0.1", "/DEINSTALL"}, true},
        {{"quillex", "/deinstall"}, false},
        {{"quillex", "/DEINSTALL "}, false},
        {{"quillex", "-DEINSTALL"}, false},
        {{"/DEINSTALL"}, false}, // the program's own name
    };
    // On failure the last argument is printed to tell the cases apart.
    for (const Case& c : cases)
        EXPECT_EQ(hasDeinstallSwitch(c.argv), c.deinstall) << c.argv.back();
}

// With another instance running, "/DEINSTALL" neither asks it anything nor
// shows the "läuft bereits" message (which nobody could confirm here): it
// gives the mail programs their servers back and ends.
TEST(Startup, DeinstallRestoresTheMailProgramsWithoutWindowOrInstanceCheck)
{
    test::IsolatedHome home;
    const auto ctl = [](std::vector<std::string> args) {
        args.insert(args.begin(), QUILLEXCTL_EXE);
        return test::runCommand(args);
    };
    const std::string account = "HKCU\\Software\\Microsoft\\Internet Account Manager\\Accounts\\00000001";
    // Importing the fixture and installing points the account's POP3 server at localhost. The
    // query confirms this before the program runs.
    ASSERT_EQ(ctl({"reg", "import", QUILLEX_TEST_DIR "/mailclients/fixtures/outlook_express.reg"}).exitCode,
              0);
    ASSERT_EQ(ctl({"clients", "install", "outlook-express"}).exitCode, 0);
    ASSERT_NE(ctl({"reg", "query", account, "/v", "POP3 Server"}).out.find("localhost"), std::string::npos);

    // Lock and socket are created in the isolated runtime folder, so the program under test finds
    // an instance already running.
    const std::string folder = std::getenv("XDG_RUNTIME_DIR");
    InstanceLock running(instanceLockFile(folder));
    ASSERT_EQ(running.state(), InstanceLock::State::Acquired);
    std::atomic<int> requests = 0;
    InstanceServer server(instanceSocketFile(folder), [&](InstanceRequest) { ++requests; });

    test::ProcessOptions options;
    // The offscreen platform lets the program start without a display. The run is limited to 60
    // seconds.
    options.env = {{"QT_QPA_PLATFORM", "offscreen"}};
    const auto r = test::runCommand({QUILLEX_EXE, "/DEINSTALL"}, {}, options, std::chrono::seconds(60));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The counter is atomic because the server's callback may run on another thread. It must stay
    // at zero.
    EXPECT_EQ(requests, 0);
    EXPECT_NE(ctl({"reg", "query", account, "/v", "POP3 Server"}).out.find("pop.shared.example"),
              std::string::npos);
}

} // namespace
} // namespace quillex::ui
