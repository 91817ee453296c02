// Mail written in the last hour (a rolling window): per sending account, per recipient and in
// all, so that no caller can turn the service into a flood of mail. Mail is counted once the
// change that wrote it is kept; the requests that write mail run one at a time.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "service/RollingCount.h"

namespace service {

struct MailLimitSettings {
    int perAccount = 2500; // a production of 1000 persons committed and its mix sent in one hour
    int perRecipient = 40;
    int total = 10000;
    std::chrono::milliseconds window{3600000};
};

class MailLimits {
public:
    using Clock = std::chrono::steady_clock;

    explicit MailLimits(MailLimitSettings settings = {},
                        std::function<Clock::time_point()> now = &Clock::now);

    // Whether one more mail to `to` fits, beside those of the last hour and those a request has
    // written so far (`written` of them, `writtenTo` to that recipient).
    bool Fits(std::string const& sender, std::string const& to, size_t written, size_t writtenTo);
    void Add(std::string const& sender, std::vector<std::string> const& recipients);

private:
    using Count = RollingCount;
    double Value(Count& count, Clock::time_point at) const;
    double ValueOf(std::unordered_map<std::string, Count>& table, std::string const& key,
                   Clock::time_point at);
    void Forget(std::unordered_map<std::string, Count>& table, Clock::time_point at);

    MailLimitSettings const settings;
    std::function<Clock::time_point()> const now;
    std::mutex lock;
    std::unordered_map<std::string, Count> senders;
    std::unordered_map<std::string, Count> recipients;
    Count all;
};

// The refusal of mail beyond the bounds.
constexpr char const* kTooMuchMail =
    "The service has written as much mail as it may for now. Please try again in an hour.";

} // namespace service
