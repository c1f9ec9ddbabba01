/*
 * Finds a folder for this session's files that only this user can write: privateRuntimeFolder
 * tries $XDG_RUNTIME_DIR, then makes /tmp/quillex-UID, and each candidate must pass
 * isPrivateFolder.
 */
#include "platform/runtime_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace quillex {

bool isPrivateFolder(const std::string& path, std::string& error)
{
    struct stat st {};
    // lstat rather than stat, so a symbolic link is seen as a link and fails the folder test
    // instead of being followed.
    if (::lstat(path.c_str(), &st) != 0) {
        error = "\"" + path + "\": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        error = "\"" + path + "\" is not a folder";
        return false;
    }
    if (st.st_uid != ::getuid()) {
        error = "\"" + path + "\" belongs to user " + std::to_string(st.st_uid) + ", not to " +
                std::to_string(::getuid());
        return false;
    }
    // Only write bits for group or others refuse the folder; read and search bits for them are
    // accepted.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        error = "\"" + path + "\" may be written by other users";
        return false;
    }
    return true;
}

std::string privateRuntimeFolder(std::string& error)
{
    // Kept only to prefix the fallback's error, so a double failure reports both reasons.
    std::string whyNotRuntimeDir;
    // An unset, empty or relative value is skipped without recording a reason.
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && xdg[0] == '/') {
        if (isPrivateFolder(xdg, whyNotRuntimeDir))
            return xdg;
    }
    const std::string fallback = "/tmp/quillex-" + std::to_string(::getuid());
    // EEXIST is accepted because the folder may remain from an earlier start; mkdir's mode applies
    // only on creation, so the check below decides whether an existing one is usable.
    if (::mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "cannot create \"" + fallback + "\": " + std::strerror(errno);
        return {};
    }
    if (!isPrivateFolder(fallback, error)) {
        if (!whyNotRuntimeDir.empty())
            error = whyNotRuntimeDir + "; " + error;
        return {};
    }
    return fallback;
}

} // namespace quillex
