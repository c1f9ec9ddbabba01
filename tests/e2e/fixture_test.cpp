// The end-to-end fixtures leave nothing running when the test process dies
// without taking them down itself.

#include "support/process.h"
#include "support/sandbox.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace quillex::test {
namespace {

bool gone(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pidText, name, state;
    return !(stat >> pidText >> name >> state) || state == "Z";
}

TEST(FixtureTeardown, ChildProcessesDieWithAKilledTestProcess)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t testProcess = ::fork();
    ASSERT_GE(testProcess, 0);
    if (testProcess == 0) {
        // Stands in for a test process that is killed before its destructors run.
        ::close(fds[0]);
        ChildProcess server({"sleep", "300"});
        const pid_t pid = server.pid();
        if (::write(fds[1], &pid, sizeof pid) != sizeof pid)
            ::_exit(1);
        ::pause();
        ::_exit(0);
    }
    ::close(fds[1]);
    pid_t server = 0;
    const bool told = ::read(fds[0], &server, sizeof server) == sizeof server;
    ::close(fds[0]);
    ::kill(testProcess, SIGKILL);
    ::waitpid(testProcess, nullptr, 0);
    ASSERT_TRUE(told);
    EXPECT_TRUE(waitFor([&] { return gone(server); }, std::chrono::seconds(5)));
    if (!gone(server))
        ::kill(server, SIGKILL); // it outlived its parent: do not leave it behind
}

} // namespace
} // namespace quillex::test
