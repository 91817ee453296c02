// The deadlines of one loop's connections, looked at a few times a second on that loop's thread,
// in place of a timer that each connection moves at each step of each request.
#pragma once

#include "zepgen/Sync.h"
#include <boost/asio.hpp>
#include <chrono>
#include <memory>
#include <mutex>
#include <unordered_set>

namespace service {

class DeadlineSweep {
public:
    using Clock = std::chrono::steady_clock;

    // A connection, as the sweep looks at its deadlines.
    class Member {
    public:
        virtual ~Member() = default;
        // With the sweep's lock: whether a deadline has passed.
        virtual bool Due(Clock::time_point now) const = 0;
        // On the loop, outside the lock: what the passed deadlines mean.
        virtual void Tick(Clock::time_point now) = 0;
        // Held while the sweep tells it; none once it ends.
        virtual std::shared_ptr<Member> Alive() = 0;
    };

    // `shortest`: the shortest time its members wait, looked at about ten times in it.
    DeadlineSweep(boost::asio::io_context& io, Clock::duration shortest);

    // The deadlines of a member, looked at on its loop until it ends.
    void Watch(Member* member);
    void Unwatch(Member* member);
    // Once the loop has ended: its timer goes before it.
    void Stop();

private:
    void Arm();
    // On the loop, the only thread that moves its members' deadlines.
    void Tick();

    std::unique_ptr<boost::asio::steady_timer> timer; // none once the loops have ended
    Clock::duration const tick;
    ZEP::Mutex lock;
    std::unordered_set<Member*> members ZEP_GUARDED_BY(lock);
    bool ticking ZEP_GUARDED_BY(lock) = false;
};

} // namespace service
