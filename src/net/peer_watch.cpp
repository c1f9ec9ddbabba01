/*
 * Checks a socket for a hang-up by polling it once without waiting.
 */
#include "net/peer_watch.h"

#include <poll.h>

namespace quillex {

bool peerHasHungUp(int fd)
{
    if (fd < 0)
        return false;
    pollfd watched{fd, POLLRDHUP, 0};
    // A poll error or no pending event both count as not hung up.
    if (::poll(&watched, 1, 0) <= 0)
        return false;
    return (watched.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

} // namespace quillex
