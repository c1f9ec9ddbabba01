#include "settings/log_class.h"

#include "platform/codepage.h"
#include "platform/date_time.h"
#include "platform/whole_file.h"
#include "util/utf8.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <limits>

namespace quillex {
namespace {

constexpr const char* kLogFileName = "quillex.log";
constexpr std::int64_t kMegabyte = 1'048'576;

// Closes a file descriptor when the scope ends.
class FileHandle {
public:
    explicit FileHandle(int fd = -1) : m_fd(fd) {}
    ~FileHandle() { reset(); }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

// Opens the log, creating it when missing. The folder is made again if it
// vanished while the program ran, so deleting it does not end the log.
int openLog(const std::string& path, const std::string& folder, int flags)
{
    int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        // The log names accounts and servers: readable by its owner only.
        fd = ::open(path.c_str(), flags | O_CREAT | O_CLOEXEC, 0600);
    }
    return fd;
}

bool writeAll(int fd, const char* data, std::size_t size, off_t offset = -1)
{
    while (size > 0) {
        const ssize_t n = offset < 0 ? ::write(fd, data, size) : ::pwrite(fd, data, size, offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
        if (offset >= 0)
            offset += n;
    }
    return true;
}

bool readAll(int fd, std::string& out, off_t offset, std::size_t size)
{
    out.resize(size);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, out.data() + done, size - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::int64_t fileSize(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

// True for what may end or start a line where the log is read (a viewer, a
// terminal, a program reading it line by line) or steer a terminal: the C0
// and C1 control characters, DEL, and the Unicode line and paragraph
// separators.
bool isLineControl(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

// The message as it goes into the file. Much of what is logged comes from
// outside (subjects, user and server names, script answers, error texts), so
// every control character becomes a blank here, once for all callers: no
// text can write a line of its own that passes for an entry. The file stays
// valid UTF-8 whatever the caller passes: a byte that is not part of a valid
// sequence is taken as a Windows-1252 character, which is what stray bytes in
// server answers usually are.
std::string logText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const auto [codePoint, len] = decodeUtf8At(text, pos);
        if (len == 0) {
            const std::string character = cp1252ToUtf8(text.substr(pos, 1));
            out += isLineControl(decodeUtf8At(character, 0).first) ? " " : character;
            ++pos;
            continue;
        }
        if (isLineControl(codePoint))
            out += ' ';
        else
            out.append(text.substr(pos, len));
        pos += len;
    }
    return out;
}

// The tail of the log that stays after a trim: the last maxBytes + 1 bytes,
// starting after the first CR LF in them so that the file starts at a line.
std::string keptPart(std::string tail)
{
    const std::size_t lineEnd = tail.find("\r\n");
    // The CR LF that ends the newest entry is no boundary to cut at: a tail
    // that holds no other keeps its bytes instead of losing the new entry.
    if (lineEnd != std::string::npos && lineEnd + 2 < tail.size()) {
        tail.erase(0, lineEnd + 2);
        return tail;
    }
    // Cut inside a line: drop the remains of a character split by the cut.
    std::size_t partial = 0;
    while (partial < 3 && partial < tail.size() && (static_cast<unsigned char>(tail[partial]) & 0xC0) == 0x80)
        ++partial;
    tail.erase(0, partial);
    return tail;
}

// Replaces the log's content by kept. A new file renamed over the old one
// leaves either the old or the trimmed log behind, never half of one; where
// no new file can be made the log is rewritten in place.
void replaceContent(int fd, const std::string& path, const std::string& kept)
{
    if (writeFileAtomically(path, kept).empty())
        return;
    if (::ftruncate(fd, 0) == 0)
        writeAll(fd, kept.data(), kept.size(), 0);
}

} // namespace

void LogClass::setDataPath(const std::string& folder)
{
    std::lock_guard lock(m_mutex);
    // An empty folder stays empty (no log) rather than becoming "/", the root.
    m_dataPath = folder;
    if (!m_dataPath.empty() && m_dataPath.back() != '/')
        m_dataPath += '/';
    if (!m_dataPath.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(m_dataPath, ec);
    }
}

std::string LogClass::dataPath() const
{
    std::lock_guard lock(m_mutex);
    return m_dataPath;
}

void LogClass::setMaxLogFileSize(std::int64_t megabytes)
{
    std::lock_guard lock(m_mutex);
    m_maxLogFileSize = megabytes;
}

std::int64_t LogClass::maxLogFileSize() const
{
    std::lock_guard lock(m_mutex);
    return m_maxLogFileSize;
}

LogClass::~LogClass()
{
    setOnUpdate(nullptr);
}

void LogClass::writeToLog(const std::string& message)
{
    std::unique_lock lock(m_mutex, std::defer_lock);
    try {
        lock.lock();
        if (locked || m_quitRequested || m_dataPath.empty())
            return;
        const std::string path = m_dataPath + kLogFileName;
        std::int64_t notedSize = 0;
        {
            FileHandle file(openLog(path, m_dataPath, O_WRONLY | O_APPEND));
            if (!file)
                return;
            const std::string entry = formatDateTime(now()) + " - " + logText(message) + "\r\n";
            const std::int64_t before = fileSize(file.get());
            if (!writeAll(file.get(), entry.data(), entry.size())) {
                // No half line stays behind to run into the next entry.
                if (before >= 0 && ::ftruncate(file.get(), before) != 0) {
                    // The partial entry stays; there is nothing more to try.
                }
                return;
            }
            notedSize = fileSize(file.get());
        }
        trim(path, notedSize);
    } catch (...) {
        // Logging must never take the program down.
        return;
    }
    raiseOnUpdate(lock);
}

void LogClass::raiseOnUpdate(std::unique_lock<std::mutex>& lock)
{
    const auto handler = m_onUpdate;
    if (!handler) {
        lock.unlock();
        return;
    }
    const RunningHandler call{std::this_thread::get_id(), m_handlerGeneration};
    m_runningHandlers.push_back(call);
    // Outside the lock, so the handler may read the log.
    lock.unlock();
    try {
        (*handler)();
    } catch (...) {
        // A failing viewer must not take the writer down.
    }
    lock.lock();
    const auto it = std::find_if(m_runningHandlers.begin(), m_runningHandlers.end(), [&](const auto& r) {
        return r.thread == call.thread && r.generation == call.generation;
    });
    if (it != m_runningHandlers.end())
        m_runningHandlers.erase(it);
    lock.unlock();
    m_handlerEnded.notify_all();
}

void LogClass::trim(const std::string& path, std::int64_t notedSize)
{
    const auto capOf = [](std::int64_t megabytes) {
        constexpr std::int64_t kLargest = std::numeric_limits<std::int64_t>::max() / kMegabyte - 1;
        return (megabytes > kLargest ? kLargest : megabytes) * kMegabyte;
    };
    if (notedSize <= capOf(m_maxLogFileSize))
        return;
    locked = true;
    if (m_maxLogFileSize <= 0)
        m_maxLogFileSize = 1;
    const std::int64_t cap = capOf(m_maxLogFileSize);
    try {
        FileHandle file(openLog(path, m_dataPath, O_RDWR));
        const std::int64_t size = file ? fileSize(file.get()) : -1;
        std::string tail;
        if (size >= cap) {
            const std::int64_t keep = size < cap + 1 ? size : cap + 1;
            if (readAll(file.get(), tail, static_cast<off_t>(size - keep), static_cast<std::size_t>(keep)))
                replaceContent(file.get(), path, keptPart(std::move(tail)));
        }
    } catch (...) {
        // An error ends the trim; the log stays usable.
    }
    locked = false;
}

std::string LogClass::loadLog()
{
    std::lock_guard lock(m_mutex);
    if (m_dataPath.empty())
        return {};
    FileHandle file(::open((m_dataPath + kLogFileName).c_str(), O_RDONLY | O_CLOEXEC));
    if (!file)
        return {};
    const std::int64_t size = fileSize(file.get());
    std::string bytes;
    if (size <= 0 || !readAll(file.get(), bytes, 0, static_cast<std::size_t>(size)))
        return {};
    // Older logs, or text put there by others, are in the 8-bit code page.
    return bytesToUtf8(bytes);
}

void LogClass::deleteLog()
{
    std::unique_lock lock(m_mutex);
    if (locked)
        return;
    if (!m_dataPath.empty())
        ::unlink((m_dataPath + kLogFileName).c_str());
    raiseOnUpdate(lock);
}

void LogClass::setOnUpdate(std::function<void()> onUpdate)
{
    std::unique_lock lock(m_mutex);
    m_onUpdate = onUpdate ? std::make_shared<const std::function<void()>>(std::move(onUpdate)) : nullptr;
    const std::uint64_t replaced = ++m_handlerGeneration;
    // A handler that replaces itself (or one of its own thread further up
    // the stack) would wait for itself.
    const auto self = std::this_thread::get_id();
    if (std::any_of(m_runningHandlers.begin(), m_runningHandlers.end(),
                    [&](const auto& r) { return r.thread == self; }))
        return;
    m_handlerEnded.wait(lock, [&] {
        return std::none_of(m_runningHandlers.begin(), m_runningHandlers.end(),
                            [&](const auto& r) { return r.generation < replaced; });
    });
}

void LogClass::requestQuit()
{
    m_quitRequested = true;
}

} // namespace quillex
