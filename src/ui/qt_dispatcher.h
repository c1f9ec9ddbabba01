#pragma once

#include "platform/dispatcher.h"

#include <QObject>
#include <atomic>
#include <memory>

namespace quillex::ui {

// Runs posted tasks on the thread of the Qt event loop that owns this object
// (the UI thread), queued. After stop(), or once the object is gone, tasks
// still queued are dropped and stopped() tells waiting callers so.
class QtDispatcher final : public LoopDispatcher {
public:
    QtDispatcher();
    ~QtDispatcher() override;

    void post(std::function<void()> task) override;
    bool isOwnerThread() const override;
    bool stopped() const override;
    void stop();

private:
    // Events posted to it vanish with it.
    std::unique_ptr<QObject> m_context;
    std::shared_ptr<std::atomic<bool>> m_stopped;
};

} // namespace quillex::ui
