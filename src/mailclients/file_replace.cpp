#include "mailclients/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace quillex {
namespace {

[[noreturn]] void fail(const std::filesystem::path& file, int err)
{
    throw std::runtime_error("Die Datei \"" + file.string() +
                             "\" kann nicht gespeichert werden: " + std::strerror(err));
}

} // namespace

std::optional<std::string> readWholeFile(const std::filesystem::path& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string content;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        content.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return content;
}

void replaceFile(const std::filesystem::path& given, std::string_view bytes)
{
    // A link (kept files are often links into a dotfile folder) stays a link:
    // its target gets the new content.
    std::error_code ec;
    std::filesystem::path file = given;
    if (std::filesystem::is_symlink(given, ec)) {
        if (auto target = std::filesystem::canonical(given, ec); !ec)
            file = std::move(target);
    }
    mode_t mode = 0644;
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0)
        mode = st.st_mode & 07777;

    // A hidden name beside the target: the rename stays within one file system,
    // and no folder walk mistakes the half-written file for an account file.
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    std::string temp = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        fail(file, errno);
    auto abandon = [&](int err) {
        ::close(fd);
        ::unlink(temp.c_str());
        fail(file, err);
    };
    if (::fchmod(fd, mode) != 0)
        abandon(errno);
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            abandon(n < 0 ? errno : EIO);
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0)
        abandon(errno);
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        fail(file, err);
    }
    if (::rename(temp.c_str(), file.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        fail(file, err);
    }
}

} // namespace quillex
