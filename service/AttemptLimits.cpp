#include "service/AttemptLimits.h"

namespace service {

AttemptLimits::AttemptLimits(AttemptLimitSettings limitSettings)
    : settings(limitSettings)
{
}

void AttemptLimits::Roll()
{
    auto const now = std::chrono::steady_clock::now().time_since_epoch();
    int64_t const current = now / settings.window;
    if (current != window) {
        window = current;
        addresses.clear();
        callers.clear();
    }
}

bool AttemptLimits::Blocked(std::string const& address, std::string const& caller)
{
    std::lock_guard<std::mutex> guard(lock);
    Roll();
    auto const byAddress = addresses.find(address);
    auto const byCaller = callers.find(caller);
    return (byAddress != addresses.end() && byAddress->second >= settings.perAddress) ||
        (byCaller != callers.end() && byCaller->second >= settings.perCaller);
}

void AttemptLimits::Failed(std::string const& address, std::string const& caller)
{
    std::lock_guard<std::mutex> guard(lock);
    Roll();
    // A blocked caller is refused before its checks, so each table grows by at most perCaller
    // entries per caller and window.
    ++addresses[address];
    ++callers[caller];
}

} // namespace service
