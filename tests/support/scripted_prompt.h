#pragma once

#include "platform/credentials_prompt.h"

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quillex::test {

// A credentials prompt that answers from a queue (Cancel when it runs dry)
// and remembers for which addresses it was asked.
class ScriptedPrompt final : public CredentialsPrompt {
public:
    void answer(std::string userName, std::string password)
    {
        std::lock_guard lock(m_mutex);
        m_answers.push_back(Credentials{std::move(userName), std::move(password)});
    }
    void cancel()
    {
        std::lock_guard lock(m_mutex);
        m_answers.push_back(std::nullopt);
    }
    // Answers every question with the same entries.
    void answerAlways(std::string userName, std::string password)
    {
        std::lock_guard lock(m_mutex);
        m_always = Credentials{std::move(userName), std::move(password)};
    }

    std::optional<Credentials> ask(const std::string& url, std::stop_token) override
    {
        std::lock_guard lock(m_mutex);
        m_asked.push_back(url);
        if (m_always)
            return m_always;
        if (m_answers.empty())
            return std::nullopt;
        auto next = m_answers.front();
        m_answers.pop_front();
        return next;
    }

    std::vector<std::string> asked() const
    {
        std::lock_guard lock(m_mutex);
        return m_asked;
    }

private:
    mutable std::mutex m_mutex;
    std::deque<std::optional<Credentials>> m_answers;
    std::optional<Credentials> m_always;
    std::vector<std::string> m_asked;
};

} // namespace quillex::test
