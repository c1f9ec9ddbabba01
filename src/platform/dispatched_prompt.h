#pragma once

#include "platform/credentials_prompt.h"
#include "platform/dispatcher.h"

#include <memory>

namespace quillex {

// Shows an inner prompt on the dispatcher's thread while the asking
// connection thread waits. One prompt at a time: a second asker waits until
// the first dialog has closed. The answer is Cancel, without waiting further,
// when the dispatcher has stopped before the prompt could be shown or when
// the asker's request is cancelled; a dropped question is never shown later,
// and a dialog already on screen when its request is cancelled stays until
// the user closes it, its answer unused. So a connection never hangs on a
// loop that has ended, nor keeps a stopping server waiting for the user.
// The dispatcher and the inner prompt must outlive this object.
class DispatchedPrompt final : public CredentialsPrompt {
public:
    DispatchedPrompt(LoopDispatcher& dispatcher, CredentialsPrompt& inner);

    std::optional<Credentials> ask(const std::string& url, std::stop_token cancel) override;

private:
    struct Shared;

    LoopDispatcher& m_dispatcher;
    CredentialsPrompt& m_inner;
    // Shared with the tasks on the dispatcher's queue, which may run after
    // their asker has given up.
    std::shared_ptr<Shared> m_shared;
};

} // namespace quillex
