#include "BodyShares.h"

#include <algorithm>

#include "Connection.h"

namespace service {

BodyShares::BodyShares(FrontSettings const& settings)
    : settings(settings)
    , budget(settings.bodyBudget, static_cast<size_t>(settings.threads) * BodyBudget::kSmallBody, kMaxBody)
{
}

bool BodyShares::CallerMayTake(std::string const& caller, size_t bytes) const
{
    auto const of = bytesOf.find(caller);
    return (of == bytesOf.end() ? 0 : of->second) + bytes <= std::max(settings.callerBodyBytes, kMaxBody);
}

bool BodyShares::Take(std::shared_ptr<Connection> const& connection, std::string const& caller, size_t bytes)
{
    std::vector<std::shared_ptr<Connection>> granted;
    bool taken = false;
    {
        std::lock_guard<std::mutex> hold(lock);
        waiting.push_back({connection, caller, bytes});
        taken = GrantWaiting(connection.get(), granted);
    }
    for (auto& other : granted)
        other->Granted();
    return taken;
}

void BodyShares::Withdraw(Connection* connection)
{
    std::vector<std::shared_ptr<Connection>> withdrawn; // let go outside the lock
    std::lock_guard<std::mutex> hold(lock);
    for (auto it = waiting.begin(); it != waiting.end();)
        if (it->connection.get() == connection) {
            withdrawn.push_back(std::move(it->connection));
            it = waiting.erase(it);
        } else {
            ++it;
        }
}

void BodyShares::Give(std::string const& caller, size_t bytes)
{
    if (bytes == 0)
        return;
    {
        std::lock_guard<std::mutex> hold(lock);
        auto const of = bytesOf.find(caller);
        if (of != bytesOf.end() && (of->second -= std::min(of->second, bytes)) == 0) {
            bytesOf.erase(of);
            progressOf.erase(caller);
        }
    }
    budget.Give(bytes);
    Grant();
}

std::shared_ptr<std::atomic<int64_t>> BodyShares::Progress(std::string const& caller)
{
    std::lock_guard<std::mutex> hold(lock);
    auto& clock = progressOf[caller];
    if (!clock)
        clock = std::make_shared<std::atomic<int64_t>>(Clock::now().time_since_epoch().count());
    return clock;
}

std::optional<BodyShares::Clock::time_point> BodyShares::StuckAt(std::string const& caller,
                                                                 Clock::time_point since)
{
    std::lock_guard<std::mutex> hold(lock);
    if (bytesOf.count(caller) == 0)
        return std::nullopt;
    auto const clock = progressOf.find(caller);
    Clock::time_point const last = clock == progressOf.end()
        ? since
        : std::max(since, Clock::time_point(Clock::duration(clock->second->load(std::memory_order_relaxed))));
    return last + settings.bodyWait;
}

// Gives shares to the waiting bodies, first come first served; a small one may pass a large, and
// one whose caller holds its most waits for its own caller's shares without holding back others.
bool BodyShares::GrantWaiting(Connection const* own, std::vector<std::shared_ptr<Connection>>& granted)
{
    bool ownTaken = false;
    auto const noWait = [] { return true; };
    // Whether a large body of a caller holding little, or of any caller, waits before.
    bool firstWaits = false;
    bool largeWaits = false;
    for (auto it = waiting.begin(); it != waiting.end();) {
        if (!CallerMayTake(it->caller, it->bytes)) {
            ++it;
            continue;
        }
        auto const of = bytesOf.find(it->caller);
        size_t const callerHeld = of == bytesOf.end() ? 0 : of->second;
        bool const large = it->bytes > BodyBudget::kSmallBody;
        bool const first = callerHeld + it->bytes <= kMaxBody;
        bool const behind = large && (first ? firstWaits : largeWaits);
        if (behind || !budget.Take(it->bytes, Clock::now(), noWait, callerHeld)) {
            firstWaits = firstWaits || (large && first);
            largeWaits = largeWaits || large;
            ++it;
            continue;
        }
        bytesOf[it->caller] += it->bytes;
        if (it->connection.get() == own)
            ownTaken = true;
        else
            granted.push_back(std::move(it->connection));
        it = waiting.erase(it);
    }
    return ownTaken;
}

void BodyShares::Grant()
{
    std::vector<std::shared_ptr<Connection>> granted;
    {
        std::lock_guard<std::mutex> hold(lock);
        GrantWaiting(nullptr, granted);
    }
    for (auto& connection : granted)
        connection->Granted();
}

size_t BodyShares::Held(std::string const* caller) const
{
    if (!caller)
        return budget.Held();
    std::lock_guard<std::mutex> hold(lock);
    auto const of = bytesOf.find(*caller);
    return of == bytesOf.end() ? 0 : of->second;
}

void BodyShares::Finish()
{
    std::deque<Waiting> left;
    {
        std::lock_guard<std::mutex> hold(lock);
        left.swap(waiting);
    }
}

} // namespace service
