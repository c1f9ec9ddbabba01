#pragma once

#include <map>
#include <string>

namespace quillex {

class MessagePresenter;

enum class IniLocation {
    WinDir = 0,  // winDir() + name
    ProgDir = 1, // progDir() + name
    User = 2,    // the name is a full path
    DefUser = 3, // defFilePath() + name
};

// Reads an INI file (as the mail programs' profiles.ini) by section and key.
// Section and key names compare without case; values are trimmed and lose one
// pair of surrounding quotes. The file is read when the store opens.
class IniFile {
public:
    explicit IniFile(MessagePresenter* presenter = nullptr);

    IniLocation iniLocation() const { return m_location; }
    void setIniLocation(IniLocation location) { m_location = location; }
    const std::string& iniFileName() const { return m_fileName; }
    // Closes an open file first.
    void setIniFileName(const std::string& name);
    const std::string& defFilePath() const { return m_defFilePath; }
    // A "/" is appended when missing.
    void setDefFilePath(const std::string& folder);

    // Opening resolves the path, makes an existing file writable for its owner
    // and reads it. A file that stays read-only gives errorCode 5 and a message;
    // a missing file whose folder cannot be written gives the error's code
    // (3 folder missing, 5 not writable, else the system's number). A path that
    // names no regular file is refused before anything is changed: 21 (EISDIR)
    // for a folder, 22 (EINVAL) for a FIFO, device or socket. Then the store
    // stays closed. A missing file in a writable folder opens empty.
    void setOpen(bool open);
    // Opens another program's file only to read it: nothing about the file or
    // its folder changes. A missing or unreadable file leaves the store closed
    // with the system's error number (2 for a missing file).
    void openForReading();
    bool isOpen() const { return m_open; }
    int errorCode() const { return m_error; }

    std::string section; // set by callers between calls

    static std::string winDir();  // "/"
    static std::string progDir(); // the program's folder with a trailing "/"
    const std::string& fullIniFileName() const { return m_fullName; }

    // The key's value in `section`, or def with errorCode -1 when the store is
    // closed, section or file name are empty, or the key is missing.
    std::string rStr(const std::string& what, const std::string& def);

private:
    std::string resolvePath() const;
    void close();
    void load(const std::string& content);

    MessagePresenter* m_presenter;
    IniLocation m_location = IniLocation::WinDir;
    std::string m_fileName;
    std::string m_defFilePath;
    std::string m_fullName;
    bool m_open = false;
    int m_error = 0;
    // Folded section name → folded key → value; the first of duplicates wins.
    std::map<std::string, std::map<std::string, std::string>> m_entries;
};

} // namespace quillex
