/*
 * Runs one repeating timer on a loop that checks every watched connection's deadlines. Watch adds
 * a member and starts the timer chain when none is running. Each Tick gathers the due members
 * under the lock, holds each alive through a shared_ptr, tells them outside the lock, then
 * re-arms. When no members remain, the chain stops until the next Watch. Stop drops the timer, so
 * a later Arm does nothing.
 */
#include "DeadlineSweep.h"

#include <algorithm>
#include <vector>

namespace service {

namespace asio = boost::asio;

DeadlineSweep::DeadlineSweep(asio::io_context& io, Clock::duration shortest)
    : timer(std::make_unique<asio::steady_timer>(io))
    , tick(std::clamp<Clock::duration>(shortest / 10, std::chrono::milliseconds(10),
                                       std::chrono::milliseconds(100)))
{
}

void DeadlineSweep::Watch(Member* member)
{
    bool start = false;
    {
        ZEP::MutexLock hold(lock);
        members.insert(member);
        // Only a Watch that finds no chain running posts Arm, so at most one chain runs.
        start = !ticking;
        ticking = true;
    }
    if (start)
        asio::post(timer->get_executor(), [this] { Arm(); });
}

void DeadlineSweep::Unwatch(Member* member)
{
    ZEP::MutexLock hold(lock);
    members.erase(member);
}

void DeadlineSweep::Stop() { timer.reset(); }

void DeadlineSweep::Arm()
{
    if (!timer)
        return;
    timer->expires_after(tick);
    timer->async_wait([this](boost::system::error_code error) {
        // Destroying the timer in Stop aborts the pending wait, which then ends the chain here.
        if (!error)
            Tick();
    });
}

void DeadlineSweep::Tick()
{
    auto const now = Clock::now();
    std::vector<std::shared_ptr<Member>> due;
    {
        ZEP::MutexLock hold(lock);
        if (members.empty()) {
            // Cleared under the same lock that Watch uses, so a Watch that comes after this starts
            // a new chain.
            ticking = false;
            return;
        }
        for (Member* member : members)
            if (auto held = member->Alive(); held && held->Due(now))
                due.push_back(std::move(held));
    }
    for (auto const& member : due)
        member->Tick(now);
    due.clear();
    Arm();
}

} // namespace service
