#include "platform/dispatched_prompt.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace quillex {
namespace {

// The dispatcher does not announce its stop; askers look this often.
constexpr auto kStopPoll = std::chrono::milliseconds(50);

struct PendingPrompt {
    enum class Phase { Queued, Showing, Answered, Abandoned };
    Phase phase = Phase::Queued;
    std::optional<Credentials> answer;
};

} // namespace

struct DispatchedPrompt::Shared {
    std::mutex mutex;
    std::condition_variable_any changed;
    // A question is queued or on screen. Whoever ends it gives the turn back:
    // the task when its dialog closes, the asker when it drops a question
    // that was never shown.
    bool busy = false;
};

DispatchedPrompt::DispatchedPrompt(LoopDispatcher& dispatcher, CredentialsPrompt& inner)
    : m_dispatcher(dispatcher), m_inner(inner), m_shared(std::make_shared<Shared>())
{}

std::optional<Credentials> DispatchedPrompt::ask(const std::string& url, std::stop_token cancel)
{
    if (cancel.stop_requested())
        return std::nullopt;
    // Waiting for our own thread would never end.
    if (m_dispatcher.isOwnerThread())
        return m_inner.ask(url, cancel);

    const auto shared = m_shared;
    const auto givingUp = [&] { return cancel.stop_requested() || m_dispatcher.stopped(); };
    std::unique_lock lock(shared->mutex);
    while (shared->busy) {
        if (givingUp())
            return std::nullopt;
        shared->changed.wait_for(lock, cancel, kStopPoll, [&] { return !shared->busy; });
    }
    if (givingUp())
        return std::nullopt;
    shared->busy = true;

    auto pending = std::make_shared<PendingPrompt>();
    m_dispatcher.post([shared, pending, &inner = m_inner, url, cancel] {
        {
            std::lock_guard taskLock(shared->mutex);
            if (pending->phase != PendingPrompt::Phase::Queued)
                return;
            pending->phase = PendingPrompt::Phase::Showing;
        }
        std::optional<Credentials> answer;
        try {
            answer = inner.ask(url, cancel);
        } catch (...) {
            // A prompt that fails answers Cancel.
        }
        {
            std::lock_guard taskLock(shared->mutex);
            if (pending->phase == PendingPrompt::Phase::Showing) {
                pending->phase = PendingPrompt::Phase::Answered;
                pending->answer = std::move(answer);
            }
            shared->busy = false;
        }
        shared->changed.notify_all();
    });

    for (;;) {
        switch (pending->phase) {
        case PendingPrompt::Phase::Answered:
            return std::move(pending->answer);
        case PendingPrompt::Phase::Abandoned:
            return std::nullopt;
        case PendingPrompt::Phase::Queued:
            // Not shown yet: once the loop has stopped it never will be, and
            // a cancelled request no longer needs it.
            if (givingUp()) {
                pending->phase = PendingPrompt::Phase::Abandoned;
                shared->busy = false;
                lock.unlock();
                shared->changed.notify_all();
                return std::nullopt;
            }
            break;
        case PendingPrompt::Phase::Showing:
            // On screen: the user's answer is worth waiting for, unless the
            // request was cancelled. The dialog keeps the turn until it closes.
            if (cancel.stop_requested()) {
                pending->phase = PendingPrompt::Phase::Abandoned;
                return std::nullopt;
            }
            break;
        }
        shared->changed.wait_for(lock, cancel, kStopPoll,
                                 [&] { return pending->phase == PendingPrompt::Phase::Answered; });
    }
}

} // namespace quillex
