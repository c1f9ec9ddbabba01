/*
 * Tests the task queue that runs posted callables on whichever thread calls run or runPending.
 * They check per-poster order across threads, waking and stopping an idle loop from another
 * thread, draining a stopped queue in batches, recovery after a task throws, and that destruction
 * releases tasks never run.
 */
#include "platform/event_loop_dispatcher.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace quillex {
namespace {

TEST(EventLoopDispatcher, TasksFromManyThreadsRunOnTheLoopThreadInOrder)
{
    EventLoopDispatcher dispatcher;
    constexpr int kThreads = 4;
    constexpr int kTasks = 500;
    // All tasks run on the single thread inside run(), so the map, the runners vector and finished
    // need no lock.
    std::map<int, std::vector<int>> seen; // touched only on the loop thread
    std::vector<std::thread::id> runners;
    int finished = 0;

    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < kTasks; ++i)
                dispatcher.post([&, t, i] {
                    seen[t].push_back(i);
                    runners.push_back(std::this_thread::get_id());
                });
            // Each poster queues this after its own 500 tasks, so the last one to run stops the
            // loop only after every task has run.
            dispatcher.post([&] {
                if (++finished == kThreads)
                    dispatcher.stop();
            });
        });
    }
    dispatcher.run();
    for (auto& p : posters)
        p.join();

    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kTasks));
        for (int i = 0; i < kTasks; ++i)
            ASSERT_EQ(seen[t][i], i);
    }
    for (const auto& id : runners)
        ASSERT_EQ(id, std::this_thread::get_id());
    // run() was called on this thread, which makes it the owner afterwards.
    EXPECT_TRUE(dispatcher.isOwnerThread());
}

TEST(EventLoopDispatcher, StopFromAnotherThreadWakesAnIdleLoop)
{
    EventLoopDispatcher dispatcher;
    std::thread::id loopThread;
    std::thread loop([&] {
        dispatcher.post([&] { loopThread = std::this_thread::get_id(); });
        dispatcher.run();
    });
    const std::thread::id expected = loop.get_id();
    // The pause gives the loop time to go idle and block, so stop() has to wake a sleeping loop.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    dispatcher.stop();
    loop.join();
    EXPECT_EQ(loopThread, expected);
    EXPECT_TRUE(dispatcher.stopped());
    // The owner is the thread that ran the loop, not the test thread.
    EXPECT_FALSE(dispatcher.isOwnerThread());
}

TEST(EventLoopDispatcher, StoppedLoopReturnsAtOnceButPendingTasksCanBeDrained)
{
    EventLoopDispatcher dispatcher;
    dispatcher.stop();
    int ran = 0;
    dispatcher.post([&] { ++ran; });
    dispatcher.run(); // must not block
    EXPECT_EQ(ran, 0);

    // Only what was queued at the call runs; a task posted meanwhile waits.
    dispatcher.post([&] {
        ++ran;
        dispatcher.post([&] { ran += 10; });
    });
    // The task queued at 636 (never run by the stopped run) and this one both run, giving ran = 2.
    // The task posted from inside waits for the next call, which adds 10.
    EXPECT_EQ(dispatcher.runPending(), 2u);
    EXPECT_EQ(ran, 2);
    EXPECT_EQ(dispatcher.runPending(), 1u);
    EXPECT_EQ(ran, 12);
    EXPECT_EQ(dispatcher.runPending(), 0u);
}

TEST(EventLoopDispatcher, ThrowingTaskLeavesTheLoopWithoutLosingTheRest)
{
    EventLoopDispatcher dispatcher;
    std::vector<int> order;
    dispatcher.post([&] { order.push_back(1); });
    dispatcher.post([] { throw std::runtime_error("task failed"); });
    dispatcher.post([&] { order.push_back(3); });
    // The exception leaves runPending after task 1 has run; task 3 stays queued and runs together
    // with task 4 on the next call.
    EXPECT_THROW(dispatcher.runPending(), std::runtime_error);
    dispatcher.post([&] { order.push_back(4); });
    EXPECT_EQ(dispatcher.runPending(), 2u);
    EXPECT_EQ(order, (std::vector<int>{1, 3, 4}));

    dispatcher.post([] { throw std::runtime_error("in run"); });
    dispatcher.post([&] {
        order.push_back(5);
        dispatcher.stop();
    });
    // run() rethrows the first task's exception. Calling it again runs the remaining task, which
    // stops the loop so that run returns.
    EXPECT_THROW(dispatcher.run(), std::runtime_error);
    dispatcher.run();
    EXPECT_EQ(order.back(), 5);
}

TEST(EventLoopDispatcher, DestructionFreesTasksThatNeverRan)
{
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    {
        EventLoopDispatcher dispatcher;
        dispatcher.post([token] {});
        // After the reset, only the copy captured in the queued lambda keeps the int alive.
        token.reset();
        EXPECT_FALSE(watch.expired());
    }
    EXPECT_TRUE(watch.expired());
}

} // namespace
} // namespace quillex
