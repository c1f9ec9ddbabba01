#pragma once

#include "platform/credentials_prompt.h"
#include "platform/event_loop_dispatcher.h"

#include <mutex>

namespace quillex {

// Shows an inner prompt on the dispatcher's thread while the asking
// connection thread waits. One prompt at a time: a second asker waits for the
// first to be answered. When the dispatcher has stopped before the prompt
// could be shown, the answer is Cancel, so a connection never hangs on a loop
// that has ended. The dispatcher and the inner prompt must outlive this object.
class DispatchedPrompt final : public CredentialsPrompt {
public:
    DispatchedPrompt(EventLoopDispatcher& dispatcher, CredentialsPrompt& inner);

    std::optional<Credentials> ask(const std::string& url) override;

private:
    EventLoopDispatcher& m_dispatcher;
    CredentialsPrompt& m_inner;
    std::mutex m_oneAtATime;
};

} // namespace quillex
