// Connections accepted and not yet handed to a loop, by caller: handed out one of each caller in
// turn, so that a caller's new connection waits behind no other caller's flood. A caller waiting
// past its bound has its own earliest closed for its new one; past the bound of all, the caller
// waiting with the most has. Its owner locks it.
#pragma once

#include <cstddef>
#include <deque>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>

namespace service {

class Arrivals {
public:
    struct Arrival {
        int descriptor = -1;
        std::string caller;
    };

    Arrivals(size_t ofACaller, size_t ofAll);

    // Waits in turn; the descriptor to close for it, or -1.
    int Add(int descriptor, std::string const& caller);
    // The next in turn: of the caller after the last handed out, the earliest.
    std::optional<Arrival> Next();
    // The earliest of the caller waiting with the most (the first in turn of those), to close;
    // -1 when none waits.
    int DropOne();
    size_t Waiting() const { return waiting; }

private:
    using Turn = std::list<std::string>;
    struct Queue {
        std::deque<int> descriptors;
        Turn::iterator place;
    };
    int TakeEarliest(std::unordered_map<std::string, Queue>::iterator of);

    size_t const ofACaller;
    size_t const ofAll;
    size_t waiting = 0;
    std::unordered_map<std::string, Queue> queues;
    // The callers waiting, in the order they are handed out from.
    Turn turn;
};

} // namespace service
