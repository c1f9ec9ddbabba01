#pragma once

#include <string>

namespace quillex {

// The folder for this user session's lock file and socket: $XDG_RUNTIME_DIR
// when it is an absolute path to a folder of this user that nobody else may
// write, else /tmp/quillex-UID made for the purpose (mode 0700, checked the
// same way). Never a folder other users can write: they could otherwise put
// a socket there that a second start would talk to. Empty with error set
// when no such folder can be had.
std::string privateRuntimeFolder(std::string& error);

// True when path is a real folder (no symbolic link) owned by this user
// without write permission for group or others; why not in error otherwise.
bool isPrivateFolder(const std::string& path, std::string& error);

} // namespace quillex
