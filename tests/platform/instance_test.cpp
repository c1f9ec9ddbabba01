/*
 * Tests how the program keeps to a single running instance. A file lock lets only one holder in,
 * and it becomes free again once a killed holder is reaped, even though the file stays. A Unix
 * socket server passes requests to a handler in the order they arrive and refuses anything it does
 * not understand. A socket file with no listener counts as no instance. The runtime folder chosen
 * must be one that no other user may write. Each test runs in a fixture that builds a private run
 * folder under an isolated home, and the lock and socket file names are derived from that folder.
 */
#include "platform/instance_channel.h"
#include "platform/instance_lock.h"
#include "platform/runtime_folder.h"
#include "support/sandbox.h"
#include "support/scoped_env.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace quillex {
namespace {

namespace fs = std::filesystem;

class InstanceTest : public ::testing::Test {
protected:
    // The run folder is built from home.path(), so each fixture instance gets its own folder under
    // its own isolated home.
    InstanceTest() : folder((home.path() / "run").string())
    {
        // Mode 0700 is what lets isPrivateFolder accept this folder in the runtime folder test,
        // where a world-writable folder is refused.
        fs::create_directories(folder);
        ::chmod(folder.c_str(), 0700);
    }

    // Declared before folder, so it is constructed first; folder's initializer calls home.path().
    test::IsolatedHome home;
    std::string folder;
};

TEST_F(InstanceTest, OneLockPerSessionAndAKilledHolderLeavesItFree)
{
    const std::string file = instanceLockFile(folder);
    {
        // The inner block ends both locks' lifetimes, so the lock taken after it is Acquired only
        // if destroying the holder released the lock.
        InstanceLock first(file);
        EXPECT_EQ(first.state(), InstanceLock::State::Acquired);
        // A second lock on the same file in the same process is refused as well, so exclusion does
        // not depend on separate processes.
        InstanceLock second(file);
        EXPECT_EQ(second.state(), InstanceLock::State::Taken);
    }
    EXPECT_EQ(InstanceLock(file).state(), InstanceLock::State::Acquired);

    // A holder killed without any clean-up: the file stays, the lock does not.
    int ready[2];
    // The pipe makes the parent wait until the child has tried the lock, so the parent's Taken
    // check cannot run before the child holds it.
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child keeps the lock and sits in pause until SIGKILL, so no destructor runs. _exit keeps
    // it from continuing into the test runner if pause ever returns.
    if (child == 0) {
        InstanceLock held(file);
        const char byte = held.state() == InstanceLock::State::Acquired ? 'y' : 'n';
        [[maybe_unused]] auto n = ::write(ready[1], &byte, 1);
        ::pause();
        ::_exit(0);
    }
    char byte = 0;
    // Blocks until the child has written its one byte; 'y' means it holds the lock.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    EXPECT_EQ(byte, 'y');
    // While the child is alive, a lock taken in the parent on the same file is refused.
    EXPECT_EQ(InstanceLock(file).state(), InstanceLock::State::Taken);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    // After kill and waitpid the file still exists but the lock is free, so availability depends
    // on a live holder and not on the file.
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(InstanceLock(file).state(), InstanceLock::State::Acquired);
}

TEST_F(InstanceTest, ALockFileThatCannotBeOpenedSaysSo)
{
    // The folder named missing is never created, so the file cannot be opened, and the error must
    // name the path that failed.
    InstanceLock lock(folder + "/missing/quillex.lock");
    EXPECT_EQ(lock.state(), InstanceLock::State::Failed);
    EXPECT_NE(lock.error().find("missing/quillex.lock"), std::string::npos) << lock.error();
}

TEST_F(InstanceTest, RequestsReachTheRunningInstanceInOrder)
{
    std::mutex mutex;
    std::vector<InstanceRequest> received;
    const std::string socket = instanceSocketFile(folder);
    {
        // The received order is checked only after the server's scope has ended. Both handler
        // calls must therefore have finished by then, in the order the requests were sent.
        InstanceServer server(socket, [&](InstanceRequest r) {
            std::lock_guard lock(mutex);
            received.push_back(r);
        });
        std::string error;
        EXPECT_EQ(sendInstanceRequest(socket, InstanceRequest::Show, error), SendResult::Delivered) << error;
        EXPECT_EQ(sendInstanceRequest(socket, InstanceRequest::Quit, error), SendResult::Delivered) << error;
        // Anything else is refused without reaching the handler.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // snprintf cuts off a path that does not fit sun_path and always terminates it, so the
        // address stays a valid C string.
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket.c_str());
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        const std::string junk = "show\n";
        ASSERT_EQ(::write(fd, junk.data(), junk.size()), static_cast<ssize_t>(junk.size()));
        char reply[64] = {};
        // Reads at most 63 bytes, so the zero-filled buffer stays terminated for EXPECT_STREQ.
        ASSERT_GT(::read(fd, reply, sizeof reply - 1), 0);
        ::close(fd);
        EXPECT_STREQ(reply, "ERR unknown request\n");
    }
    std::lock_guard lock(mutex);
    EXPECT_EQ(received, (std::vector<InstanceRequest>{InstanceRequest::Show, InstanceRequest::Quit}));
    // Destroying the server also removes its socket file.
    EXPECT_FALSE(fs::exists(socket)); // removed with the server
}

TEST_F(InstanceTest, AStaleSocketMeansNoInstanceAndIsReplacedByTheNextOne)
{
    const std::string socket = instanceSocketFile(folder);
    {
        // A socket file nobody listens on any more, as a killed instance leaves it.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // Binding and then closing without listen leaves a socket file that accepts no
        // connections.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket.c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    ASSERT_TRUE(fs::exists(socket));
    std::string error;
    // An existing socket file with no listener gives NoInstance, the same result as a path with no
    // file at all.
    EXPECT_EQ(sendInstanceRequest(socket, InstanceRequest::Show, error), SendResult::NoInstance);
    EXPECT_EQ(sendInstanceRequest(folder + "/none.sock", InstanceRequest::Quit, error),
              SendResult::NoInstance);

    std::atomic<int> shows = 0;
    // The server must start on the path of the leftover file, and the later Delivered shows it is
    // listening there.
    InstanceServer server(socket, [&](InstanceRequest) { ++shows; });
    EXPECT_EQ(sendInstanceRequest(socket, InstanceRequest::Show, error), SendResult::Delivered) << error;
    // The check reads shows right after the send, so the handler must already have run when
    // sendInstanceRequest reports Delivered.
    EXPECT_EQ(shows, 1);
}

TEST_F(InstanceTest, ASilentClientDoesNotBlockTheNextRequestForLong)
{
    const std::string socket = instanceSocketFile(folder);
    std::atomic<int> shows = 0;
    InstanceServer server(socket, [&](InstanceRequest) { ++shows; });
    // This client connects and never writes. The real request sent after it must still be
    // delivered within the ten-second limit given as the last argument.
    const int silent = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket.c_str());
    ASSERT_EQ(::connect(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    std::string error;
    EXPECT_EQ(sendInstanceRequest(socket, InstanceRequest::Show, error, std::chrono::seconds(10)),
              SendResult::Delivered)
        << error;
    ::close(silent);
    EXPECT_EQ(shows, 1);
}

TEST_F(InstanceTest, TheRuntimeFolderIsNeverOneOthersMayWrite)
{
    const std::string shared = (home.path() / "shared").string();
    fs::create_directories(shared);
    ::chmod(shared.c_str(), 01777);
    std::string error;
    EXPECT_FALSE(isPrivateFolder(shared, error));
    EXPECT_NE(error.find("other users"), std::string::npos) << error;
    EXPECT_TRUE(isPrivateFolder(folder, error)) << error;

    {
        // With XDG_RUNTIME_DIR set to a private folder, that folder itself is chosen.
        test::ScopedEnv env{{"XDG_RUNTIME_DIR", folder}};
        EXPECT_EQ(privateRuntimeFolder(error), folder);
    }
    {
        // With XDG_RUNTIME_DIR pointing at a folder others may write, privateRuntimeFolder must
        // not use it.
        test::ScopedEnv env{{"XDG_RUNTIME_DIR", shared}};
        // The fallback in /tmp, unless something else took that name: then none.
        const std::string fallback = "/tmp/quillex-" + std::to_string(::getuid());
        // Records whether the fallback existed before the call, so the test removes only a folder
        // that the call created.
        const bool existed = fs::exists(fallback);
        const std::string chosen = privateRuntimeFolder(error);
        if (!existed)
            ::rmdir(fallback.c_str());
        // An empty result is allowed only together with an error text; a non-empty result must be
        // exactly the fallback path.
        if (chosen.empty()) {
            EXPECT_FALSE(error.empty());
        } else {
            EXPECT_EQ(chosen, fallback);
            EXPECT_TRUE(isPrivateFolder(chosen, error)) << error;
        }
    }
}

} // namespace
} // namespace quillex
