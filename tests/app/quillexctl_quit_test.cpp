// "quillexctl quit" run as the built program against an instance made of the
// real lock and socket in the test's runtime folder.
#include "platform/instance_channel.h"
#include "platform/instance_lock.h"
#include "support/process.h"
#include "support/sandbox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

namespace quillex {
namespace {

class QuillexctlQuit : public ::testing::Test {
protected:
    test::CommandResult run(std::vector<std::string> args)
    {
        args.insert(args.begin(), QUILLEXCTL_PATH);
        return test::runCommand(args);
    }

    test::IsolatedHome home; // XDG_RUNTIME_DIR is a private folder in it
    const std::string folder = std::getenv("XDG_RUNTIME_DIR");
};

TEST_F(QuillexctlQuit, EndsTheRunningInstanceAndWaitsUntilItIsGone)
{
    std::mutex mutex;
    auto lock = std::make_unique<InstanceLock>(instanceLockFile(folder));
    ASSERT_EQ(lock->state(), InstanceLock::State::Acquired);
    int quits = 0;
    InstanceServer server(instanceSocketFile(folder), [&](InstanceRequest request) {
        std::lock_guard guard(mutex);
        if (request == InstanceRequest::Quit) {
            ++quits;
            lock.reset(); // the instance ends
        }
    });
    const auto r = run({"quit"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::lock_guard guard(mutex);
    EXPECT_EQ(quits, 1);
}

TEST_F(QuillexctlQuit, SaysSoWhenNoneRunsOrTheCallIsWrong)
{
    auto r = run({"quit"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "Quillex läuft nicht.\n");
    r = run({"quit", "now"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "Aufruf: quillexctl quit\n");
    r = run({"quit", "/?"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("Aufruf: quillexctl quit"), std::string::npos);
}

} // namespace
} // namespace quillex
