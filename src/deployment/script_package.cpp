#include "deployment/script_package.h"

#include "net/form_encoding.h"
#include "platform/codepage.h"
#include "platform/whole_file.h"
#include "settings/stream_cipher.h"
#include "util/ascii.h"
#include "util/string_utils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>

namespace quillex {
namespace {

static_assert(kScriptPackageKey.size() == 56);
static_assert(1 + kPackageNameCapacity + 8 + 8 == kPackageEntrySize);

std::string inQuotes(const std::string& path)
{
    return "\"" + path + "\"";
}

// The package file, opened for one call. Reads go by absolute position, so a
// directory entry and the data it points at are read the same way.
class PackageFile {
public:
    explicit PackageFile(const std::string& path) : m_path(path)
    {
        // Non-blocking only so that a named pipe cannot hold the open; it
        // changes nothing for a regular file.
        m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (m_fd < 0)
            fail(errno);
        struct stat st {};
        if (::fstat(m_fd, &st) != 0)
            fail(errno);
        if (!S_ISREG(st.st_mode))
            fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
        m_size = static_cast<std::uint64_t>(st.st_size);
    }
    ~PackageFile() { ::close(m_fd); }
    PackageFile(const PackageFile&) = delete;
    PackageFile& operator=(const PackageFile&) = delete;

    std::uint64_t size() const { return m_size; }
    const std::string& path() const { return m_path; }

    // count bytes at position, which the caller has checked against size().
    // A file that shrank meanwhile is reported, not padded.
    Bytes read(std::uint64_t position, std::size_t count) const
    {
        Bytes out(count);
        std::size_t done = 0;
        while (done < count) {
            const ssize_t n =
                ::pread(m_fd, out.data() + done, count - done, static_cast<off_t>(position + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                throw ScriptPackageError("Die Datei " + inQuotes(m_path) +
                                         " kann nicht gelesen werden: " + std::strerror(n < 0 ? errno : EIO));
            done += static_cast<std::size_t>(n);
        }
        return out;
    }

private:
    [[noreturn]] void fail(int code)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        throw ScriptPackageError("Die Datei " + inQuotes(m_path) +
                                 " kann nicht geöffnet werden: " + std::strerror(code));
    }

    std::string m_path;
    int m_fd = -1;
    std::uint64_t m_size = 0;
};

std::uint64_t readLittleEndian(const std::uint8_t* p, std::size_t n)
{
    std::uint64_t v = 0;
    for (std::size_t i = n; i-- > 0;)
        v = (v << 8) | p[i];
    return v;
}

void appendLittleEndian(Bytes& out, std::uint64_t v, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

ScriptPackageDirectoryEntry parseEntry(const Bytes& record)
{
    ScriptPackageDirectoryEntry e;
    const std::size_t length = std::min<std::size_t>(record[0], kPackageNameCapacity);
    e.name.assign(reinterpret_cast<const char*>(record.data() + 1), length);
    e.size = static_cast<std::int64_t>(readLittleEndian(record.data() + 256, 8));
    e.position = static_cast<std::int64_t>(readLittleEndian(record.data() + 264, 8));
    return e;
}

// Walks the directory until visit returns true. Stops at N entries and where
// the next entry would not fit in the file: a count larger than the directory
// is read as the end of the directory, never as an entry from beyond the file.
template <typename Visit> void walkDirectory(const PackageFile& file, Visit visit)
{
    if (file.size() < kPackageCountSize)
        throw ScriptPackageError("Das Script-Paket " + inQuotes(file.path()) +
                                 " ist beschädigt: es ist kürzer als die Anzahl der Einträge (" +
                                 std::to_string(file.size()) + " Bytes).");
    const Bytes head = file.read(0, kPackageCountSize);
    const std::uint64_t count = readLittleEndian(head.data(), kPackageCountSize);
    std::uint64_t position = kPackageCountSize;
    for (std::uint64_t i = 0; i < count && position + kPackageEntrySize <= file.size(); ++i) {
        if (visit(parseEntry(file.read(position, kPackageEntrySize))))
            return;
        position += kPackageEntrySize;
    }
}

// The 8-bit form of a name, or nothing when it has none.
std::optional<std::string> storedName(const std::string& utf8)
{
    return utf8ToCp1252(utf8);
}

// Leading and trailing characters of code 0-32 go; width is 1 or 2 bytes.
Bytes stripBlanks(const std::uint8_t* data, std::size_t size, std::size_t width)
{
    const std::size_t units = size / width;
    auto code = [&](std::size_t i) {
        return width == 1 ? data[i] : static_cast<unsigned>(data[2 * i] | (data[2 * i + 1] << 8));
    };
    std::size_t first = 0;
    std::size_t last = units;
    while (first < last && code(first) <= 32)
        ++first;
    while (last > first && code(last - 1) <= 32)
        --last;
    return Bytes(data + first * width, data + last * width);
}

// Bytes as the 8-bit text the replacement routine works on, and back. Every
// byte has a character and comes back as itself, so nothing outside the
// replaced text changes.
std::string bytesAsText(const Bytes& bytes)
{
    return cp1252ToUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

Bytes textAsBytes(const std::string& text)
{
    const std::string bytes = utf8ToCp1252Lossy(text);
    return Bytes(bytes.begin(), bytes.end());
}

} // namespace

std::vector<ScriptPackageDirectoryEntry> readScriptPackageDirectory(const std::string& packagePath)
{
    const PackageFile file(packagePath);
    std::vector<ScriptPackageDirectoryEntry> entries;
    walkDirectory(file, [&](ScriptPackageDirectoryEntry e) {
        entries.push_back(std::move(e));
        return false;
    });
    return entries;
}

bool loadScriptFromPackage(const std::string& name, MemoryStream& stream, bool textMode,
                           MessagePresenter& presenter, const std::string& packagePath)
{
    const std::string lower = toLowerAscii(name);
    stream = MemoryStream();

    const PackageFile file(packagePath);
    const auto lowerStored = storedName(lower);
    const auto upperStored = storedName(toUpperAscii(name));
    std::optional<ScriptPackageDirectoryEntry> found;
    walkDirectory(file, [&](ScriptPackageDirectoryEntry e) {
        if ((lowerStored && e.name == *lowerStored) || (upperStored && e.name == *upperStored))
            found = std::move(e);
        return found.has_value();
    });
    if (!found) {
        messageBox(presenter, "Fehler im Script-Paket, das Script " + lower + " wurde nicht gefunden.", {},
                   MsgKind::Error);
        return false;
    }

    // Checked before anything is allocated: a damaged size must not become a
    // huge buffer or a read from beyond the file.
    const auto fileSize = file.size();
    if (found->size < 0 || found->position < 0 || static_cast<std::uint64_t>(found->position) > fileSize ||
        static_cast<std::uint64_t>(found->size) > fileSize - static_cast<std::uint64_t>(found->position))
        throw ScriptPackageError("Das Script-Paket " + inQuotes(packagePath) +
                                 " ist beschädigt: der Eintrag " + lower + " (Position " +
                                 std::to_string(found->position) + ", Größe " + std::to_string(found->size) +
                                 ") liegt außerhalb der Datei (" + std::to_string(fileSize) + " Bytes).");

    MemoryStream entry(
        file.read(static_cast<std::uint64_t>(found->position), static_cast<std::size_t>(found->size)));
    const std::string key(kScriptPackageKey);
    std::size_t width = 0;
    if (decryptStream(entry, key))
        width = 2;
    else if (decryptStreamAnsiKey(entry, key))
        width = 1;
    else
        entry.position = std::min(kCipherCheckBlockSize, entry.size());

    if (textMode && width != 0)
        stream.data = stripBlanks(entry.data.data() + entry.position, entry.remaining(), width);
    else
        stream.data = entry.readToEnd();
    stream.position = 0;
    return true;
}

std::string phpQuotedPasswordBytes(const std::string& scriptPassword)
{
    std::string out;
    for (const char c : programTextBytes(scriptPassword)) {
        // These three bytes never occur inside a UTF-8 sequence, so escaping
        // byte by byte is right for either form.
        if (c == '\\' || c == '$' || c == '"')
            out += '\\';
        out += c;
    }
    return out;
}

void prepareScript(const std::string& name, MemoryStream& stream, const std::string& scriptPassword)
{
    if (!equalsIgnoreAsciiCase(name, kMainScriptName))
        return;
    const std::string password = cp1252ToUtf8(phpQuotedPasswordBytes(scriptPassword));
    const std::string script = replaceString(bytesAsText(stream.data), kScriptPasswordPlaceholder,
                                             "\"" + password + "\";", ReplaceFlags::None);
    stream.data = textAsBytes(script);
    stream.position = 0;
}

void writeScriptPackage(const std::vector<ScriptPackageEntry>& entries, const std::string& path)
{
    if (entries.size() > std::numeric_limits<std::uint32_t>::max())
        throw ScriptPackageError("Zu viele Einträge für ein Script-Paket: " + std::to_string(entries.size()));

    std::vector<std::string> names;
    for (const auto& e : entries) {
        const auto stored = storedName(e.name);
        if (!stored || stored->empty() || stored->size() > kPackageNameCapacity)
            throw ScriptPackageError("Der Name \"" + e.name +
                                     "\" kann nicht im Script-Paket stehen: erlaubt sind 1 bis 255 Zeichen "
                                     "aus Windows-1252.");
        // A search asks for the name in lower or upper case only.
        if (*stored != toLowerAscii(*stored) && *stored != toUpperAscii(*stored))
            throw ScriptPackageError(
                "Der Name \"" + e.name +
                "\" würde im Script-Paket nie gefunden: er muss ganz klein oder ganz groß "
                "geschrieben sein.");
        for (const auto& earlier : names)
            if (equalsIgnoreAsciiCase(earlier, *stored))
                throw ScriptPackageError("Der Name \"" + e.name + "\" steht zweimal im Script-Paket.");
        names.push_back(*stored);
    }

    std::vector<Bytes> data;
    const std::string key(kScriptPackageKey);
    for (const auto& e : entries) {
        MemoryStream plain(e.content);
        MemoryStream enciphered;
        encryptStreamAnsiKey(plain, enciphered, key);
        data.push_back(std::move(enciphered.data));
    }

    Bytes out;
    appendLittleEndian(out, entries.size(), kPackageCountSize);
    std::uint64_t position = kPackageCountSize + kPackageEntrySize * entries.size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        Bytes record(1 + kPackageNameCapacity, 0);
        record[0] = static_cast<std::uint8_t>(names[i].size());
        std::copy(names[i].begin(), names[i].end(), record.begin() + 1);
        appendLittleEndian(record, data[i].size(), 8);
        appendLittleEndian(record, position, 8);
        out.insert(out.end(), record.begin(), record.end());
        position += data[i].size();
    }
    for (const auto& d : data)
        out.insert(out.end(), d.begin(), d.end());

    // The package ships beside the program and is read by every user.
    const std::string_view bytes(reinterpret_cast<const char*>(out.data()), out.size());
    if (const std::string why = writeFileAtomically(path, bytes, 0644); !why.empty())
        throw ScriptPackageError("Die Datei " + inQuotes(path) + " kann nicht geschrieben werden: " + why);
}

} // namespace quillex
