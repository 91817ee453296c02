// Wrong codes, limited without handing a guesser a lock-out of others. Each count is of wrong
// codes in a rolling window (the last full window weighed by how much of it is still in reach):
// - per code being guessed (an address and the code it is checked against): a code that took
//   `perCode` wrong guesses takes no more checks. A new code, which register mails to the owner,
//   has a count of its own, so asking for one unlocks its owner.
// - per address, caller and code: after `freeGuesses` wrong codes each further check waits a
//   delay that doubles with every wrong code, up to `longestDelay`; other callers do not wait.
// - per account, for the production and crew codes that a verified account tries: an account
//   that tried `perAccount` wrong ones is refused, which stops no one else.
// Whether a code is right is known before the check is admitted: a wrong one is counted as it is
// admitted, under one lock, so that checks at once are all counted, and a right one admitted
// ends its caller's delay. The production and crew codes that a verified account tries are
// counted once its request is done; the requests that change state run one at a time, so only
// reading ones may go past that bound together. The keys are kept as salted 64-bit hashes of
// their texts, at most `maxKeys` of them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "service/RollingCount.h"
#include "zepgen/Sync.h"

namespace service {

struct AttemptLimitSettings {
    int perCode = 100;
    int freeGuesses = 5;
    std::chrono::milliseconds firstDelay{1000};
    std::chrono::milliseconds longestDelay{600000};
    int perAccount = 10;
    std::chrono::milliseconds window{3600000};
    size_t maxKeys = 65536;
};

// What one request's check is about: the address (with its area), the caller and the code the
// address is checked against ("" when it has none).
struct AttemptKeys {
    AttemptKeys(std::string_view address, std::string_view caller, std::string_view code);
    uint64_t code;
    uint64_t pair;
    uint64_t account;
};

class AttemptLimits {
public:
    using Clock = std::chrono::steady_clock;

    explicit AttemptLimits(AttemptLimitSettings settings = {},
                           std::function<Clock::time_point()> now = &Clock::now);

    // Takes one check of the address's code, given whether it is right; false when it may not
    // be made.
    bool Admit(AttemptKeys const& keys, bool right);
    // A verified account's request tried a wrong production or crew code.
    void WrongOtherCode(AttemptKeys const& keys);
    size_t Keys() const;

private:
    // Wrong codes.
    struct Count : RollingCount {
        Clock::time_point latest{}; // the latest wrong code
    };

    // The count of the key, made when it is missing.
    Count& Find(uint64_t key, Clock::time_point now) ZEP_REQUIRES(lock);
    // The wrong codes in the rolling window.
    double Value(Count& count, Clock::time_point now) const;
    void MakeRoom(Clock::time_point now) ZEP_REQUIRES(lock);

    AttemptLimitSettings const settings;
    std::function<Clock::time_point()> const now;
    mutable ZEP::Mutex lock;
    std::unordered_map<uint64_t, Count> counts ZEP_GUARDED_BY(lock);
};

// The refusal text of a check that was not admitted.
constexpr char const* kTooManyWrongCodes = "Too many wrong codes were tried. Please try again later.";

} // namespace service
