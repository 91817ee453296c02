// The shares of the budget of bodies held at once, of each caller and of all. A body waits for its
// share, in order, as long as the bodies holding the budget bring bytes; but the first body of a
// caller holding none takes its share at once, beside the budget, whatever the others hold.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "service/BodyBudget.h"
#include "service/HttpFront.h"
#include "zepgen/Sync.h"

namespace service {

class BodyShares {
public:
    using Clock = std::chrono::steady_clock;

    // A body that waits for its share.
    class Body {
    public:
        virtual ~Body() = default;
        // Its share was given; outside the lock.
        virtual void Granted() = 0;
    };

    explicit BodyShares(FrontSettings const& settings);

    // A share, at once when it fits and no share that may go first waits before it; else the
    // connection waits its turn.
    bool Take(std::shared_ptr<Body> const& body, std::string const& caller, size_t bytes);
    // A share when no body waits and Take would give it at once; else none, and nothing waits.
    bool TakeAtOnce(std::string const& caller, size_t bytes);
    void Withdraw(Body const* body);
    void Give(std::string const& caller, size_t bytes);
    // The clock of a caller's bodies: when one last brought bytes or began.
    std::shared_ptr<std::atomic<int64_t>> Progress(std::string const& caller);
    // When a body of the caller waiting since then is taken to wait on a stuck caller: none while
    // the caller holds no share, as it then waits on others, whose bodies are bounded in time.
    std::optional<Clock::time_point> StuckAt(std::string const& caller, Clock::time_point since);
    // Of all callers, or of one.
    size_t Held(std::string const* caller) const;
    // Once the loops have ended: the bodies still waiting go before their loops.
    void Finish();

private:
    // The waiting shares that fit now, in turn; with the lock. A large body waits behind an
    // earlier one that did not fit, unless it is of a caller holding little and that one is not.
    // Whether `own`'s share was among them; the others are added to `granted`.
    bool GrantWaiting(Body const* own, std::vector<std::shared_ptr<Body>>& granted) ZEP_REQUIRES(lock);
    void Grant();
    // Whether a caller may hold that many bytes more; with the lock.
    bool CallerMayTake(std::string const& caller, size_t bytes) const ZEP_REQUIRES(lock);

    FrontSettings const& settings;
    BodyBudget budget;
    mutable ZEP::Mutex lock;
    struct Waiting {
        std::shared_ptr<Body> body; // held here while it waits, with no operation pending
        std::string caller;
        size_t bytes;
    };
    std::deque<Waiting> waiting ZEP_GUARDED_BY(lock); // for a share, in order
    std::unordered_map<std::string, size_t> bytesOf ZEP_GUARDED_BY(lock); // the shares each caller holds
    // Of those, the first body's, beside the budget; and of all callers.
    std::unordered_map<std::string, size_t> firstOf ZEP_GUARDED_BY(lock);
    size_t firstAll ZEP_GUARDED_BY(lock) = 0;
    std::unordered_map<std::string, std::shared_ptr<std::atomic<int64_t>>> progressOf ZEP_GUARDED_BY(lock);
};

} // namespace service
