// The threads that read and write connections, each an event loop of its own holding its share of
// them, and the acceptor on the first; their start, and their stop from any thread at any moment.
#pragma once

#include <atomic>
#include <boost/asio.hpp>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DeadlineSweep.h"

namespace service {

struct FrontParts;

class FrontLoops {
public:
    explicit FrontLoops(FrontParts& front);
    ~FrontLoops();
    FrontLoops(FrontLoops const&) = delete;
    FrontLoops& operator=(FrontLoops const&) = delete;

    // The port bound, or -1.
    int Bind();
    // Serves until Stop; returns at once when Stop came first.
    void Serve();
    void Stop();

private:
    void Accept();
    // Out of descriptors or memory: room is made, and the acceptor waits a little.
    void Pause(char const* cause);
    // When a kind of event was last told, and how many were not told since.
    struct Telling {
        std::chrono::steady_clock::time_point at;
        size_t untold = 0;
    };
    // Told at most once a second, with the number not told since.
    void Tell(Telling& telling, std::string const& what);
    void Finish();

    // One event loop a thread: a connection lives on one of them, so that no loop waits on
    // another's locks or wakes another for its timers.
    static std::vector<std::unique_ptr<boost::asio::io_context>> MakeContexts(int count);
    // One a core unless told, so that a loop's connections do not wait behind each other.
    static int LoopCount(int asked);

    FrontParts& front;
    // Before the loops, so that a connection ended with its loop still finds its sweep.
    std::vector<std::unique_ptr<DeadlineSweep>> sweeps;
    // Where each loop reads what is thrown away; made once, as connections hold them.
    std::vector<std::vector<char>> scratch;
    std::vector<std::unique_ptr<boost::asio::io_context>> contexts;
    size_t nextContext = 0;
    boost::asio::io_context& io; // the first loop's, which accepts
    boost::asio::ip::tcp::acceptor acceptor;
    boost::asio::steady_timer pause;
    // The lowest descriptor a connection may have: those above are kept for the service's own
    // files (its database, pieces and outbox), so that a full table refuses a connection, never a
    // change.
    int firstKept = 0;
    // The first descriptor at which a new connection is refused rather than taken for another's.
    int lastTaken = 0;
    // Connections taken for another's, and refused.
    Telling taken;
    Telling refused;
    std::atomic<bool> stopped{false};
    bool finished = false;
    std::vector<std::thread> threads;
};

} // namespace service
