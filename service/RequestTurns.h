// Whole requests to the workers. Of each caller, the requests served at once and the bytes of the
// large replies its connections hold are bounded, and of all callers the replies held and being
// made: past a bound the caller's next requests wait, in order, until one is served or a reply
// taken, but for the first of a caller holding none.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "service/HttpFront.h"
#include "service/Workers.h"

namespace service {

class Connection;

class RequestTurns {
public:
    // What a request being served may make of a reply, as a caller's bound of replies held counts
    // it: a piece of a recording, as the program sends them.
    static constexpr size_t kReplyMade = 4 * 1024 * 1024;

    explicit RequestTurns(FrontSettings const& settings);

    // Before the loops: the workers.
    void Open();
    // A whole request to a worker, at once when its caller is within its bounds of requests
    // served and replies held; else once it is, after the caller's requests before it.
    void Admit(std::shared_ptr<Connection> connection);
    // A request served: its caller's next may go. The first to go is given back, for the worker
    // that served this one to serve next without a wake-up; the others go to workers.
    std::shared_ptr<Connection> Served(std::string const& caller);
    // The bytes of a large reply, held while its caller takes it.
    void TakeReply(std::string const& caller, size_t bytes);
    void GiveReply(std::string const& caller, size_t bytes);
    // The reply bytes and the waiting requests, of all callers or of one.
    void Held(std::string const* caller, FrontHeld& held) const;
    // Once the loops have ended: the requests begun are finished, and those still waiting go
    // before their loops.
    void Finish();

private:
    struct Requests {
        int serving = 0;
        std::deque<std::shared_ptr<Connection>> waiting;
    };
    // Whether a caller may have one more request served; with the lock.
    bool CallerMayServe(std::string const& caller, Requests const& requests) const;
    // The waiting requests of a caller that may go now, taken from its queue; with the lock.
    void Release(std::string const& caller, std::vector<std::shared_ptr<Connection>>& ready);
    // Those of every caller, the given one first; with the lock.
    void ReleaseAll(std::string const& first, std::vector<std::shared_ptr<Connection>>& ready);
    void Start(std::vector<std::shared_ptr<Connection>> const& ready);

    FrontSettings const& settings;
    std::unique_ptr<Workers> workers;
    mutable std::mutex lock;
    std::unordered_map<std::string, size_t> repliesOf; // the large replies each caller holds
    size_t repliesAll = 0;
    int servingAll = 0;
    std::unordered_map<std::string, Requests> requestsOf;
};

} // namespace service
