// Whole requests to the workers. Of each caller, the requests served at once and the bytes of the
// large replies its connections hold are bounded, and of all callers the large replies held and
// being made: past a bound the caller's next requests wait, in order, until one is served or a
// reply taken, but for the first of a caller holding none. A waiting request holds the memory of
// its head: past the bound of those of all callers, the earliest waiting of the caller holding the
// most is let go. A request leaves its wait when its turn comes, or once withdrawn.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "service/HttpFront.h"
#include "zepgen/Sync.h"

namespace service {

class RequestTurns {
public:
    // What a request being served may make of a reply, when it asks for one that may be large: a
    // piece of a recording, as the program sends them.
    static constexpr size_t kReplyMade = 4 * 1024 * 1024;

    // A whole request, as its turn needs it.
    class Request {
    public:
        virtual ~Request() = default;
        virtual std::string const& Caller() const = 0;
        // Its turn came, or it was let go for the memory of others (`go` false); outside the lock.
        virtual void Turn(bool go) = 0;
    };

    explicit RequestTurns(FrontSettings const& settings);

    // At once (true) when its caller is within its bounds and none of its requests waits before;
    // else it waits (false) until Turn. `made`: what its reply may hold while it is made; `head`:
    // the bytes its head holds while it waits.
    bool Admit(std::shared_ptr<Request> const& request, size_t made, size_t head);
    // At once when Admit would admit it at once; else not, and nothing waits.
    bool AdmitAtOnce(std::string const& caller, size_t made);
    // A waiting request taken out of its wait; false when its turn came or it was let go before.
    bool Withdraw(Request const* request);
    // A request served, that took `made` while it was made and now holds `held` bytes of reply
    // until they are taken: its caller's next requests may go. Whether some of them still wait.
    // `taken`, when given: the first request whose turn came is put there rather than told, for
    // the one serving to take it over.
    bool Served(std::string const& caller, size_t made, size_t held,
                std::shared_ptr<Request>* taken = nullptr);
    // The bytes of a large reply taken, or dropped before it was (`taken` false): those dropped
    // are held against the caller's next pieces for settings.droppedReplyHold.
    void GiveReply(std::string const& caller, size_t bytes, bool taken = true);
    // The reply bytes, the waiting requests and their heads' bytes, of all callers or of one.
    void Held(std::string const* caller, FrontHeld& held) const;
    // Once the loops have ended: the requests still waiting go before their loops.
    void Finish();

private:
    struct Waiting {
        std::shared_ptr<Request> request;
        size_t made;
        size_t head;
    };
    struct Requests {
        int serving = 0;
        size_t made = 0; // of the requests being served
        size_t replies = 0; // the large replies held
        size_t heads = 0; // of the waiting requests
        std::deque<Waiting> waiting;
        size_t dropped = 0; // of the replies dropped until droppedUntil
        std::chrono::steady_clock::time_point droppedUntil;
    };
    bool MayServe(Requests const& requests, size_t made) const ZEP_REQUIRES(lock);
    // Served at once when within its caller's bounds and none of its requests waits before.
    bool AdmitNow(Requests& requests, size_t made) ZEP_REQUIRES(lock);
    void Release(std::string const& caller, std::vector<std::shared_ptr<Request>>& ready) ZEP_REQUIRES(lock);
    // Those of every caller, the given one first.
    void ReleaseAll(std::string const& first, std::vector<std::shared_ptr<Request>>& ready)
        ZEP_REQUIRES(lock);
    // The earliest waiting requests of the callers holding the most heads, while those of all
    // are past their bound.
    void LetGo(std::vector<std::shared_ptr<Request>>& dropped) ZEP_REQUIRES(lock);
    void Forget(std::string const& caller) ZEP_REQUIRES(lock);
    static void Tell(std::vector<std::shared_ptr<Request>> const& ready,
                     std::vector<std::shared_ptr<Request>> const& dropped);

    FrontSettings const& settings;
    mutable ZEP::Mutex lock;
    size_t repliesAll ZEP_GUARDED_BY(lock) = 0;
    size_t madeAll ZEP_GUARDED_BY(lock) = 0;
    size_t headsAll ZEP_GUARDED_BY(lock) = 0;
    size_t waitingAll ZEP_GUARDED_BY(lock) = 0;
    std::unordered_map<std::string, Requests> requestsOf ZEP_GUARDED_BY(lock);
};

} // namespace service
