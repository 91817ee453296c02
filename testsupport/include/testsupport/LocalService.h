// The project's local web service (quillora-service) as a child process on 127.0.0.1 and a
// free port, for tests that talk to it. The binary comes from the environment variable
// QUILLORA_SERVICE unless a path is given; every wait is bounded.
#pragma once

#include "testsupport/ChildProcess.h"

#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

class LocalService {
public:
    // Starts the service with --state stateFolder --port 0 and the extra arguments, and waits
    // (at most startTimeout) for the port on its first line; throws when it does not come.
    explicit LocalService(std::string const& stateFolder, std::vector<std::string> const& extraArgs = {},
                          std::string binary = "",
                          std::chrono::milliseconds startTimeout = std::chrono::seconds(30))
        : child(Arguments(stateFolder, extraArgs, binary), {}, ChildProcess::Group::Shared,
                ChildProcess::Stdout::Pipe)
    {
        if (!child.Started())
            throw std::runtime_error("cannot start the service");
        std::string line = ReadFirstLine(child.OutputFd(), startTimeout);
        child.CloseOutput();
        try {
            port = std::stoi(line);
        } catch (std::exception const&) {
            port = -1;
        }
        if (port <= 0) {
            Kill();
            throw std::runtime_error("the service did not report its port (first line: \"" + line + "\")");
        }
    }

    ~LocalService() { Stop(); }
    LocalService(LocalService const&) = delete;
    LocalService& operator=(LocalService const&) = delete;

    int Port() const { return port; }
    std::string Host() const { return "127.0.0.1:" + std::to_string(port); }
    pid_t Pid() const { return child.ExitStatus() ? -1 : child.Pid(); }

    // SIGTERM, then SIGKILL when it has not ended within the time-out. The exit status, or -1.
    int Stop(std::chrono::milliseconds timeout = std::chrono::seconds(15))
    {
        if (!child.ExitStatus()) {
            child.Signal(SIGTERM);
            if (!child.WaitForExit(timeout))
                Kill();
        }
        return child.ExitedNormally() ? *child.ExitStatus() : -1;
    }

    // SIGKILL, as a crash would end it.
    void Kill() { child.Kill(std::chrono::seconds(30)); }

    // True while the process has not ended.
    bool Running() { return !child.Ended(); }

private:
    static std::string ReadFirstLine(int fd, std::chrono::milliseconds timeout)
    {
        auto const deadline = std::chrono::steady_clock::now() + timeout;
        std::string line;
        while (true) {
            auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return line;
            pollfd poller{fd, POLLIN, 0};
            if (::poll(&poller, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char c;
            ssize_t const n = ::read(fd, &c, 1);
            if (n <= 0 || c == '\n')
                return line;
            line += c;
        }
    }

    // The command line: the binary (from QUILLORA_SERVICE unless given) and its arguments.
    static std::vector<std::string> Arguments(std::string const& stateFolder,
                                              std::vector<std::string> const& extraArgs, std::string binary)
    {
        if (binary.empty()) {
            char const* fromEnvironment = std::getenv("QUILLORA_SERVICE");
            if (!fromEnvironment || !*fromEnvironment)
                throw std::runtime_error("QUILLORA_SERVICE does not name the service program");
            binary = fromEnvironment;
        }
        std::vector<std::string> args = {binary,      "--state", stateFolder, "--address",
                                         "127.0.0.1", "--port",  "0"};
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        return args;
    }

    ChildProcess child;
    int port = -1;
};

} // namespace testsupport
