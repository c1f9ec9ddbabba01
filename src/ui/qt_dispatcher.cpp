/*
 * Runs posted tasks on the Qt event loop of the thread that built the dispatcher, by queueing a
 * lambda to a private QObject. Each lambda holds its own share of the stop flag, so the flag
 * outlives the dispatcher; stop() sets it, and the destructor calls stop().
 */
#include "ui/qt_dispatcher.h"

#include <QMetaObject>
#include <QThread>
#include <exception>
#include <iostream>

namespace quillex::ui {

QtDispatcher::QtDispatcher()
    : m_context(std::make_unique<QObject>()), m_stopped(std::make_shared<std::atomic<bool>>(false))
{}

QtDispatcher::~QtDispatcher()
{
    stop();
}

void QtDispatcher::post(std::function<void()> task)
{
    QMetaObject::invokeMethod(
        m_context.get(),
        [stopped = m_stopped, task = std::move(task)] {
            // The flag is read when the event runs, not when it is queued, so a task posted before
            // stop() is still dropped.
            if (*stopped)
                return;
            try {
                task();
            } catch (const std::exception& e) {
                // A failed hand-off (a statistics save) must not end the program.
                std::cerr << "quillex: " << e.what() << std::endl;
            }
        },
        Qt::QueuedConnection);
}

bool QtDispatcher::isOwnerThread() const
{
    // The owner thread is the thread that m_context lives in, which is the thread that constructed
    // the dispatcher.
    return QThread::currentThread() == m_context->thread();
}

bool QtDispatcher::stopped() const
{
    return *m_stopped;
}

void QtDispatcher::stop()
{
    *m_stopped = true;
}

} // namespace quillex::ui
