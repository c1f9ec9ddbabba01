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

} // namespace quillex
