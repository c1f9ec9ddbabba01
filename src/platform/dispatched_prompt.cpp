#include "platform/dispatched_prompt.h"

#include <chrono>
#include <condition_variable>
#include <memory>

namespace quillex {
namespace {

// Shared between the waiting thread and the task on the dispatcher's thread;
// either may be the last to let go of it.
struct PendingPrompt {
    enum class Phase { Queued, Showing, Answered, Abandoned };

    std::mutex mutex;
    std::condition_variable changed;
    Phase phase = Phase::Queued;
    std::optional<Credentials> answer;

    void finish(Phase to, std::optional<Credentials> result = std::nullopt)
    {
        {
            std::lock_guard lock(mutex);
            if (phase == Phase::Answered || phase == Phase::Abandoned)
                return;
            phase = to;
            answer = std::move(result);
        }
        changed.notify_all();
    }
};

constexpr auto kStopPoll = std::chrono::milliseconds(50);

} // namespace

DispatchedPrompt::DispatchedPrompt(EventLoopDispatcher& dispatcher, CredentialsPrompt& inner)
    : m_dispatcher(dispatcher), m_inner(inner)
{}

std::optional<Credentials> DispatchedPrompt::ask(const std::string& url)
{
    // Waiting for our own thread would never end.
    if (m_dispatcher.isOwnerThread())
        return m_inner.ask(url);

    std::lock_guard one(m_oneAtATime);
    if (m_dispatcher.stopped())
        return std::nullopt;

    auto pending = std::make_shared<PendingPrompt>();
    m_dispatcher.post([pending, &inner = m_inner, url] {
        {
            std::lock_guard lock(pending->mutex);
            if (pending->phase != PendingPrompt::Phase::Queued)
                return;
            pending->phase = PendingPrompt::Phase::Showing;
        }
        std::optional<Credentials> answer;
        try {
            answer = inner.ask(url);
        } catch (...) {
            // A prompt that fails answers Cancel.
        }
        pending->finish(PendingPrompt::Phase::Answered, std::move(answer));
    });

    std::unique_lock lock(pending->mutex);
    for (;;) {
        switch (pending->phase) {
        case PendingPrompt::Phase::Answered:
            return std::move(pending->answer);
        case PendingPrompt::Phase::Abandoned:
            return std::nullopt;
        case PendingPrompt::Phase::Queued:
            // Not shown yet: once the loop has stopped it never will be.
            if (m_dispatcher.stopped()) {
                pending->phase = PendingPrompt::Phase::Abandoned;
                return std::nullopt;
            }
            break;
        case PendingPrompt::Phase::Showing:
            // On screen: the user's answer is worth waiting for.
            break;
        }
        pending->changed.wait_for(lock, kStopPoll);
    }
}

} // namespace quillex
