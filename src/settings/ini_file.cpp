/*
 * Loads an INI file into a map from folded section name to folded key name to value, and rStr
 * looks values up under the caller-set section. setOpen works out the path from the location and
 * refuses anything that is not a regular file. It then makes an existing file owner-writable and
 * parses it, or, for a missing file, proves that the folder takes a new file. openForReading only
 * reads. Every failure leaves the store closed with its code in m_error, and changing the file
 * name closes the store, so one of the two opens must follow before reads.
 */
#include "settings/ini_file.h"

#include "platform/codepage.h"
#include "platform/folders.h"
#include "platform/message_box.h"
#include "platform/registry_hive.h"
#include "platform/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <sstream>

namespace quillex {
namespace {

// Maps an errno to the store's codes: ENOENT and ENOTDIR give 3, EACCES, EPERM and EROFS give 5,
// and any other number passes through unchanged, so EFBIG from the reader stays EFBIG.
int codeOfErrno(int err)
{
    switch (err) {
    case ENOENT:
    case ENOTDIR:
        return 3;
    case EACCES:
    case EPERM:
    case EROFS:
        return 5;
    default:
        return err;
    }
}

// The error code for a path that exists but is no regular file.
int codeOfNonFile(mode_t mode)
{
    return S_ISDIR(mode) ? EISDIR : EINVAL;
}

// Strips blanks, tabs, CR, FF and VT from both ends but not LF; the CR matters because getline
// leaves the CR of a CR LF line in place. A string of blanks alone gives "".
std::string trim(std::string_view s)
{
    const auto first = s.find_first_not_of(" \t\r\f\v");
    if (first == std::string_view::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r\f\v");
    return std::string(s.substr(first, last - first + 1));
}

} // namespace

IniFile::IniFile(MessagePresenter* presenter) : m_presenter(presenter) {}

void IniFile::setIniFileName(const std::string& name)
{
    // Dropping the entries first means values of the old file are never answered under the new
    // name.
    close();
    m_fileName = name;
}

void IniFile::setDefFilePath(const std::string& folder)
{
    m_defFilePath = folder;
    if (!m_defFilePath.empty() && !m_defFilePath.ends_with('/'))
        m_defFilePath += '/';
}

std::string IniFile::winDir()
{
    return "/";
}

std::string IniFile::progDir()
{
    const std::string dir = programFolder();
    return dir.ends_with('/') ? dir : dir + '/';
}

// DefUser relies on setDefFilePath having added the "/"; an empty default folder leaves the bare
// name, taken relative to the working folder.
std::string IniFile::resolvePath() const
{
    switch (m_location) {
    case IniLocation::WinDir:
        return winDir() + m_fileName;
    case IniLocation::ProgDir:
        return progDir() + m_fileName;
    case IniLocation::User:
        return m_fileName;
    case IniLocation::DefUser:
        return m_defFilePath + m_fileName;
    }
    // Reached only for a value outside the four named locations.
    return m_fileName;
}

void IniFile::close()
{
    m_open = false;
    m_entries.clear();
}

void IniFile::setOpen(bool open)
{
    close();
    // The code is cleared before the open test, so setOpen(false) also resets an earlier error.
    m_error = 0;
    if (!open)
        return;
    const std::string path = resolvePath();
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        // A folder would gain owner-write below and a FIFO would block the read.
        m_error = codeOfNonFile(st.st_mode);
        return;
    }
    if (exists) {
        // Clear a read-only flag the owner set; reading needs no more, but the
        // file must stay usable for the program that owns it.
        ::chmod(path.c_str(), st.st_mode | S_IWUSR);
        // The chmod result is ignored on purpose: this access test decides, so a chmod that
        // failed, for example on another user's file, ends here with code 5.
        if (::access(path.c_str(), W_OK) != 0) {
            m_error = 5;
            if (m_presenter)
                messageBox(*m_presenter,
                           "Kann Schreibschutz von " + path + " nicht entfernen! / Can't remove R/W flag.",
                           {}, MsgKind::Error, MsgButtons::Ok);
            return;
        }
        std::string content;
        if (const int err = readWholeFile(path, content); err != 0) {
            // A file removed between stat and read gives ENOENT and so code 3, like a missing
            // folder.
            m_error = codeOfErrno(err);
            return;
        }
        load(decodeTextFile(content));
    } else {
        // Prove that the folder takes a file, as a later write would need.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            m_error = codeOfErrno(errno);
            return;
        }
        ::close(fd);
        ::unlink(path.c_str());
    }
    // The full name changes only on success; a failed open keeps the earlier value.
    m_fullName = path;
    m_open = true;
}

void IniFile::openForReading()
{
    close();
    const std::string path = resolvePath();
    std::string content;
    if (const int err = readWholeFile(path, content); err != 0) {
        // Unlike setOpen, the raw errno is kept, so a missing file gives 2 rather than 3.
        m_error = err;
        return;
    }
    m_error = 0;
    load(decodeTextFile(content));
    m_fullName = path;
    m_open = true;
}

void IniFile::load(const std::string& content)
{
    std::istringstream lines(content);
    std::string line;
    std::map<std::string, std::string>* current = nullptr;
    while (std::getline(lines, line)) {
        const std::string t = trim(line);
        // Only a leading ';' marks a comment; a ';' later on the line stays part of the value.
        if (t.empty() || t.front() == ';')
            continue;
        if (t.front() == '[') {
            const auto end = t.find(']');
            // Without a ']' the rest of the line is the name. "[ab]" has end 3 and yields
            // substr(1, 2) = "ab"; "[]" yields an empty section name. A repeated section merges
            // into the same map.
            const std::string name =
                trim(std::string_view(t).substr(1, end == std::string::npos ? t.npos : end - 1));
            current = &m_entries[regFoldName(name)];
            continue;
        }
        const auto eq = t.find('=');
        // Lines before the first section header, and lines without '=', are skipped; the split is
        // at the first '=', so "a=b=c" stores "b=c" under "a".
        if (!current || eq == std::string::npos)
            continue;
        std::string value = trim(std::string_view(t).substr(eq + 1));
        // The quotes go only when both ends match: "\"x\"" gives x, while "\"x'" and a lone quote
        // stay as they are.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        // emplace leaves an existing key alone, which is how the first of duplicate keys wins.
        current->emplace(regFoldName(trim(std::string_view(t).substr(0, eq))), std::move(value));
    }
}

std::string IniFile::rStr(const std::string& what, const std::string& def)
{
    m_error = 0;
    if (section.empty() || m_fileName.empty() || !m_open) {
        m_error = -1;
        return def;
    }
    // Section and key are folded with regFoldName exactly as in load, so the lookup matches
    // whatever the folding made of the stored names.
    const auto sec = m_entries.find(regFoldName(section));
    if (sec != m_entries.end()) {
        const auto it = sec->second.find(regFoldName(what));
        if (it != sec->second.end())
            return it->second;
    }
    m_error = -1;
    return def;
}

} // namespace quillex
