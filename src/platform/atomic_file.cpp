/*
 * Replaces a file's contents so a reader finds either the old bytes or the new ones. The bytes go
 * to a uniquely named temporary file beside the target, are flushed to disk, and are renamed over
 * the target; the folder is flushed last. The result is empty on success, otherwise the system's
 * error text.
 */
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quillex {

std::string writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                                std::optional<unsigned> mode)
{
    // Without a given mode, the existing file's permission bits are kept, or 0644 for a new file.
    if (!mode) {
        struct stat st {};
        mode = ::stat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 0644u;
    }
    std::string temp = path.string() + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return std::strerror(errno);
    const auto fail = [&](int error) {
        ::close(fd);
        ::unlink(temp.c_str());
        return std::string(std::strerror(error));
    };
    if (::fchmod(fd, static_cast<mode_t>(*mode)) != 0)
        return fail(errno);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail(n < 0 ? errno : EIO);
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0)
        return fail(errno);
    // If close fails, the rename is skipped, so the target keeps its old contents and the
    // temporary file is removed.
    if (::close(fd) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        return std::strerror(error);
    }
    // The new name lasts through a crash only once the folder is on disk too.
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

} // namespace quillex
