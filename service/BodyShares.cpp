/*
 * Shares the body budget among callers: bodies queue in waiting, and GrantWaiting, run under the
 * lock on each take, give and grant, moves those that fit into bytesOf. A caller holding nothing
 * that finds no room is counted in firstOf and firstAll, outside the budget. Granted bodies are
 * told through Granted only after the lock is released.
 */
#include "BodyShares.h"

#include <algorithm>

namespace service {

// The reserve is one small body per thread, and the first-body share is one body of the largest
// size.
BodyShares::BodyShares(FrontSettings const& settings)
    : settings(settings)
    , budget(settings.bodyBudget, static_cast<size_t>(settings.threads) * BodyBudget::kSmallBody, kMaxBody)
{
}

bool BodyShares::CallerMayTake(std::string const& caller, size_t bytes) const
{
    auto const of = bytesOf.find(caller);
    // A caller's ceiling is never below kMaxBody, so a single body of the largest size always
    // passes this check.
    return (of == bytesOf.end() ? 0 : of->second) + bytes <= std::max(settings.callerBodyBytes, kMaxBody);
}

bool BodyShares::Take(std::shared_ptr<Body> const& body, std::string const& caller, size_t bytes)
{
    std::vector<std::shared_ptr<Body>> granted;
    bool taken = false;
    {
        ZEP::MutexLock hold(lock);
        waiting.push_back({body, caller, bytes});
        taken = GrantWaiting(body.get(), granted);
    }
    // Other bodies this grant let in are told outside the lock, so their handlers never run while
    // it is held.
    for (auto& other : granted)
        other->Granted();
    return taken;
}

bool BodyShares::TakeAtOnce(std::string const& caller, size_t bytes)
{
    std::vector<std::shared_ptr<Body>> granted;
    ZEP::MutexLock hold(lock);
    // Taking at once only when nobody waits means it never passes a queued body.
    if (!waiting.empty())
        return false;
    // Alone in the queue, it is the only one the grant may give to.
    waiting.push_back({nullptr, caller, bytes});
    if (GrantWaiting(nullptr, granted))
        return true;
    // The placeholder, which has a null body, is removed again when it is not granted.
    waiting.pop_back();
    return false;
}

void BodyShares::Withdraw(Body const* body)
{
    // Declared before the guard, these pointers are destroyed after the lock is released.
    std::vector<std::shared_ptr<Body>> withdrawn; // let go outside the lock
    ZEP::MutexLock hold(lock);
    for (auto it = waiting.begin(); it != waiting.end();)
        if (it->body.get() == body) {
            withdrawn.push_back(std::move(it->body));
            it = waiting.erase(it);
        } else {
            ++it;
        }
}

void BodyShares::Give(std::string const& caller, size_t bytes)
{
    if (bytes == 0)
        return;
    size_t fromBudget = 0;
    {
        ZEP::MutexLock hold(lock);
        auto const of = bytesOf.find(caller);
        if (of == bytesOf.end())
            return;
        size_t const given = std::min(of->second, bytes);
        // The budget's bytes first, so that they serve others sooner.
        auto const first = firstOf.find(caller);
        size_t const firstHeld = first == firstOf.end() ? 0 : first->second;
        // A caller holding 30, of which 10 is its first share, that gives 25 returns 20 to the
        // budget and 5 from its first share.
        fromBudget = std::min(given, of->second - firstHeld);
        if (size_t const fromFirst = given - fromBudget; fromFirst > 0) {
            firstAll -= fromFirst;
            if ((first->second -= fromFirst) == 0)
                firstOf.erase(first);
        }
        if ((of->second -= given) == 0) {
            bytesOf.erase(of);
            // The progress clock goes with the caller's last bytes.
            progressOf.erase(caller);
        }
    }
    budget.Give(fromBudget);
    // The budget and the grant take their own locks, so they run after this lock is released.
    Grant();
}

std::shared_ptr<std::atomic<int64_t>> BodyShares::Progress(std::string const& caller)
{
    ZEP::MutexLock hold(lock);
    auto& clock = progressOf[caller];
    // The clock starts at the time of the first request; the reader stores later progress times in
    // the same atomic.
    if (!clock)
        clock = std::make_shared<std::atomic<int64_t>>(Clock::now().time_since_epoch().count());
    return clock;
}

std::optional<BodyShares::Clock::time_point> BodyShares::StuckAt(std::string const& caller,
                                                                 Clock::time_point since)
{
    ZEP::MutexLock hold(lock);
    if (bytesOf.count(caller) == 0)
        return std::nullopt;
    auto const clock = progressOf.find(caller);
    Clock::time_point const last = clock == progressOf.end()
        ? since
        : std::max(since, Clock::time_point(Clock::duration(clock->second->load(std::memory_order_relaxed))));
    // The deadline is the later of since and the last progress, plus bodyWait; a caller holding
    // nothing has none.
    return last + settings.bodyWait;
}

// Gives shares to the waiting bodies, first come first served; a small one may pass a large, and
// one whose caller holds its most waits for its own caller's shares without holding back others.
// The first body of a caller holding none that finds no room in the budget takes its share beside
// it.
bool BodyShares::GrantWaiting(Body const* own, std::vector<std::shared_ptr<Body>>& granted)
{
    bool ownTaken = false;
    auto const noWait = [] { return true; };
    // Whether a large body of a caller holding little, or of any caller, waits before.
    bool firstWaits = false;
    bool largeWaits = false;
    for (auto it = waiting.begin(); it != waiting.end();) {
        // A caller over its ceiling waits for its own bytes to return and marks nothing, so it
        // holds back no other caller.
        if (!CallerMayTake(it->caller, it->bytes)) {
            ++it;
            continue;
        }
        auto const of = bytesOf.find(it->caller);
        size_t const callerHeld = of == bytesOf.end() ? 0 : of->second;
        bool const large = it->bytes > BodyBudget::kSmallBody;
        bool const first = callerHeld + it->bytes <= kMaxBody;
        // A large body waits behind an earlier large one that could not fit; a first-share body
        // only waits behind another first-share body.
        bool const behind = large && (first ? firstWaits : largeWaits);
        // The deadline is now, so Take tries once and never waits while this lock is held.
        bool const taken = !behind && budget.Take(it->bytes, Clock::now(), noWait, callerHeld);
        // A caller holding nothing always gets its first body in, counted outside the budget.
        if (!taken && callerHeld == 0) {
            firstOf[it->caller] = it->bytes;
            firstAll += it->bytes;
        } else if (!taken) {
            firstWaits = firstWaits || (large && first);
            largeWaits = largeWaits || large;
            ++it;
            continue;
        }
        bytesOf[it->caller] += it->bytes;
        if (it->body.get() == own)
            ownTaken = true;
        else
            granted.push_back(std::move(it->body));
        it = waiting.erase(it);
    }
    return ownTaken;
}

void BodyShares::Grant()
{
    std::vector<std::shared_ptr<Body>> granted;
    {
        ZEP::MutexLock hold(lock);
        GrantWaiting(nullptr, granted);
    }
    for (auto& body : granted)
        body->Granted();
}

size_t BodyShares::Held(std::string const* caller) const
{
    ZEP::MutexLock hold(lock);
    // Without a caller, the total includes both the budget's bytes and the first shares.
    if (!caller)
        return budget.Held() + firstAll;
    auto const of = bytesOf.find(*caller);
    return of == bytesOf.end() ? 0 : of->second;
}

void BodyShares::Finish()
{
    std::deque<Waiting> left;
    {
        ZEP::MutexLock hold(lock);
        // The swapped-out bodies are destroyed when the function returns, after the lock is
        // released.
        left.swap(waiting);
    }
}

} // namespace service
