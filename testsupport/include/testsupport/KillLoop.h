// Killing a writer with SIGKILL at random moments: a child forked from the test writes over and
// over until it is killed; the test then checks what is on disc, and the next child starts from
// there. Every wait is bounded.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <random>
#include <string>

namespace testsupport {

// A folder in memory for the files of a kill loop where there is one: a killed process leaves
// what it wrote in the page cache, so only the time differs from a disc, and hundreds of kills
// take seconds. Empty (the system's temporary folder) elsewhere.
inline std::string KillLoopBase() { return ::access("/dev/shm", W_OK | X_OK) == 0 ? "/dev/shm" : ""; }

// Runs write(0), write(1), ... in a forked child until it is killed, kills times; each kill
// comes at a random moment within as long again as the child's first round took, and check()
// runs in the test's process after each. Returns an empty text, or what went wrong.
inline std::string KillLoop(int kills, std::function<void(unsigned round)> const& write,
                            std::function<void()> const& check)
{
    std::mt19937 random(std::random_device{}());
    for (int kill = 0; kill < kills; ++kill) {
        int ready[2];
        if (::pipe(ready) != 0)
            return "no pipe";
        pid_t const child = ::fork();
        if (child < 0)
            return "no fork";
        if (child == 0) {
            ::close(ready[0]);
            for (unsigned round = 0;; ++round) {
                auto const started = std::chrono::steady_clock::now();
                write(round);
                if (round == 0) {
                    unsigned const took =
                        static_cast<unsigned>(std::chrono::duration_cast<std::chrono::microseconds>(
                                                  std::chrono::steady_clock::now() - started)
                                                  .count());
                    (void)!::write(ready[1], &took, sizeof took);
                }
            }
        }
        ::close(ready[1]);
        unsigned took = 0;
        pollfd wait{ready[0], POLLIN, 0};
        bool const wrote =
            ::poll(&wait, 1, 30000) == 1 && ::read(ready[0], &took, sizeof took) == sizeof took;
        ::close(ready[0]);
        if (wrote)
            ::usleep(std::uniform_int_distribution<unsigned>(0, std::min(took, 1000000u))(random));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (!wrote)
            return "the writer wrote nothing in 30 s (kill " + std::to_string(kill) + ")";
        check();
    }
    return std::string();
}

} // namespace testsupport
