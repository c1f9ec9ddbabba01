/*
 * Starts and stops test helpers as child processes. spawn forks and puts the child in a process
 * group of its own. It wires the standard streams to given descriptors, a log file or /dev/null,
 * then execs. ChildProcess keeps such a process in the background and signals its whole group.
 * runCommand runs a command to its end through pipes, feeding stdin and collecting stdout and
 * stderr under a deadline. Both report the wait status as one number through decodeStatus.
 */
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace quillex::test {
namespace {

// A normal exit gives its code; death by a signal gives 128 plus the signal, e.g. SIGKILL (9)
// gives 137; anything else gives -1.
int decodeStatus(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

// Forks and execs; the child gets its own process group. stdinFd/stdoutFd/stderrFd of -1 mean /dev/null.
pid_t spawn(const std::vector<std::string>& argv, const ProcessOptions& options, int stdinFd, int stdoutFd,
            int stderrFd)
{
    if (argv.empty())
        throw std::invalid_argument("spawn: empty command");
    // execvp takes a null-terminated char* array; these point into argv's strings.
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    // A child of the main thread dies with the test process, so a test run
    // that is killed (Ctrl-C, kill -9) leaves no servers behind. A child of
    // another thread would die with that thread, which may be too soon.
    const pid_t parent = ::getpid();
    // On Linux the main thread's id equals the process id, which is how the main thread is
    // recognized.
    const bool fromMainThread = ::syscall(SYS_gettid) == parent;
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed for " + argv[0]);
    // Both child and parent call setpgid, so the group exists before either side goes on,
    // whichever runs first.
    if (pid == 0) {
        ::setpgid(0, 0);
        // The death signal is armed only for children of the main thread; if the parent already
        // died before prctl, getppid differs and the child exits with 127.
        if (fromMainThread && (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent))
            ::_exit(127);
        const int devnull = ::open("/dev/null", O_RDWR);
        int logFd = -1;
        if (!options.logFile.empty())
            logFd = ::open(options.logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        ::dup2(stdinFd >= 0 ? stdinFd : devnull, 0);
        ::dup2(stdoutFd >= 0 ? stdoutFd : (logFd >= 0 ? logFd : devnull), 1);
        ::dup2(stderrFd >= 0 ? stderrFd : (logFd >= 0 ? logFd : devnull), 2);
        // Every other descriptor below 1024 is closed, so the test process's files and sockets do
        // not stay open in the child.
        for (int fd = 3; fd < 1024; ++fd)
            ::close(fd);
        for (const auto& [k, v] : options.env)
            ::setenv(k.c_str(), v.c_str(), 1);
        // 126 marks a failed chdir; 127 marks a failed exec or a failed death-signal setup.
        if (!options.workDir.empty() && ::chdir(options.workDir.c_str()) != 0)
            ::_exit(126);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::setpgid(pid, pid);
    return pid;
}

} // namespace

ChildProcess::ChildProcess(std::vector<std::string> argv, ProcessOptions options)
{
    m_pid = spawn(argv, options, -1, -1, -1);
}

ChildProcess::~ChildProcess()
{
    stop(SIGKILL);
}

bool ChildProcess::running()
{
    // -1 means never started or already reaped.
    if (m_pid <= 0)
        return false;
    int status = 0;
    // A non-blocking reap; once reaped, the status is kept and the group is killed in case forked
    // workers remain.
    const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
    if (r == m_pid) {
        m_status = decodeStatus(status);
        ::kill(-m_pid, SIGKILL); // workers of a dead parent
        m_pid = -1;
        return false;
    }
    return true;
}

int ChildProcess::wait(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Polls every 10 ms; the status comes from the reap inside running.
    while (running()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return m_status;
}

// Signals the whole group through the negative pid. If it has not ended within 5 seconds, the
// group gets SIGKILL and a blocking waitpid reaps it. Calling again returns the stored status.
int ChildProcess::stop(int signal)
{
    if (m_pid <= 0)
        return m_status;
    ::kill(-m_pid, signal);
    if (wait(std::chrono::seconds(5)) < 0 && m_pid > 0) {
        ::kill(-m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_status = decodeStatus(status);
        m_pid = -1;
    }
    return m_status;
}

CommandResult runCommand(const std::vector<std::string>& argv, const std::string& input,
                         ProcessOptions options, std::chrono::milliseconds timeout)
{
    int in[2], out[2], err[2];
    // O_CLOEXEC keeps these ends out of exec'd programs; the child's stdio copies made by dup2 do
    // not carry the flag.
    if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC))
        throw std::runtime_error("pipe failed");
    const pid_t pid = spawn(argv, options, in[0], out[1], err[1]);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);

    CommandResult result;
    std::size_t written = 0;
    int inFd = in[1];
    // Empty input closes stdin at once, so the command sees end of file; otherwise writes are
    // non-blocking, so a child that does not read cannot stall the loop.
    if (input.empty()) {
        ::close(inFd);
        inFd = -1;
    } else {
        ::fcntl(inFd, F_SETFL, O_NONBLOCK);
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool outOpen = true, errOpen = true;
    char buf[65536];
    ::signal(SIGPIPE, SIG_IGN);
    // Runs until both output pipes reach end of file; a closed stream goes to poll as -1, which
    // poll skips.
    while (outOpen || errOpen) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // At the deadline the whole group is killed and reading stops; the exit code then reports
        // the signal.
        if (left.count() <= 0) {
            ::kill(-pid, SIGKILL);
            break;
        }
        pollfd fds[3] = {
            {outOpen ? out[0] : -1, POLLIN, 0}, {errOpen ? err[0] : -1, POLLIN, 0}, {inFd, POLLOUT, 0}};
        if (::poll(fds, 3, static_cast<int>(left.count())) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
                // A read of 0 or an error marks that stream closed.
                if (n <= 0) {
                    (i == 0 ? outOpen : errOpen) = false;
                } else {
                    (i == 0 ? result.out : result.err).append(buf, static_cast<std::size_t>(n));
                }
            }
        }
        if (inFd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t n = ::write(inFd, input.data() + written, input.size() - written);
            if (n > 0)
                written += static_cast<std::size_t>(n);
            // stdin is closed after the last byte or on a write error.
            if (n < 0 || written == input.size()) {
                ::close(inFd);
                inFd = -1;
            }
        }
    }
    if (inFd >= 0)
        ::close(inFd);
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.exitCode = decodeStatus(status);
    return result;
}

bool haveProgram(const std::string& name)
{
    // command -v finds programs on PATH as well as shell builtins; name goes into the shell line
    // unquoted.
    return runCommand({"sh", "-c", "command -v " + name}).exitCode == 0;
}

} // namespace quillex::test
