// Load for tests that must hold on a busy machine: threads that call a piece of work over and
// over until the object goes, yielding between calls so that the test's own threads still run.
#pragma once

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace testsupport {

class BusyThreads {
public:
    // count threads; none given: one for each processor.
    explicit BusyThreads(std::function<void()> work, unsigned count = 0)
    {
        if (count == 0)
            count = std::max(2u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < count; ++i)
            threads.emplace_back([this, work] {
                while (!stop.load()) {
                    work();
                    ++rounds;
                    std::this_thread::yield();
                }
            });
    }
    ~BusyThreads()
    {
        stop = true;
        for (std::thread& thread : threads)
            thread.join();
    }
    BusyThreads(BusyThreads const&) = delete;
    BusyThreads& operator=(BusyThreads const&) = delete;

    long Rounds() const { return rounds.load(); }

private:
    std::atomic<bool> stop{false};
    std::atomic<long> rounds{0};
    std::vector<std::thread> threads;
};

} // namespace testsupport
