/*
 * Keeps a queue of descriptors per caller and a list of callers in turn: Add queues and enforces
 * both bounds, Next hands out the front caller's earliest and sends that caller to the back, and
 * TakeEarliest removes a caller from both tables once its queue is empty.
 */
#include "Arrivals.h"

#include <algorithm>

namespace service {

// Both bounds are at least 1, so a setting of zero still lets one connection wait.
Arrivals::Arrivals(size_t ofACaller, size_t ofAll)
    : ofACaller(std::max<size_t>(1, ofACaller))
    , ofAll(std::max<size_t>(1, ofAll))
{
}

int Arrivals::Add(int descriptor, std::string const& caller)
{
    auto of = queues.find(caller);
    if (of == queues.end()) {
        of = queues.emplace(caller, Queue{}).first;
        of->second.place = turn.insert(turn.end(), caller);
    }
    of->second.descriptors.push_back(descriptor);
    ++waiting;
    // With ofACaller 2, a caller's third arrival returns its first descriptor to close, and the
    // new one waits.
    if (of->second.descriptors.size() > ofACaller)
        return TakeEarliest(of);
    if (waiting > ofAll)
        return DropOne();
    return -1;
}

std::optional<Arrivals::Arrival> Arrivals::Next()
{
    if (turn.empty())
        return std::nullopt;
    auto const of = queues.find(turn.front());
    Arrival next{of->second.descriptors.front(), of->first};
    // The caller goes last, to wait for the others' turns.
    turn.splice(turn.end(), turn, turn.begin());
    TakeEarliest(of);
    return next;
}

int Arrivals::DropOne()
{
    // Of those waiting with the most, the first in turn.
    auto most = queues.end();
    for (auto const& caller : turn) {
        auto const of = queues.find(caller);
        // A strict comparison keeps, among equal queues, the caller earliest in turn.
        if (most == queues.end() || of->second.descriptors.size() > most->second.descriptors.size())
            most = of;
    }
    return most == queues.end() ? -1 : TakeEarliest(most);
}

int Arrivals::TakeEarliest(std::unordered_map<std::string, Queue>::iterator of)
{
    int const descriptor = of->second.descriptors.front();
    of->second.descriptors.pop_front();
    --waiting;
    if (of->second.descriptors.empty()) {
        turn.erase(of->second.place);
        queues.erase(of);
    }
    return descriptor;
}

} // namespace service
