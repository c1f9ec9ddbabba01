#include "platform/dispatched_prompt.h"
#include "platform/event_loop_dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

namespace quillex {
namespace {

// Answers with the URL as user name; notes where and how often it runs.
// Like a modal dialog it may keep the loop turning while it is shown.
class FakePrompt final : public CredentialsPrompt {
public:
    explicit FakePrompt(EventLoopDispatcher* pump = nullptr) : m_pump(pump) {}

    std::optional<Credentials> ask(const std::string& url, std::stop_token) override
    {
        const int now = ++m_showing;
        int seen = m_maxShowing.load();
        while (now > seen && !m_maxShowing.compare_exchange_weak(seen, now)) {
        }
        m_threads.push_back(std::this_thread::get_id()); // on the loop thread only
        ++m_calls;
        // Held open until the gate opens, turning the loop like a modal dialog.
        while (m_gate && m_gate->wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
            if (m_pump)
                m_pump->runPending();
        if (m_throw) {
            --m_showing;
            throw std::runtime_error("dialog failed");
        }
        const auto until = std::chrono::steady_clock::now() + m_delay;
        while (std::chrono::steady_clock::now() < until) {
            if (m_pump)
                m_pump->runPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        --m_showing;
        return Credentials{url, "secret"};
    }

    EventLoopDispatcher* m_pump;
    std::atomic<int> m_calls{0};
    std::atomic<int> m_showing{0};
    std::atomic<int> m_maxShowing{0};
    std::vector<std::thread::id> m_threads;
    std::shared_future<void> const* m_gate = nullptr;
    std::chrono::milliseconds m_delay{0};
    bool m_throw = false;
};

TEST(DispatchedPrompt, InnerPromptRunsOnTheLoopThreadOneAtATime)
{
    EventLoopDispatcher dispatcher;
    // The dialog turns the loop while shown, so a second queued prompt would
    // open on top of it unless the askers take turns.
    FakePrompt inner(&dispatcher);
    inner.m_delay = std::chrono::milliseconds(20);
    DispatchedPrompt prompt(dispatcher, inner);

    constexpr int kAskers = 6;
    std::vector<std::optional<Credentials>> answers(kAskers);
    std::atomic<int> done{0};
    std::vector<std::thread> askers;
    for (int i = 0; i < kAskers; ++i)
        askers.emplace_back([&, i] {
            answers[i] = prompt.ask("http://host/" + std::to_string(i), {});
            if (++done == kAskers)
                dispatcher.stop();
        });
    dispatcher.run();
    for (auto& t : askers)
        t.join();

    EXPECT_EQ(inner.m_calls, kAskers);
    EXPECT_EQ(inner.m_maxShowing, 1);
    for (const auto& id : inner.m_threads)
        EXPECT_EQ(id, std::this_thread::get_id());
    for (int i = 0; i < kAskers; ++i) {
        ASSERT_TRUE(answers[i].has_value());
        EXPECT_EQ(answers[i]->userName, "http://host/" + std::to_string(i));
        EXPECT_EQ(answers[i]->password, "secret");
    }
}

TEST(DispatchedPrompt, StoppedLoopAnswersCancelAndNeverShowsLater)
{
    EventLoopDispatcher dispatcher;
    FakePrompt inner;
    DispatchedPrompt prompt(dispatcher, inner);

    // Nobody runs the loop yet; stopping it must release the waiting asker.
    auto answer = std::async(std::launch::async, [&] { return prompt.ask("http://host/", {}); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    dispatcher.stop();
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(answer.get().has_value());

    // Asked after the stop: Cancel at once.
    auto late = std::async(std::launch::async, [&] { return prompt.ask("http://host/", {}); });
    ASSERT_EQ(late.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(late.get().has_value());

    // Draining the queue afterwards does not pop up a dialog nobody waits for.
    dispatcher.runPending();
    EXPECT_EQ(inner.m_calls, 0);
}

TEST(DispatchedPrompt, PromptOnScreenWhenTheLoopStopsIsStillAnswered)
{
    EventLoopDispatcher dispatcher;
    FakePrompt inner;
    std::promise<void> release;
    const std::shared_future<void> gate = release.get_future().share();
    inner.m_gate = &gate;
    DispatchedPrompt prompt(dispatcher, inner);

    std::thread loop([&] { dispatcher.run(); });
    auto answer = std::async(std::launch::async, [&] { return prompt.ask("http://host/", {}); });
    ASSERT_TRUE([&] {
        for (int i = 0; i < 500 && inner.m_calls == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return inner.m_calls == 1;
    }());
    dispatcher.stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    release.set_value();
    const auto credentials = answer.get();
    loop.join();
    ASSERT_TRUE(credentials.has_value());
    EXPECT_EQ(credentials->userName, "http://host/");
}

TEST(DispatchedPrompt, AskingOnTheLoopThreadDoesNotDeadlockAndFailureIsCancel)
{
    EventLoopDispatcher dispatcher;
    FakePrompt inner;
    DispatchedPrompt prompt(dispatcher, inner);

    std::optional<Credentials> fromTask;
    dispatcher.post([&] { fromTask = prompt.ask("http://inside/", {}); });
    dispatcher.runPending();
    ASSERT_TRUE(fromTask.has_value());
    EXPECT_EQ(fromTask->userName, "http://inside/");

    inner.m_throw = true;
    auto answer = std::async(std::launch::async, [&] { return prompt.ask("http://host/", {}); });
    while (answer.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
        dispatcher.runPending();
    EXPECT_FALSE(answer.get().has_value());
}

TEST(DispatchedPrompt, CancelledQuestionNotYetShownIsDroppedAtOnce)
{
    EventLoopDispatcher dispatcher;
    FakePrompt inner;
    DispatchedPrompt prompt(dispatcher, inner);
    // The loop is busy elsewhere (stopping the servers, say): a cancelled
    // asker must not wait for it. Should one wait, the loop is stopped after
    // a while so that the test fails instead of hanging.
    const auto answerOf = [&](const std::stop_source& abort, bool cancelLater) {
        auto answer =
            std::async(std::launch::async, [&] { return prompt.ask("http://host/", abort.get_token()); });
        if (cancelLater) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            std::stop_source(abort).request_stop();
        }
        const bool released = answer.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        EXPECT_TRUE(released) << "cancelled " << (cancelLater ? "while queued" : "before asking");
        if (!released)
            dispatcher.stop();
        return answer.get();
    };

    std::stop_source early;
    early.request_stop();
    EXPECT_FALSE(prompt.ask("http://early/", early.get_token()).has_value()); // on the loop's thread
    EXPECT_FALSE(answerOf(early, false).has_value());
    EXPECT_FALSE(answerOf(std::stop_source(), true).has_value());

    // The dropped questions are never shown, and the next one gets its turn.
    auto next = std::async(std::launch::async, [&] { return prompt.ask("http://next/", {}); });
    for (int i = 0; i < 1000 && next.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready;
         ++i)
        dispatcher.runPending();
    ASSERT_EQ(next.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    const auto credentials = next.get();
    ASSERT_TRUE(credentials.has_value());
    EXPECT_EQ(credentials->userName, "http://next/");
    EXPECT_EQ(inner.m_calls, 1);
}

TEST(DispatchedPrompt, CancelledAskerLeavesAnOpenDialogWhichKeepsItsTurn)
{
    EventLoopDispatcher dispatcher;
    FakePrompt inner(&dispatcher);
    std::promise<void> close;
    const std::shared_future<void> gate = close.get_future().share();
    inner.m_gate = &gate;
    DispatchedPrompt prompt(dispatcher, inner);
    std::thread loop([&] { dispatcher.run(); });

    std::stop_source firstAbort;
    std::stop_source secondAbort;
    auto first =
        std::async(std::launch::async, [&] { return prompt.ask("http://first/", firstAbort.get_token()); });
    ASSERT_TRUE([&] {
        for (int i = 0; i < 500 && inner.m_calls == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return inner.m_calls == 1;
    }());
    auto second =
        std::async(std::launch::async, [&] { return prompt.ask("http://second/", secondAbort.get_token()); });
    auto third = std::async(std::launch::async, [&] { return prompt.ask("http://third/", {}); });

    // Both cancelled askers return while the first dialog is still open:
    // the one on screen and the one waiting for its turn.
    firstAbort.request_stop();
    EXPECT_EQ(first.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    secondAbort.request_stop();
    EXPECT_EQ(second.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // Nothing opens on top of the dialog still shown.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(inner.m_calls, 1);

    close.set_value();
    EXPECT_FALSE(first.get().has_value()); // the late answer goes nowhere
    EXPECT_FALSE(second.get().has_value());
    const auto credentials = third.get();
    dispatcher.stop();
    loop.join();
    ASSERT_TRUE(credentials.has_value());
    EXPECT_EQ(credentials->userName, "http://third/");
    EXPECT_EQ(inner.m_calls, 2);
    EXPECT_EQ(inner.m_maxShowing, 1);
}

} // namespace
} // namespace quillex
