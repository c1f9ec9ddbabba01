/*
 * Test double for message boxes. present logs the arguments of each call and takes its reply from
 * a first-in first-out queue that answerNext fills, falling back to Ok when the queue is empty.
 * One mutex guards both the log and the queue.
 */
#pragma once

#include "platform/message_box.h"

#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace quillex::test {

// Records every message box and answers from a queue (Ok when it runs dry).
class RecordingPresenter final : public MessagePresenter {
public:
    struct Shown {
        std::string text;
        std::string caption;
        MsgKind kind;
        MsgButtons buttons;
    };

    MsgResult present(const std::string& text, const std::string& caption, MsgKind kind,
                      MsgButtons buttons) override
    {
        std::lock_guard lock(m_mutex);
        m_shown.push_back({text, caption, kind, buttons});
        if (m_answers.empty())
            return MsgResult::Ok;
        const MsgResult r = m_answers.front();
        m_answers.pop_front();
        return r;
    }

    void answerNext(MsgResult r)
    {
        std::lock_guard lock(m_mutex);
        m_answers.push_back(r);
    }

    // Returns a copy made under the lock, so a test can inspect it while another thread keeps
    // presenting.
    std::vector<Shown> shown() const
    {
        std::lock_guard lock(m_mutex);
        return m_shown;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Shown> m_shown;
    std::deque<MsgResult> m_answers;
};

} // namespace quillex::test
