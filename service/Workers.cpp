#include "service/Workers.h"

#include <algorithm>
#include <iostream>
#include <system_error>

namespace service {

Workers::Workers(size_t most, std::chrono::milliseconds idleTime)
    : most(most)
    , idleTime(idleTime)
{
    // No move of a thread while one is being started.
    threads.reserve(most);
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
                } catch (std::system_error const& error) {
                    // The task waits for a worker already started.
                    std::cerr << "quillora-service: no new worker: " << error.what() << "\n";
                }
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
        joined.swap(threads);
        last = std::move(ended);
    }
    for (auto& thread : joined)
        if (thread.joinable())
            thread.join();
    if (last.joinable())
        last.join();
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
