// The project's local web service (quillora-service) as a child process on 127.0.0.1 and a
// free port, for tests that talk to it. The binary comes from the environment variable
// QUILLORA_SERVICE unless a path is given; every wait is bounded.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class LocalService {
public:
    // Starts the service with --state stateFolder --port 0 and the extra arguments, and waits
    // (at most startTimeout) for the port on its first line; throws when it does not come.
    explicit LocalService(std::string const& stateFolder, std::vector<std::string> const& extraArgs = {},
                          std::string binary = "",
                          std::chrono::milliseconds startTimeout = std::chrono::seconds(30))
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
        std::vector<char*> argv;
        for (auto& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);

        int out[2];
        if (::pipe(out) != 0)
            throw std::runtime_error("cannot make a pipe for the service");
        pid_t const parent = ::getpid();
        pid = ::fork();
        if (pid < 0) {
            ::close(out[0]);
            ::close(out[1]);
            throw std::runtime_error("cannot start the service");
        }
        if (pid == 0) {
            // The service ends with the test that started it.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
                ::_exit(127);
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        std::string line = ReadFirstLine(out[0], startTimeout);
        ::close(out[0]);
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
    pid_t Pid() const { return pid; }

    // SIGTERM, then SIGKILL when it has not ended within the time-out. The exit status, or -1.
    int Stop(std::chrono::milliseconds timeout = std::chrono::seconds(15))
    {
        if (pid <= 0)
            return status;
        ::kill(pid, SIGTERM);
        if (!Reap(timeout))
            Kill();
        return status;
    }

    // SIGKILL, as a crash would end it.
    void Kill()
    {
        if (pid <= 0)
            return;
        ::kill(pid, SIGKILL);
        Reap(std::chrono::seconds(30));
    }

    // True while the process has not ended.
    bool Running()
    {
        if (pid <= 0)
            return false;
        return !Reap(std::chrono::milliseconds(0));
    }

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

    bool Reap(std::chrono::milliseconds timeout)
    {
        auto const deadline = std::chrono::steady_clock::now() + timeout;
        while (true) {
            int wstatus = 0;
            pid_t const done = ::waitpid(pid, &wstatus, WNOHANG);
            if (done == pid || done < 0) {
                status = done == pid && WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
                pid = -1;
                return true;
            }
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    pid_t pid = -1;
    int port = -1;
    int status = -1;
};

} // namespace testsupport
