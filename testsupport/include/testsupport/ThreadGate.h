// A gate that holds every thread calling WaitAtGate until it is opened: a pool's threads held at
// their start stand for a machine too loaded to run their tasks.
#pragma once

#include <condition_variable>
#include <mutex>

namespace testsupport {

namespace threadgate {
inline std::mutex mutex;
inline std::condition_variable opened;
inline bool open = false;
} // namespace threadgate

// Waits until the gate is open; a plain function, to serve as a thread's start hook.
inline void WaitAtGate()
{
    std::unique_lock<std::mutex> hold(threadgate::mutex);
    threadgate::opened.wait(hold, [] { return threadgate::open; });
}

inline void SetGate(bool open)
{
    std::lock_guard<std::mutex> hold(threadgate::mutex);
    threadgate::open = open;
    threadgate::opened.notify_all();
}

} // namespace testsupport
