// A program that a test starts as a child process: in a process group of its own (the program
// and every process it starts, killed whole when the test stops it or is stopped itself by
// SIGTERM, SIGINT or SIGALRM) or in the test's group, with its standard output inherited or on
// a pipe. It is killed when the test's process ends; every wait is bounded.
#pragma once

#include "testsupport/WaitUntil.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace testsupport {

namespace childgroups {

// The process groups to kill when the test is stopped from outside or crashes.
constexpr int kMax = 8;
inline volatile sig_atomic_t groups[kMax];

inline void KillAllAndExit(int)
{
    for (int i = 0; i < kMax; ++i)
        if (groups[i] > 0)
            ::kill(-groups[i], SIGKILL);
    ::_exit(2);
}

inline void Add(pid_t group)
{
    static bool const installed = [] {
        struct sigaction action {};
        action.sa_handler = KillAllAndExit;
        for (int signal : {SIGTERM, SIGINT, SIGALRM, SIGSEGV, SIGABRT, SIGBUS})
            ::sigaction(signal, &action, nullptr);
        return true;
    }();
    (void)installed;
    for (auto& slot : groups)
        if (slot == 0) {
            slot = group;
            return;
        }
}

inline void Remove(pid_t group)
{
    for (auto& slot : groups)
        if (slot == group)
            slot = 0;
}

} // namespace childgroups

class ChildProcess {
public:
    enum class Group { Own, Shared };
    enum class Stdout { Inherit, Pipe };

    // Starts argv[0] with the arguments that follow it; the settings "NAME=value" are added to
    // the test's environment.
    explicit ChildProcess(std::vector<std::string> const& argv,
                          std::vector<std::string> const& environment = {}, Group group = Group::Own,
                          Stdout output = Stdout::Inherit)
        : group(group)
    {
        if (argv.empty())
            return;
        // Everything the child needs is made before the fork: after it, only system calls.
        std::vector<std::string> const settings = Merged(environment);
        std::vector<char*> args = Pointers(argv);
        std::vector<char*> envp = Pointers(settings);
        int out[2] = {-1, -1};
        if (output == Stdout::Pipe && ::pipe2(out, O_CLOEXEC) != 0)
            return;
        pid_t const parent = ::getpid();
        pid = ::fork();
        if (pid == 0) {
            if (group == Group::Own)
                ::setpgid(0, 0);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
                ::_exit(127);
            if (out[1] >= 0)
                ::dup2(out[1], STDOUT_FILENO);
            ::execve(args[0], args.data(), envp.data());
            ::_exit(127);
        }
        if (out[1] >= 0)
            ::close(out[1]);
        if (pid < 0) {
            if (out[0] >= 0)
                ::close(out[0]);
            return;
        }
        fd = out[0];
        if (group == Group::Own) {
            ::setpgid(pid, pid);
            childgroups::Add(pid);
        }
    }

    ~ChildProcess()
    {
        Kill();
        CloseOutput();
        if (pid > 0 && group == Group::Own)
            childgroups::Remove(pid);
    }

    ChildProcess(ChildProcess const&) = delete;
    ChildProcess& operator=(ChildProcess const&) = delete;

    bool Started() const { return pid > 0; }
    pid_t Pid() const { return pid; }

    // The read end of the program's standard output, -1 when it is not on a pipe.
    int OutputFd() const { return fd; }
    void CloseOutput()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

    // Once the program has ended: its exit code, or 128 + the signal that ended it (-1 when
    // that cannot be known).
    std::optional<int> ExitStatus() const { return status; }
    bool ExitedNormally() const { return exitedNormally; }

    // True once the program has ended; does not wait.
    bool Ended()
    {
        if (status || pid <= 0)
            return status.has_value();
        int raw = 0;
        pid_t const done = ::waitpid(pid, &raw, WNOHANG);
        if (done == pid) {
            exitedNormally = WIFEXITED(raw);
            status = exitedNormally ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        } else if (done < 0 && errno == ECHILD) {
            status = -1;
        }
        return status.has_value();
    }

    // The exit status once the program has ended within the time-out; meanwhile runs while it
    // waits (to read the program's output, say).
    std::optional<int> WaitForExit(std::chrono::milliseconds timeout,
                                   std::function<void()> const& meanwhile = {})
    {
        auto const deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (meanwhile)
                meanwhile();
            if (Ended())
                return status;
            if (std::chrono::steady_clock::now() >= deadline)
                return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // True once no process of the program's own group is left (those it started included).
    bool WaitForGroupGone(std::chrono::milliseconds timeout)
    {
        if (pid <= 0 || group != Group::Own)
            return false;
        return WaitUntil([&] { return ::kill(-pid, 0) != 0 && errno == ESRCH; }, timeout);
    }

    // The signal to the program alone, while it runs.
    void Signal(int signal)
    {
        if (pid > 0 && !status)
            ::kill(pid, signal);
    }

    // SIGKILL, to the whole group when the program has one of its own (even after it ended:
    // what it started may outlive it), then at most the time-out to reap it.
    void Kill(std::chrono::milliseconds timeout = std::chrono::seconds(30))
    {
        if (pid <= 0)
            return;
        if (group == Group::Own)
            ::kill(-pid, SIGKILL);
        else if (!status)
            ::kill(pid, SIGKILL);
        WaitForExit(timeout);
    }

private:
    // The test's environment with the settings put in, each in place of one of the same name.
    static std::vector<std::string> Merged(std::vector<std::string> const& settings)
    {
        std::vector<std::string> all;
        for (char** entry = environ; entry && *entry; ++entry)
            all.emplace_back(*entry);
        for (auto const& setting : settings) {
            size_t const equals = setting.find('=');
            if (equals == std::string::npos)
                continue;
            std::string const name = setting.substr(0, equals + 1);
            bool replaced = false;
            for (auto& existing : all)
                if (existing.compare(0, name.size(), name) == 0) {
                    existing = setting;
                    replaced = true;
                }
            if (!replaced)
                all.push_back(setting);
        }
        return all;
    }

    static std::vector<char*> Pointers(std::vector<std::string> const& texts)
    {
        std::vector<char*> pointers;
        for (auto const& text : texts)
            pointers.push_back(const_cast<char*>(text.c_str()));
        pointers.push_back(nullptr);
        return pointers;
    }

    Group group;
    pid_t pid = -1;
    int fd = -1;
    std::optional<int> status;
    bool exitedNormally = false;
};

} // namespace testsupport
