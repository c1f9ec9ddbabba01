// The desktop program on a real X server with a window manager, with and
// without a tray host, driven by clicks and keys as a user would.
#include "support/process.h"
#include "ui/app_controller.h"
#include "ui_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

namespace quillex::test {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

// An X server on a display number it picks itself, openbox, and optionally
// trayer as the tray host at the top right.
class RealDesktop {
public:
    explicit RealDesktop(const std::filesystem::path& dir, bool tray)
    {
        const auto displayFile = dir / "display";
        m_x = std::make_unique<ChildProcess>(std::vector<std::string>{
            "sh", "-c",
            "exec Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>'" + displayFile.string() + "'"});
        if (!waitFor([&] { return readFile(displayFile).find('\n') != std::string::npos; }, 20s))
            throw std::runtime_error("Xvfb did not start");
        const std::string number = readFile(displayFile);
        m_display = ":" + number.substr(0, number.find('\n'));
        m_wm = std::make_unique<ChildProcess>(std::vector<std::string>{"openbox"}, options());
        if (tray)
            m_tray = std::make_unique<ChildProcess>(
                std::vector<std::string>{"trayer", "--edge", "top", "--align", "right", "--widthtype",
                                         "request", "--height", "24"},
                options());
        // The window manager owns the screen once it has set its supporting window.
        waitFor(
            [&] {
                return run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).out.find("window id") !=
                       std::string::npos;
            },
            20s);
        if (tray)
            waitFor(
                [&] {
                    return !run({"xdotool", "search", "--onlyvisible", "--class", "trayer"}).out.empty();
                },
                20s);
    }
    ~RealDesktop()
    {
        m_tray.reset();
        m_wm.reset();
        m_x.reset();
    }

    const std::string& display() const { return m_display; }

    ProcessOptions options(const std::filesystem::path& log = {}) const
    {
        ProcessOptions o;
        o.env = {{"DISPLAY", m_display},
                 {"QT_QPA_PLATFORM", "xcb"},
                 {"LANG", "de_DE.UTF-8"},
                 // Matters only in a sanitized build: what the system's libraries keep.
                 {"LSAN_OPTIONS", "suppressions=" QUILLEX_TEST_DIR "/ui/lsan.supp"}};
        o.logFile = log;
        return o;
    }

    CommandResult run(const std::vector<std::string>& argv) const
    {
        return runCommand(argv, {}, options(), 30s);
    }

    // Visible top-level windows titled exactly "Quillex".
    std::vector<std::string> quillexWindows() const
    {
        std::vector<std::string> ids;
        std::istringstream out(run({"xdotool", "search", "--onlyvisible", "--name", "^Quillex$"}).out);
        for (std::string id; std::getline(out, id);)
            if (!id.empty())
                ids.push_back(id);
        return ids;
    }

private:
    std::string m_display;
    std::unique_ptr<ChildProcess> m_x;
    std::unique_ptr<ChildProcess> m_wm;
    std::unique_ptr<ChildProcess> m_tray;
};

class RealDesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* program : {"Xvfb", "openbox", "trayer", "xdotool", "xprop"})
            if (!haveProgram(program))
                GTEST_SKIP() << program << " is not installed (scripts/install-deps.sh --test)";
    }

    std::unique_ptr<ChildProcess> startQuillex(RealDesktop& desktop, const std::string& logName)
    {
        return std::make_unique<ChildProcess>(
            std::vector<std::string>{QUILLEX_EXE, "--listen", "127.0.0.1", "--pop3s-port",
                                     std::to_string(sandbox.options.servers.pop3TlsPort), "--submission-port",
                                     std::to_string(sandbox.options.servers.smtpSubmissionPort),
                                     "--smtps-port", std::to_string(sandbox.options.servers.smtpTlsPort)},
            desktop.options(sandbox.home.path() / logName));
    }

    bool serversUp()
    {
        return sandbox.logText().find("POP3-Server erfolgreich gestartet.") != std::string::npos;
    }

    ProgramSandbox sandbox;
};

TEST_F(RealDesktopTest, LivesInTheTrayComesForwardForASecondStartAndQuitsOnRequest)
{
    RealDesktop desktop(sandbox.home.path(), true);
    auto quillex = startQuillex(desktop, "first.out");
    ASSERT_TRUE(waitFor([&] { return serversUp(); }, 30s)) << sandbox.logText();
    EXPECT_TRUE(portOpen(sandbox.smtpPort))
        << sandbox.logText() << readFile(sandbox.home.path() / "first.out");
    std::this_thread::sleep_for(500ms); // a window that was going to show would show now
    EXPECT_TRUE(desktop.quillexWindows().empty()) << "started with a visible window";

    // A click on the icon at the right end of the tray shows the window; the
    // icon may take a moment to be docked, so click until it answers.
    ASSERT_TRUE(waitFor(
        [&] {
            desktop.run({"xdotool", "mousemove", "1012", "12", "click", "1"});
            return waitFor([&] { return !desktop.quillexWindows().empty(); }, 1s);
        },
        30s));
    const std::string window = desktop.quillexWindows().front();

    // The title bar's close (Alt+F4 through the window manager) only hides it.
    desktop.run({"xdotool", "windowactivate", "--sync", window});
    desktop.run({"xdotool", "key", "--clearmodifiers", "alt+F4"});
    EXPECT_TRUE(waitFor([&] { return desktop.quillexWindows().empty(); }, 15s));
    EXPECT_TRUE(quillex->running());
    EXPECT_TRUE(portOpen(sandbox.smtpPort));

    // A second start shows its message; once confirmed, the first comes forward.
    auto second = startQuillex(desktop, "second.out");
    ASSERT_TRUE(waitFor([&] { return desktop.quillexWindows().size() == 1; }, 30s));
    const std::string message = desktop.quillexWindows().front();
    const std::string name = desktop.run({"xdotool", "getwindowname", message}).out;
    EXPECT_EQ(name, "Quillex\n");
    desktop.run({"xdotool", "windowactivate", "--sync", message});
    desktop.run({"xdotool", "key", "--clearmodifiers", "Return"});
    EXPECT_EQ(second->wait(30s), 0);
    EXPECT_TRUE(waitFor([&] { return desktop.quillexWindows().size() == 1; }, 15s));
    EXPECT_TRUE(quillex->running());

    // quillexctl quit ends it, after the stop lines.
    const CommandResult quit = runCommand({QUILLEXCTL_EXE, "quit"}, {}, desktop.options(), 60s);
    EXPECT_EQ(quit.exitCode, 0) << quit.err;
    EXPECT_EQ(quillex->wait(30s), 0);
    const std::string log = sandbox.logText();
    EXPECT_THAT(log, HasSubstr("Beende alle Serververbindungen..."));
    EXPECT_THAT(log, HasSubstr("Serververbindungen beendet."));
    EXPECT_FALSE(portOpen(sandbox.smtpPort));
    EXPECT_FALSE(portOpen(sandbox.pop3Port));
    EXPECT_EQ(runCommand({QUILLEXCTL_EXE, "quit"}, {}, desktop.options()).exitCode, 1);
}

TEST_F(RealDesktopTest, WithoutATrayHostTheWindowIsShownAtStart)
{
    RealDesktop desktop(sandbox.home.path(), false);
    auto quillex = startQuillex(desktop, "first.out");
    ASSERT_TRUE(waitFor([&] { return serversUp(); }, 30s)) << sandbox.logText();
    EXPECT_TRUE(waitFor([&] { return desktop.quillexWindows().size() == 1; }, 15s));
    EXPECT_THAT(sandbox.logText(), HasSubstr(ui::kNoTrayLogLine));

    const CommandResult quit = runCommand({QUILLEXCTL_EXE, "quit"}, {}, desktop.options(), 60s);
    EXPECT_EQ(quit.exitCode, 0) << quit.err;
    EXPECT_EQ(quillex->wait(30s), 0);
}

} // namespace
} // namespace quillex::test
