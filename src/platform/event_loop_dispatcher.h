#pragma once

#include "platform/dispatcher.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace quillex {

// The owner's event loop of a program without a UI toolkit (the gateway) and
// of tests: post() queues from any thread, run() executes the tasks on the
// thread that calls it until stop().
class EventLoopDispatcher final : public LoopDispatcher {
public:
    EventLoopDispatcher();
    // Tasks still queued are destroyed without running.
    ~EventLoopDispatcher() override;
    EventLoopDispatcher(const EventLoopDispatcher&) = delete;
    EventLoopDispatcher& operator=(const EventLoopDispatcher&) = delete;

    // Queues the task, also after stop(): runPending() may still drain it.
    void post(std::function<void()> task) override;

    // Runs queued tasks on the calling thread, waiting for more, until stop().
    // Returns at once when stop() came first. An exception from a task leaves
    // run(); the loop can be entered again.
    void run();
    // Ends run() after the task it is running; any thread, also a task.
    void stop();
    bool stopped() const override;

    // Runs the tasks queued at the moment of the call on the calling thread;
    // returns how many ran.
    std::size_t runPending();

    // True on the thread that runs the tasks: the one that last entered run()
    // or runPending(), or the creating thread before that.
    bool isOwnerThread() const override;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    bool m_stopped = false;
    std::atomic<std::thread::id> m_owner;
};

} // namespace quillex
