#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quillex {

// The one event log, "quillex.log" in the data folder: one dated line per
// entry, appended and closed again each time, trimmed to its size cap at a
// line start. Written from every thread; one mutex serialises all callers.
class LogClass {
public:
    LogClass() = default;
    // Waits for handler calls still running on other threads.
    ~LogClass();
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
    // Returns once no call of the handler it replaces runs on another thread,
    // so whatever that handler uses may go away afterwards; called from
    // inside a handler it returns at once. A handler must not wait for the
    // thread that replaces it.
    void setOnUpdate(std::function<void()> onUpdate);
    // After this, entries are dropped (the program is ending).
    void requestQuit();

    // True while the file is being trimmed; writes and deletes are refused meanwhile.
    std::atomic<bool> locked{false};

private:
    // Cuts the file to its cap at a line start; called with m_mutex held.
    void trim(const std::string& path, std::int64_t notedSize);
    // Calls the handler; entered with lock held, returns with it released.
    void raiseOnUpdate(std::unique_lock<std::mutex>& lock);

    // Handler calls in progress, with the handler generation they started
    // with: setOnUpdate() waits for those of older generations.
    struct RunningHandler {
        std::thread::id thread;
        std::uint64_t generation;
    };

    mutable std::mutex m_mutex;
    std::string m_dataPath;
    std::int64_t m_maxLogFileSize = 1;
    std::shared_ptr<const std::function<void()>> m_onUpdate;
    std::uint64_t m_handlerGeneration = 0;
    std::vector<RunningHandler> m_runningHandlers;
    std::condition_variable m_handlerEnded;
    std::atomic<bool> m_quitRequested{false};
};

} // namespace quillex
