/*
 * Tries the exclusive lock once, without waiting, and keeps the descriptor open only when it got
 * it, since closing the descriptor releases the lock.
 */
#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quillex {

InstanceLock::InstanceLock(const std::string& lockFile)
{
    m_fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0) {
        m_error = "cannot open the lock file \"" + lockFile + "\": " + std::strerror(errno);
        return;
    }
    if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
        m_state = State::Acquired;
        return;
    }
    // EWOULDBLOCK means another process holds the lock; any other error leaves the state Failed.
    if (errno == EWOULDBLOCK) {
        m_state = State::Taken;
    } else {
        m_error = "cannot lock \"" + lockFile + "\": " + std::strerror(errno);
    }
    ::close(m_fd);
    m_fd = -1;
}

InstanceLock::~InstanceLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

} // namespace quillex
