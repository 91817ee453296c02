/*
 * Counts mails per sender and per sender and recipient pair in senders and pairs, each given
 * settings.window. Fits tells whether one more mail stays within perAccount and perRecipient once
 * written and writtenTo are added.
 */
#include "service/MailLimits.h"

namespace service {

namespace {

std::string PairKey(std::string const& sender, std::string const& to) { return sender + '\n' + to; }

} // namespace

MailLimits::MailLimits(MailLimitSettings limitSettings, std::function<Clock::time_point()> clock)
    : settings(limitSettings)
    , senders(settings.window, 65536, clock)
    , pairs(settings.window, 65536, clock)
{
}

bool MailLimits::Fits(std::string const& sender, std::string const& to, size_t written, size_t writtenTo)
{
    // With perAccount 5, a sender counted at 3 with written 1 gives 3+1+1=5, which fits; written 2
    // gives 6, which does not.
    return senders.Value(sender) + written + 1 <= static_cast<size_t>(settings.perAccount) &&
        pairs.Value(PairKey(sender, to)) + writtenTo + 1 <= static_cast<size_t>(settings.perRecipient);
}

void MailLimits::Add(std::string const& sender, std::vector<std::string> const& to)
{
    if (to.empty())
        return;
    // The sender is counted once per recipient, and each pair once.
    senders.Add(sender, static_cast<int>(to.size()));
    for (auto const& recipient : to)
        pairs.Add(PairKey(sender, recipient));
}

} // namespace service
