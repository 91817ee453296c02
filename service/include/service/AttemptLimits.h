// Failed code checks, counted per address and per caller in windows of fixed length: an
// address or a caller that reached its limit is refused until the window ends, right code or
// not. The counts live in memory and are dropped when a window ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace service {

struct AttemptLimitSettings {
    int perAddress = 10;
    int perCaller = 100;
    std::chrono::seconds window{600};
};

class AttemptLimits {
public:
    explicit AttemptLimits(AttemptLimitSettings settings = {});

    bool Blocked(std::string const& address, std::string const& caller);
    void Failed(std::string const& address, std::string const& caller);

private:
    void Roll();

    AttemptLimitSettings settings;
    std::mutex lock;
    int64_t window = -1;
    std::unordered_map<std::string, int> addresses;
    std::unordered_map<std::string, int> callers;
};

// The refusal text of a blocked check.
constexpr char const* kTooManyWrongCodes = "Too many wrong codes were tried. Please try again later.";

} // namespace service
