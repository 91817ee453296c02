#include "service/AttemptLimits.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace service {

namespace {

// A salt drawn once per process, so that no caller can choose texts whose keys meet.
uint64_t const kSalt = [] {
    std::random_device device;
    return (static_cast<uint64_t>(device()) << 32) ^ device();
}();

class KeyHash {
public:
    explicit KeyHash(char kind)
    {
        Add(std::string_view(reinterpret_cast<char const*>(&kSalt), sizeof kSalt));
        Add(std::string_view(&kind, 1));
    }
    // The text's first bytes, so that a long refused text costs no more than a short one; no
    // address or code is that long.
    KeyHash& Add(std::string_view text)
    {
        for (unsigned char c : text.substr(0, 512))
            state = (state ^ c) * 0x100000001b3ULL;
        // The whole length ends each part, so that no two splits of one text meet.
        uint64_t length = text.size();
        for (int i = 0; i < 8; ++i, length >>= 8)
            state = (state ^ (length & 0xFF)) * 0x100000001b3ULL;
        return *this;
    }
    uint64_t Value() const
    {
        uint64_t z = state + 0x9e3779b97f4a7c15ULL;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }

private:
    uint64_t state = 0xcbf29ce484222325ULL;
};

} // namespace

AttemptKeys::AttemptKeys(std::string_view address, std::string_view caller, std::string_view codeText)
    : code(KeyHash('c').Add(address).Add(codeText).Value())
    , pair(KeyHash('p').Add(address).Add(caller).Add(codeText).Value())
    , account(KeyHash('a').Add(address).Value())
{
}

AttemptLimits::AttemptLimits(AttemptLimitSettings limitSettings, std::function<Clock::time_point()> clock)
    : settings(limitSettings)
    , now(std::move(clock))
{
}

double AttemptLimits::Value(Count& count, Clock::time_point at) const
{
    return count.At(at, settings.window);
}

AttemptLimits::Count& AttemptLimits::Find(uint64_t key, Clock::time_point at)
{
    auto found = counts.find(key);
    if (found != counts.end())
        return found->second;
    Count& count = counts[key];
    count.window = at.time_since_epoch() / settings.window;
    return count;
}

void AttemptLimits::MakeRoom(Clock::time_point at)
{
    // Counts that have run out go first; then, when the table is still nearly full, the half
    // whose latest wrong code is oldest.
    for (auto it = counts.begin(); it != counts.end();)
        it = Value(it->second, at) < 0.5 ? counts.erase(it) : std::next(it);
    if (counts.size() < settings.maxKeys - settings.maxKeys / 8)
        return;
    std::vector<Clock::time_point> latest;
    latest.reserve(counts.size());
    for (auto const& entry : counts)
        latest.push_back(entry.second.latest);
    auto const middle = latest.begin() + static_cast<std::ptrdiff_t>(latest.size() / 2);
    std::nth_element(latest.begin(), middle, latest.end());
    Clock::time_point const cut = *middle;
    for (auto it = counts.begin(); it != counts.end();)
        it = it->second.latest <= cut ? counts.erase(it) : std::next(it);
}

bool AttemptLimits::Admit(AttemptKeys const& keys, bool right)
{
    ZEP::MutexLock guard(lock);
    Clock::time_point const at = now();
    // Only wrong codes make counts; room comes first, as making it drops counts and the three
    // below are held.
    if (!right && counts.size() + 3 > settings.maxKeys)
        MakeRoom(at);
    auto held = [&](uint64_t key) ZEP_REQUIRES(lock) {
        auto found = counts.find(key);
        return found != counts.end() ? &found->second : right ? nullptr : &Find(key, at);
    };
    Count* const account = held(keys.account);
    Count* const code = held(keys.code);
    Count* const pair = held(keys.pair);
    // A wrong code of the last window counts whole until its weight is gone.
    if ((account && std::ceil(Value(*account, at)) >= settings.perAccount) ||
        (code && std::ceil(Value(*code, at)) >= settings.perCode))
        return false;
    double const guesses = pair ? Value(*pair, at) : 0;
    if (guesses >= settings.freeGuesses) {
        int const doublings = std::min(30, static_cast<int>(guesses) - settings.freeGuesses);
        auto const delay = std::min(settings.longestDelay, settings.firstDelay * (int64_t{1} << doublings));
        if (at < pair->latest + delay)
            return false;
    }
    if (right) {
        if (pair)
            pair->previous = pair->current = 0;
    } else {
        ++code->current;
        ++pair->current;
        pair->latest = at;
    }
    return true;
}

void AttemptLimits::WrongOtherCode(AttemptKeys const& keys)
{
    ZEP::MutexLock guard(lock);
    Clock::time_point const at = now();
    if (counts.size() + 1 > settings.maxKeys)
        MakeRoom(at);
    Count& account = Find(keys.account, at);
    Value(account, at);
    ++account.current;
    account.latest = at;
}

size_t AttemptLimits::Keys() const
{
    ZEP::MutexLock guard(lock);
    return counts.size();
}

} // namespace service
