#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace quillex::test {

struct ProcessOptions {
    std::filesystem::path workDir;          // empty: the current folder
    std::map<std::string, std::string> env; // added to (or replacing in) the environment
    std::filesystem::path logFile;          // stdout and stderr; empty: /dev/null
};

// A peer started for a test: a process in a group of its own, so that stopping
// it also ends the workers it forked (php -S, dovecot). Killed on destruction.
class ChildProcess {
public:
    ChildProcess(std::vector<std::string> argv, ProcessOptions options = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return m_pid; }
    bool running();
    // SIGTERM to the group, SIGKILL after the grace period; returns the exit status.
    int stop(int signal = 15);
    // Waits for the process to end by itself; -1 when it did not within the time.
    int wait(std::chrono::milliseconds timeout);

private:
    pid_t m_pid = -1;
    int m_status = -1;
};

struct CommandResult {
    int exitCode = -1; // 128 + signal when killed by one
    std::string out;
    std::string err;
};

// Runs a command to its end, feeding stdin, with a time limit after which it is killed.
CommandResult runCommand(const std::vector<std::string>& argv, const std::string& input = {},
                         ProcessOptions options = {},
                         std::chrono::milliseconds timeout = std::chrono::seconds(60));

// True when the program is on PATH.
bool haveProgram(const std::string& name);

} // namespace quillex::test
