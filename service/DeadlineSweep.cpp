#include "DeadlineSweep.h"

#include <algorithm>

#include "Connection.h"

namespace service {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

DeadlineSweep::DeadlineSweep(asio::io_context& io, FrontSettings const& settings)
    : timer(std::make_unique<asio::steady_timer>(io))
    , tick(TickOf(settings))
{
}

Clock::duration DeadlineSweep::TickOf(FrontSettings const& settings)
{
    Clock::duration const shortest =
        std::min({Clock::duration(settings.idleTime), Clock::duration(settings.headTime),
                  Clock::duration(settings.requestTime), Clock::duration(settings.bodyWait),
                  Clock::duration(settings.rateWindow), Clock::duration(settings.turnWait),
                  Clock::duration(Connection::kLingerTime)});
    return std::clamp<Clock::duration>(shortest / 10, std::chrono::milliseconds(10),
                                       std::chrono::milliseconds(100));
}

void DeadlineSweep::Watch(Connection* connection)
{
    bool start = false;
    {
        ZEP::MutexLock hold(lock);
        connections.insert(connection);
        start = !ticking;
        ticking = true;
    }
    if (start)
        asio::post(timer->get_executor(), [this] { Arm(); });
}

void DeadlineSweep::Unwatch(Connection* connection)
{
    ZEP::MutexLock hold(lock);
    connections.erase(connection);
}

void DeadlineSweep::Stop() { timer.reset(); }

void DeadlineSweep::Arm()
{
    if (!timer)
        return;
    timer->expires_after(tick);
    timer->async_wait([this](boost::system::error_code error) {
        if (!error)
            Tick();
    });
}

void DeadlineSweep::Tick()
{
    auto const now = Clock::now();
    std::vector<std::shared_ptr<Connection>> due;
    {
        ZEP::MutexLock hold(lock);
        if (connections.empty()) {
            ticking = false;
            return;
        }
        for (Connection* connection : connections)
            if (auto held = connection->weak_from_this().lock(); held && held->Due(now))
                due.push_back(std::move(held));
    }
    for (auto const& connection : due)
        connection->Tick(now);
    due.clear();
    Arm();
}

} // namespace service
