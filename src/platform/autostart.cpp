/*
 * Manages the XDG autostart entry. desktopExecValue and execProgram turn a program path into an
 * Exec value and back, desktopEntryValue reads single keys from a desktop file, and Autostart uses
 * them to find the entry in effect and check whether it starts this program. Switching on writes
 * the user's entry through a temporary file and a rename. Switching off deletes the user's entry
 * and, if a machine-wide entry still starts the program, covers it with a hidden user entry.
 * Failures become German messages that show the error number and the user's folder.
 */
#include "platform/autostart.h"

#include "platform/folders.h"
#include "util/string_utils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string_view>

namespace quillex {
namespace {

// If the path contains any of these characters, desktopExecValue wraps it in double quotes;
// otherwise the path is written bare.
constexpr std::string_view kReservedInExec = " \t\n\"'\\><~|&;$*?#()`";

// A desktop file's string value: backslash, line breaks and tabs escaped.
std::string escapeValue(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Reverses escapeValue and also reads \s as a space. A backslash before any other character, or at
// the very end, is kept as written.
std::string unescapeValue(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        switch (text[++i]) {
        case 's':
            out += ' ';
            break;
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        case '\\':
            out += '\\';
            break;
        default:
            out += '\\';
            out += text[i];
        }
    }
    return out;
}

bool fileExists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// mkdir -p; returns 0 or the errno of the step that failed.
int makeFolders(const std::string& path)
{
    // Creates each prefix that ends before a slash, then the whole path. The search starts at
    // index 1, so the root is skipped: "/home/u/x" creates "/home", then "/home/u", then
    // "/home/u/x". An existing folder (EEXIST) counts as success.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return errno;
        if (slash == std::string::npos)
            return 0;
    }
}

// Writes the file through a temporary beside it and a rename, so the desktop
// never reads half an entry; returns 0 or the failing step's errno.
int writeFileAtomically(const std::string& path, const std::string& content)
{
    // The temporary file has a fixed name beside the target. O_NOFOLLOW makes open fail rather
    // than write through a symbolic link under that name.
    const std::string temp = path + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return errno;
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int code = n < 0 ? errno : EIO;
            ::close(fd);
            ::unlink(temp.c_str());
            return code;
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const int code = errno;
        ::unlink(temp.c_str());
        return code;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int code = errno;
        ::unlink(temp.c_str());
        return code;
    }
    return 0;
}

// A hidden entry carries only the fields needed to match and switch off an entry of the same name.
// The full entry adds a comment, an icon and the GNOME enabled flag.
std::string entryText(const std::string& program, bool hidden)
{
    std::string text = "[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=Quillex\n"
                       "Exec=" +
                       desktopExecValue(program) + "\n";
    if (hidden)
        return text + "Hidden=true\n";
    return text + "Comment=Mail über den eigenen Webspace abrufen und versenden\n"
                  "Icon=quillex\n"
                  "Terminal=false\n"
                  "X-GNOME-Autostart-enabled=true\n";
}

std::string fill(std::string text, int code, const std::string& folder)
{
    text = replaceText(text, "%d", std::to_string(code), true, true);
    return replaceText(text, "%s", folder, true, true);
}

} // namespace

AutostartLocations AutostartLocations::platform()
{
    AutostartLocations locations;
    locations.userFolder = configHome() + "/autostart";
    // The system folders keep the order systemConfigFolders gives, and effectiveEntry takes the
    // first one that holds an entry.
    for (const std::string& folder : systemConfigFolders())
        locations.systemFolders.push_back(folder + "/autostart");
    locations.programFile = quillex::programFile();
    return locations;
}

std::string desktopExecValue(const std::string& program)
{
    std::string word;
    // For example, /opt/a$b contains "$", so it is put in double quotes with a backslash before
    // the dollar sign. escapeValue then doubles that backslash for the file. execProgram undoes
    // the three steps in reverse order.
    if (program.find_first_of(kReservedInExec) == std::string::npos) {
        word = program;
    } else {
        word = "\"";
        for (const char c : program) {
            if (c == '"' || c == '`' || c == '$' || c == '\\')
                word += '\\';
            word += c;
        }
        word += '"';
    }
    std::string withFieldCodes;
    // Every percent sign is doubled, because Exec reads a single percent sign as the start of a
    // field code.
    for (const char c : word) {
        withFieldCodes += c;
        if (c == '%')
            withFieldCodes += '%';
    }
    return escapeValue(withFieldCodes);
}

std::optional<std::string> execProgram(const std::string& execValue)
{
    // The file's string escapes are undone first, then the quoting, then the percent doubling.
    // Arguments after the first word are ignored.
    const std::string value = unescapeValue(execValue);
    std::size_t i = value.find_first_not_of(" \t");
    if (i == std::string::npos)
        return std::nullopt;
    std::string word;
    if (value[i] == '"') {
        for (++i;; ++i) {
            if (i >= value.size())
                return std::nullopt; // no closing quote
            if (value[i] == '"')
                break;
            // Inside quotes, a backslash makes the next character literal, so an escaped quote
            // does not end the word.
            if (value[i] == '\\' && i + 1 < value.size())
                ++i;
            word += value[i];
        }
    } else {
        for (; i < value.size() && value[i] != ' ' && value[i] != '\t'; ++i)
            word += value[i];
    }
    return replaceText(word, "%%", "%", false, true);
}

std::optional<std::string> desktopEntryValue(const std::string& file, const std::string& key)
{
    std::ifstream in(file);
    if (!in)
        return std::nullopt;
    std::string line;
    // Keys count only inside the [Desktop Entry] group. Any other group header stops matching
    // until that header appears again.
    bool inEntryGroup = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[') {
            inEntryGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntryGroup)
            continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        // The key name is trimmed of trailing blanks and compared exactly, so Name[de] never
        // matches Name. The first match wins.
        std::string name = line.substr(0, equals);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
            name.pop_back();
        if (name != key)
            continue;
        const std::size_t start = line.find_first_not_of(" \t", equals + 1);
        // A key with nothing after "=" gives an empty string, not nothing. The value comes back
        // raw, with its escapes still in place.
        return start == std::string::npos ? std::string() : line.substr(start);
    }
    return std::nullopt;
}

std::string autostartWriteErrorText(int code, const std::string& folder)
{
    return fill("Eintrag konnte nicht in den Autostart-Ordner geschrieben werden. Fehlercode: %d.\r\n\r\n"
                "Das Ändern des Autostarteintrages ist nur möglich, wenn Sie den Ordner \"%s\" "
                "beschreiben dürfen.",
                code, folder);
}

std::string autostartDeleteErrorText(int code, const std::string& folder)
{
    return fill("Eintrag konnte nicht aus dem Autostart-Ordner gelöscht werden. Fehlercode: %d\r\n\r\n"
                "Das Ändern des Autostarteintrages ist nur möglich, wenn Sie den Ordner \"%s\" "
                "beschreiben dürfen.",
                code, folder);
}

Autostart::Autostart(MessagePresenter& presenter, AutostartLocations locations)
    : m_presenter(presenter), m_locations(std::move(locations))
{}

std::string Autostart::userEntry() const
{
    return m_locations.userFolder + "/" + kAutostartEntryName;
}

std::optional<std::string> Autostart::effectiveEntry() const
{
    if (fileExists(userEntry()))
        return userEntry();
    for (const std::string& folder : m_locations.systemFolders) {
        const std::string entry = folder + "/" + kAutostartEntryName;
        if (fileExists(entry))
            return entry;
    }
    return std::nullopt;
}

bool Autostart::startsThisProgram(const std::string& entry) const
{
    // A hidden entry never counts, whatever its Exec says; the value must be exactly "true".
    if (desktopEntryValue(entry, "Hidden") == "true")
        return false;
    const std::optional<std::string> exec = desktopEntryValue(entry, "Exec");
    const std::optional<std::string> program = exec ? execProgram(*exec) : std::nullopt;
    // An empty programFile never matches, so autostart then reads as off.
    return program && !m_locations.programFile.empty() && upper(*program) == upper(m_locations.programFile);
}

bool Autostart::isAutoStart() const
{
    const std::optional<std::string> entry = effectiveEntry();
    return entry && startsThisProgram(*entry);
}

void Autostart::setAutoStart(bool enable)
{
    if (enable) {
        // Switching on always writes the full user entry, replacing a user entry that was hidden
        // or that started something else.
        if (const int code = makeFolders(m_locations.userFolder); code != 0) {
            showWriteError(code);
            return;
        }
        if (const int code = writeFileAtomically(userEntry(), entryText(m_locations.programFile, false));
            code != 0)
            showWriteError(code);
        return;
    }
    // Switching off when the entry in effect does not start this program is reported as a delete
    // failure with ENOENT.
    if (!isAutoStart()) {
        showDeleteError(ENOENT);
        return;
    }
    // The user's own entry is removed first. If a machine-wide entry then comes into effect, the
    // next check finds it.
    if (fileExists(userEntry()) && ::unlink(userEntry().c_str()) != 0) {
        showDeleteError(errno);
        return;
    }
    // A machine-wide entry cannot be removed by its user; an entry of the same
    // name marked hidden switches it off for this user alone.
    if (isAutoStart()) {
        int code = makeFolders(m_locations.userFolder);
        if (code == 0)
            code = writeFileAtomically(userEntry(), entryText(m_locations.programFile, true));
        // A failure to create the folder or write the hidden entry is reported as a delete
        // failure, because the program would still start.
        if (code != 0)
            showDeleteError(code);
    }
}

void Autostart::showWriteError(int code)
{
    messageBox(m_presenter, autostartWriteErrorText(code, m_locations.userFolder), "Quillex", MsgKind::Error,
               MsgButtons::Ok);
}

void Autostart::showDeleteError(int code)
{
    messageBox(m_presenter, autostartDeleteErrorText(code, m_locations.userFolder), "Quillex", MsgKind::Error,
               MsgButtons::Ok);
}

} // namespace quillex
