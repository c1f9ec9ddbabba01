#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace quillex {

// The one event log, "quillex.log" in the data folder: one dated line per
// entry, appended and closed again each time, trimmed to its size cap at a
// line start. Written from every thread; one mutex serialises all callers.
class LogClass {
public:
    LogClass() = default;
    ~LogClass() = default;
    LogClass(const LogClass&) = delete;
    LogClass& operator=(const LogClass&) = delete;

    // Folder of the log; created with its parents. Always ends in "/" once set.
    void setDataPath(const std::string& folder);
    std::string dataPath() const;
    // Size cap in megabytes; applied by the next write.
    void setMaxLogFileSize(std::int64_t megabytes);
    std::int64_t maxLogFileSize() const;

    // Appends "<date> <time> - <message>\r\n". Never throws; file errors drop the entry.
    void writeToLog(const std::string& message);
    // The whole file as UTF-8 text; empty when it cannot be read.
    std::string loadLog();
    void deleteLog();

    // Called after each write that reached the file and after each delete, on
    // the calling thread and without the log's lock held (it may call loadLog()).
    void setOnUpdate(std::function<void()> onUpdate);
    // After this, entries are dropped (the program is ending).
    void requestQuit();

    // True while the file is being trimmed; writes and deletes are refused meanwhile.
    std::atomic<bool> locked{false};

private:
    // Cuts the file to its cap at a line start; called with m_mutex held.
    void trim(const std::string& path, std::int64_t notedSize);

    mutable std::mutex m_mutex;
    std::string m_dataPath;
    std::int64_t m_maxLogFileSize = 1;
    std::function<void()> m_onUpdate;
    std::atomic<bool> m_quitRequested{false};
};

} // namespace quillex
