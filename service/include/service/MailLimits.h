// Mail filed in the last hour (a rolling window): per sending account (or, for a caller without
// one, per caller) and per sender and recipient, so that no caller can turn the service into a
// flood of mail, and none can use up what another sends. A mail beyond a bound is not refused:
// it waits in the queue until the window lets it go.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "service/RollingCounts.h"

namespace service {

struct MailLimitSettings {
    int perAccount = 5000; // a production of 1000 persons committed and its mixes sent in one hour
    int perRecipient = 40; // from one sender to one recipient
    std::chrono::milliseconds window{3600000};
    // A request that mails no more than this files its mail itself, so that it is in the outbox
    // when the request is answered; the mail of one that mails more is filed after its answer.
    size_t filedAtOnce = 16;
};

class MailLimits {
public:
    using Clock = std::chrono::steady_clock;

    explicit MailLimits(MailLimitSettings settings = {},
                        std::function<Clock::time_point()> now = &Clock::now);

    // Whether one more mail from sender to `to` fits, beside those of the last hour and
    // `written` more from that sender (`writtenTo` of them to that recipient).
    bool Fits(std::string const& sender, std::string const& to, size_t written, size_t writtenTo);
    void Add(std::string const& sender, std::vector<std::string> const& recipients);

private:
    MailLimitSettings const settings;
    RollingCounts senders;
    RollingCounts pairs;
};

} // namespace service
