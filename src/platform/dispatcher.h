#pragma once

#include <functional>

namespace quillex {

// Hands work to the owner's thread (the UI thread in the desktop program, the
// main loop in the gateway). post() queues and returns at once: a connection
// thread must never wait for the owner, which may itself be waiting for the
// servers to stop.
class Dispatcher {
public:
    virtual ~Dispatcher() = default;
    virtual void post(std::function<void()> task) = 0;
};

// A dispatcher whose loop can say which thread runs it and whether it has
// ended: what a caller needs that waits for a task's answer (the credentials
// prompt), so it neither waits for its own thread nor for a loop that is gone.
class LoopDispatcher : public Dispatcher {
public:
    virtual bool isOwnerThread() const = 0;
    virtual bool stopped() const = 0;
};

} // namespace quillex
