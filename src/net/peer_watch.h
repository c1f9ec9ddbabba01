#pragma once

namespace quillex {

// True once the peer of the connected socket fd has hung up (closed its side
// or reset the connection); never blocks and reads nothing, so bytes the
// peer sent before stay for the owner of the socket.
bool peerHasHungUp(int fd);

} // namespace quillex
