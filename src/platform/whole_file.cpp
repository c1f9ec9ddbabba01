/*
 * Reads and writes whole files. readWholeFile loads a regular file of at most kWholeFileLimit
 * bytes and reports an errno value, or just an optional. writeFileAtomically writes to a hidden
 * temporary file beside the target, syncs it and renames it over the target, so readers see either
 * the old or the new content; it returns strerror text, empty on success.
 */
#include "platform/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quillex {

int readWholeFile(const std::filesystem::path& file, std::string& content)
{
    // O_NONBLOCK keeps the open of a FIFO from hanging before fstat rejects it as not a regular
    // file.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno;
    struct stat st {};
    const int statErr = ::fstat(fd, &st) == 0 ? 0 : errno;
    if (statErr != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        // A folder gives EISDIR; any other non-regular file, such as a FIFO or device, gives
        // EINVAL.
        return statErr != 0 ? statErr : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    }
    // Rejects a file already too large before reading anything; the check in the loop catches
    // growth after fstat.
    if (static_cast<std::uintmax_t>(st.st_size) > kWholeFileLimit) {
        ::close(fd);
        return EFBIG;
    }
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            return err;
        }
        if (n == 0)
            break;
        // Content is cleared only here; on a read error it keeps what was appended so far.
        if (content.size() + static_cast<std::size_t>(n) > kWholeFileLimit) { // it grew meanwhile
            ::close(fd);
            content.clear();
            return EFBIG;
        }
        content.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return 0;
}

std::optional<std::string> readWholeFile(const std::filesystem::path& file)
{
    std::string content;
    // Every error collapses to nullopt, so the errno value is not passed on.
    if (readWholeFile(file, content) != 0)
        return std::nullopt;
    return content;
}

std::string writeFileAtomically(const std::filesystem::path& given, std::string_view bytes,
                                std::optional<unsigned> mode)
{
    // Kept files are often links into a dotfile folder: the link stays.
    std::filesystem::path path = given;
    std::error_code ec;
    // canonical follows the whole chain, so the rename replaces the final file and the link
    // survives; if resolution fails, path stays the link and the rename replaces the link itself.
    if (std::filesystem::is_symlink(given, ec)) {
        if (auto target = std::filesystem::canonical(given, ec); !ec)
            path = std::move(target);
    }
    if (!mode) {
        struct stat st {};
        // Keeps all permission bits of an existing file, e.g. 0600 stays 0600; a new file gets
        // 0644.
        mode = ::stat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 0644u;
    }
    // A hidden name in the same folder: the rename stays within one file
    // system, and no folder walk takes the half-written file for a real one.
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    std::string temp = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    // mkostemp rewrites the XXXXXX in place, hence the writable buffer; "notes.txt" gets a
    // temporary like ".notes.txt.aB3xYz".
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return std::strerror(errno);
    const auto fail = [&](int error) {
        ::close(fd);
        ::unlink(temp.c_str());
        return std::string(std::strerror(error));
    };
    // Needed because mkostemp creates the file with mode 0600.
    if (::fchmod(fd, static_cast<mode_t>(*mode)) != 0)
        return fail(errno);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes is reported as EIO instead of looping forever.
        if (n <= 0)
            return fail(n < 0 ? errno : EIO);
        done += static_cast<std::size_t>(n);
    }
    // Syncing before the rename ensures the new name never points at incomplete data after a
    // crash.
    if (::fsync(fd) != 0)
        return fail(errno);
    // A failed close skips the rename; errno belongs to whichever call failed.
    if (::close(fd) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        return std::strerror(error);
    }
    // The new name lasts through a crash only once the folder is on disk too.
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    // An empty string signals success.
    return {};
}

} // namespace quillex
