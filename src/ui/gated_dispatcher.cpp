/*
 * Runs tasks on the outer dispatcher through a queue that can be closed. Each post adds the task
 * to the shared queue and posts one runner that takes the front task, so tasks run in the order
 * they were posted. The shared state is held by shared_ptr, so runners still waiting in the outer
 * dispatcher find it closed and return once this object is gone.
 */
#include "ui/gated_dispatcher.h"

namespace quillex::ui {

GatedDispatcher::GatedDispatcher(Dispatcher& outer) : m_outer(outer), m_shared(std::make_shared<Shared>()) {}

GatedDispatcher::~GatedDispatcher()
{
    // Pending tasks are dropped, not run; drainAndClose is the way to run them first.
    std::lock_guard lock(m_shared->mutex);
    m_shared->closed = true;
    m_shared->queue.clear();
}

void GatedDispatcher::post(std::function<void()> task)
{
    {
        std::lock_guard lock(m_shared->mutex);
        if (m_shared->closed)
            return;
        m_shared->queue.push_back(std::move(task));
    }
    // The runner captures the shared_ptr, keeping the queue alive after this object is destroyed.
    m_outer.post([shared = m_shared] { runNext(*shared); });
}

void GatedDispatcher::runNext(Shared& shared)
{
    std::function<void()> task;
    {
        std::lock_guard lock(shared.mutex);
        if (shared.closed || shared.queue.empty())
            return;
        task = std::move(shared.queue.front());
        shared.queue.pop_front();
    }
    // The task runs outside the lock, so it may post again without deadlocking.
    task();
}

void GatedDispatcher::drainAndClose()
{
    // Runs every pending task on the calling thread, including tasks posted by those tasks, and
    // closes only once the queue is empty; runners left in the outer dispatcher then find nothing
    // to run.
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(m_shared->mutex);
            if (m_shared->queue.empty()) {
                m_shared->closed = true;
                return;
            }
            task = std::move(m_shared->queue.front());
            m_shared->queue.pop_front();
        }
        task();
    }
}

} // namespace quillex::ui
