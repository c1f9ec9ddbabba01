/*
 * Queues tasks under one mutex and runs them on the owner's thread, either blocking in run() or
 * draining a snapshot with runPending(). run() checks m_stopped before taking each task. The
 * destructor sets m_stopped and discards whatever is still queued. m_owner records the last thread
 * that entered either loop, which isOwnerThread() compares against.
 */
#include "platform/event_loop_dispatcher.h"

namespace quillex {

EventLoopDispatcher::EventLoopDispatcher() : m_owner(std::this_thread::get_id()) {}

EventLoopDispatcher::~EventLoopDispatcher()
{
    std::deque<std::function<void()>> left;
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        left.swap(m_queue);
    }
    // Destroyed outside the lock: a task's captures may post or notify.
    left.clear();
}

void EventLoopDispatcher::post(std::function<void()> task)
{
    // Calling an empty std::function throws bad_function_call, so an empty task is never queued.
    if (!task)
        return;
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(task));
    }
    m_wake.notify_one();
}

void EventLoopDispatcher::run()
{
    m_owner.store(std::this_thread::get_id());
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopped || !m_queue.empty(); });
            // The stop check comes before a task is taken, so tasks still queued when stop() is
            // called stay there for runPending() and are not run here.
            if (m_stopped)
                return;
            task = std::move(m_queue.front());
            m_queue.pop_front();
        }
        task();
    }
}

void EventLoopDispatcher::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
    }
    m_wake.notify_all();
}

bool EventLoopDispatcher::stopped() const
{
    std::lock_guard lock(m_mutex);
    return m_stopped;
}

std::size_t EventLoopDispatcher::runPending()
{
    m_owner.store(std::this_thread::get_id());
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(m_mutex);
        // Only the tasks queued at this moment run; tasks posted by a running task wait for the
        // next call.
        batch.swap(m_queue);
    }
    std::size_t ran = 0;
    while (!batch.empty()) {
        std::function<void()> task = std::move(batch.front());
        batch.pop_front();
        try {
            task();
        } catch (...) {
            // Put back what did not run yet, ahead of newer tasks, so the
            // order survives a throwing task.
            std::lock_guard lock(m_mutex);
            m_queue.insert(m_queue.begin(), std::make_move_iterator(batch.begin()),
                           std::make_move_iterator(batch.end()));
            throw;
        }
        ++ran;
    }
    return ran;
}

bool EventLoopDispatcher::isOwnerThread() const
{
    return m_owner.load() == std::this_thread::get_id();
}

} // namespace quillex
