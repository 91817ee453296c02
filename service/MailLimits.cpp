#include "service/MailLimits.h"

#include <cmath>

namespace service {

MailLimits::MailLimits(MailLimitSettings limitSettings, std::function<Clock::time_point()> clock)
    : settings(limitSettings)
    , now(std::move(clock))
{
}

double MailLimits::Value(Count& count, Clock::time_point at) const
{
    return std::ceil(count.At(at, settings.window));
}

double MailLimits::ValueOf(std::unordered_map<std::string, Count>& table, std::string const& key,
                           Clock::time_point at)
{
    auto found = table.find(key);
    return found == table.end() ? 0 : Value(found->second, at);
}

void MailLimits::Forget(std::unordered_map<std::string, Count>& table, Clock::time_point at)
{
    // Keys of mail older than the window go; the bound in all keeps the rest few.
    if (table.size() <= 2 * static_cast<size_t>(settings.total))
        return;
    for (auto it = table.begin(); it != table.end();)
        it = Value(it->second, at) == 0 ? table.erase(it) : std::next(it);
}

bool MailLimits::Fits(std::string const& sender, std::string const& to, size_t written, size_t writtenTo)
{
    std::lock_guard<std::mutex> guard(lock);
    Clock::time_point const at = now();
    return Value(all, at) + written + 1 <= settings.total &&
        ValueOf(senders, sender, at) + written + 1 <= settings.perAccount &&
        ValueOf(recipients, to, at) + writtenTo + 1 <= settings.perRecipient;
}

void MailLimits::Add(std::string const& sender, std::vector<std::string> const& to)
{
    if (to.empty())
        return;
    std::lock_guard<std::mutex> guard(lock);
    Clock::time_point const at = now();
    Value(all, at);
    all.current += static_cast<int>(to.size());
    Count& bySender = senders[sender];
    Value(bySender, at);
    bySender.current += static_cast<int>(to.size());
    for (auto const& recipient : to) {
        Count& byRecipient = recipients[recipient];
        Value(byRecipient, at);
        ++byRecipient.current;
    }
    Forget(senders, at);
    Forget(recipients, at);
}

} // namespace service
