#pragma once

#include <string>

namespace quillex {

// The mark of the one running instance of a user session: an exclusive
// flock() on a lock file in the session's private runtime folder. The kernel
// drops the lock when the process ends however it ends, so a file left behind
// by a killed instance never blocks the next start. The file itself stays.
class InstanceLock {
public:
    enum class State {
        Acquired, // this process is the instance
        Taken,    // another process holds the lock
        Failed,   // the file could not be opened or locked (see error())
    };

    explicit InstanceLock(const std::string& lockFile);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    State state() const { return m_state; }
    const std::string& error() const { return m_error; }

private:
    int m_fd = -1;
    State m_state = State::Failed;
    std::string m_error;
};

} // namespace quillex
