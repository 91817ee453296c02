// The threads that read and write connections, each an event loop of its own holding its share of
// them and taking new ones; their start, and their stop from any thread at any moment.
#pragma once

#include <atomic>
#include <boost/asio.hpp>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Arrivals.h"
#include "DeadlineSweep.h"
#include "zepgen/Sync.h"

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
    // Connections taken from the listening queue a turn of a loop, at most.
    static constexpr size_t kAcceptBatch = 1024;
    // Connections handed to each loop and not yet started there, at most: the others wait among
    // the arrivals, in turn by caller, rather than in a loop's queue.
    static constexpr size_t kHandedOutALoop = 4;

    // On the loop: connections taken as they come.
    void Accept(size_t loop);
    // A connection taken: its caller found, it waits among the arrivals; false when it was
    // refused and the loop's acceptor pauses.
    bool Arrive(size_t loop, int descriptor);
    static std::string CallerOf(int descriptor);
    // Arrivals handed to the loops, in turn by caller, as far as the loops take them; from any
    // loop.
    void HandOut();
    // Out of descriptors or memory: room is made, and the loop's acceptor waits a little.
    void Pause(size_t loop, char const* cause);
    // When a kind of event was last told, and how many were not told since.
    struct Telling {
        std::chrono::steady_clock::time_point at;
        size_t untold = 0;
    };
    // Told at most once a second, with the number not told since.
    void Tell(Telling& telling, std::string const& what) ZEP_REQUIRES(arriving);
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
    size_t nextContext ZEP_GUARDED_BY(arriving) = 0;
    boost::asio::io_context& io; // the first loop's
    // Each loop's acceptor, the first's bound and the others' copies of it, and its pause.
    struct Listener {
        explicit Listener(boost::asio::io_context& context)
            : acceptor(context)
            , pause(context)
        {
        }
        boost::asio::ip::tcp::acceptor acceptor;
        boost::asio::steady_timer pause;
    };
    std::vector<std::unique_ptr<Listener>> listeners;
    boost::asio::ip::tcp protocol = boost::asio::ip::tcp::v4();
    ZEP::Mutex arriving;
    Arrivals arrivals ZEP_GUARDED_BY(arriving);
    size_t handedOut ZEP_GUARDED_BY(arriving) = 0;
    // The lowest descriptor a connection may have: those above are kept for the service's own
    // files (its database, pieces and outbox), so that a full table refuses a connection, never a
    // change.
    int firstKept = 0;
    // The first descriptor at which a new connection is refused rather than taken for another's.
    int lastTaken = 0;
    // Connections taken for another's, and refused.
    Telling taken ZEP_GUARDED_BY(arriving);
    Telling refused ZEP_GUARDED_BY(arriving);
    std::atomic<bool> stopped{false};
    bool finished = false;
    std::vector<std::thread> threads;
};

} // namespace service
