#pragma once

#include "platform/dispatcher.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace quillex::ui {

// Passes the servers' hand-offs to the program's dispatcher, but keeps them in
// a queue of its own, so that quitting can run those still waiting at once
// (the counters of connections cut by the stop) and drop any that come later,
// before the objects they reach are freed. No Qt here.
class GatedDispatcher final : public Dispatcher {
public:
    explicit GatedDispatcher(Dispatcher& outer);
    ~GatedDispatcher() override;

    void post(std::function<void()> task) override;
    // On the owner's thread: runs what is queued, then drops all later posts.
    void drainAndClose();

private:
    struct Shared {
        std::mutex mutex;
        std::deque<std::function<void()>> queue;
        bool closed = false;
    };
    static void runNext(Shared& shared);

    Dispatcher& m_outer;
    // Shared with the tasks on the outer queue, which may outlive this object.
    std::shared_ptr<Shared> m_shared;
};

} // namespace quillex::ui
