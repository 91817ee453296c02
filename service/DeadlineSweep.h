// The deadlines of one loop's connections, looked at a few times a second on that loop's thread,
// in place of a timer that each connection moves at each step of each request.
#pragma once

#include <boost/asio.hpp>
#include <chrono>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "service/HttpFront.h"
#include "zepgen/Sync.h"

namespace service {

class Connection;

class DeadlineSweep {
public:
    DeadlineSweep(boost::asio::io_context& io, FrontSettings const& settings);

    // The deadlines of a connection, looked at on its loop until it ends.
    void Watch(Connection* connection);
    void Unwatch(Connection* connection);
    // Once the loop has ended: its timer goes before it.
    void Stop();

private:
    void Arm();
    // On the loop, the only thread that moves its connections' deadlines.
    void Tick();

    // How often the deadlines are looked at: a tenth of the shortest time the front waits.
    static std::chrono::steady_clock::duration TickOf(FrontSettings const& settings);

    std::unique_ptr<boost::asio::steady_timer> timer; // none once the loops have ended
    std::chrono::steady_clock::duration const tick;
    ZEP::Mutex lock;
    std::unordered_set<Connection*> connections ZEP_GUARDED_BY(lock);
    bool ticking ZEP_GUARDED_BY(lock) = false;
};

} // namespace service
