#include "service/Workers.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <system_error>

namespace service {

namespace {

// The pool and the place of the worker running on this thread.
thread_local Workers const* ownPool = nullptr;
thread_local void* ownPlace = nullptr;

void Tell(int alarm)
{
    uint64_t const one = 1;
    [[maybe_unused]] ssize_t const n = ::write(alarm, &one, sizeof one);
}

} // namespace

Workers::Idle::Idle()
    : alarm(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
}

Workers::Idle::~Idle()
{
    if (alarm >= 0)
        ::close(alarm);
}

Workers::Workers(size_t most, std::chrono::milliseconds idleTime)
    : most(most)
    , idleTime(idleTime)
{
    // No move of a thread while one is being started.
    threads.reserve(most);
    // Made now, with the pool, so that their alarms take none of the descriptors a full table
    // keeps for the service's files.
    ZEP::MutexLock hold(lock);
    for (size_t i = 0; i < most; ++i)
        spare.push_back(std::make_unique<Idle>());
}

Workers::~Workers() { Finish(); }

void Workers::Add(std::function<void()> task, std::string const& caller)
{
    Idle* worker = nullptr;
    {
        ZEP::MutexLock hold(lock);
        if (ending)
            return;
        if (idle.empty()) {
            auto const of = std::find_if(waiting.begin(), waiting.end(),
                                         [&](Waiting const& turn) { return turn.caller == caller; });
            if (of == waiting.end())
                waiting.push_back({caller, {}});
            (of == waiting.end() ? waiting.back() : *of).tasks.push_back(std::move(task));
            if (threads.size() < most) {
                try {
                    threads.emplace_back([this] { Work(); });
                    return;
                } catch (std::system_error const& error) {
                    // The task waits for a worker already started.
                    std::cerr << "quillora-service: no new worker: " << error.what() << "\n";
                }
            }
            // A worker lingering on its connection leaves it for the task.
            if (!lingering.empty()) {
                Tell(lingering.back()->alarm);
                lingering.pop_back();
            }
            return;
        }
        worker = idle.back();
        idle.pop_back();
        worker->task = std::move(task);
    }
    // Woken without the lock, for it not to wait for it at once. Its place is the pool's: should
    // it have ended meanwhile, the wake finds its place spare or another's, which waits again.
    worker->wake.notify_one();
}

void Workers::Finish()
{
    std::vector<std::thread> joined;
    std::thread last;
    {
        ZEP::MutexLock hold(lock);
        ending = true;
        waiting.clear();
        for (Idle* worker : idle)
            worker->wake.notify_one();
        idle.clear();
        for (Idle* worker : lingering)
            Tell(worker->alarm);
        lingering.clear();
        joined.swap(threads);
        last = std::move(ended);
    }
    for (auto& thread : joined)
        if (thread.joinable())
            thread.join();
    if (last.joinable())
        last.join();
}

bool Workers::Linger(int fd, std::chrono::milliseconds longest)
{
    if (ownPool != this)
        return false;
    Idle* const self = static_cast<Idle*>(ownPlace);
    {
        ZEP::MutexLock hold(lock);
        // Never the last worker that may take a task.
        if (self->alarm < 0 || ending || !waiting.empty() || (idle.empty() && threads.size() >= most))
            return false;
        lingering.push_back(self);
    }
    pollfd polled[2] = {{fd, POLLIN, 0}, {self->alarm, POLLIN, 0}};
    int const ready = ::poll(polled, 2, static_cast<int>(longest.count()));
    ZEP::MutexLock hold(lock);
    auto const mine = std::find(lingering.begin(), lingering.end(), self);
    if (mine != lingering.end()) {
        lingering.erase(mine);
    } else {
        // Told: the alarm is read back for the next linger.
        uint64_t told = 0;
        [[maybe_unused]] ssize_t const n = ::read(self->alarm, &told, sizeof told);
        return false;
    }
    return ready > 0 && polled[0].revents != 0 && !ending && waiting.empty();
}

bool Workers::Wanted() const
{
    ZEP::MutexLock hold(lock);
    return ending || !waiting.empty();
}

size_t Workers::Lingering() const
{
    ZEP::MutexLock hold(lock);
    return lingering.size();
}

std::function<void()> Workers::Next()
{
    Waiting turn = std::move(waiting.front());
    waiting.pop_front();
    std::function<void()> task = std::move(turn.tasks.front());
    turn.tasks.pop_front();
    // Its next task waits for the turns of the others.
    if (!turn.tasks.empty())
        waiting.push_back(std::move(turn));
    return task;
}

void Workers::Work()
{
    ZEP::MutexLock hold(lock);
    if (spare.empty())
        spare.push_back(std::make_unique<Idle>());
    std::unique_ptr<Idle> place = std::move(spare.back());
    spare.pop_back();
    Idle& self = *place;
    ownPool = this;
    ownPlace = &self;
    while (!ending) {
        std::function<void()> task;
        if (!waiting.empty()) {
            task = Next();
        } else {
            idle.push_back(&self);
            bool const woken = self.wake.wait_for(hold.Native(), idleTime, [&]() ZEP_REQUIRES(lock) {
                return ending || static_cast<bool>(self.task);
            });
            if (ending) {
                // A task handed over as the pool ended goes now, while what it holds still stands.
                std::function<void()> dropped = std::move(self.task);
                spare.push_back(std::move(place));
                hold.Unlock();
                return;
            }
            if (!woken) {
                // Idle for long enough: out of the pool, leaving its thread for the next to join.
                idle.erase(std::find(idle.begin(), idle.end(), &self));
                auto const mine = std::find_if(threads.begin(), threads.end(), [](std::thread const& thread) {
                    return thread.get_id() == std::this_thread::get_id();
                });
                std::thread before = std::move(ended);
                ended = std::move(*mine);
                threads.erase(mine);
                spare.push_back(std::move(place));
                hold.Unlock();
                if (before.joinable())
                    before.join();
                return;
            }
            task = std::move(self.task);
            self.task = nullptr;
        }
        hold.Unlock();
        task();
        task = nullptr;
        hold.Lock();
    }
    spare.push_back(std::move(place));
}

} // namespace service
