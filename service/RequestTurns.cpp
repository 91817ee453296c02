#include "RequestTurns.h"

#include <algorithm>

#include "SharedBound.h"

namespace service {

// Admits requests per caller under limits on concurrent requests and held reply bytes. Requests
// that cannot start wait in a per-caller FIFO queue. Each Requests entry tracks bytes reserved for
// replies being made (made), bytes of replies held (replies), waiting head bytes and a
// time-limited count of replies dropped. The totals madeAll, repliesAll, headsAll and waitingAll
// mirror the sums over all callers. All state changes happen under lock. Requests that become
// ready or are dropped are gathered and told through Turn only after the lock is released.
RequestTurns::RequestTurns(FrontSettings const& settings)
    : settings(settings)
{
}

bool RequestTurns::MayServe(Requests const& requests, size_t made) const
{
    size_t const held = requests.replies + requests.made;
    // What it dropped lately holds back its pieces, but for the first of a caller holding none.
    bool const owes = made > 0 && (requests.serving > 0 || held > 0) &&
        std::chrono::steady_clock::now() < requests.droppedUntil;
    size_t const counted = held + (owes ? requests.dropped : 0);
    // A callerRequests of 0 or less still lets one request run at a time.
    if (requests.serving >= std::max(1, settings.callerRequests) || counted >= settings.callerReplyBytes)
        return false;
    // A request whose reply stays small takes nothing of the bound of all.
    return made == 0 || SharedBound(settings.replyBytes, repliesAll + madeAll).Lets(held, made);
}

void RequestTurns::Release(std::string const& caller, std::vector<std::shared_ptr<Request>>& ready)
{
    auto const of = requestsOf.find(caller);
    if (of == requestsOf.end())
        return;
    Requests& requests = of->second;
    // Releases in order and stops at the first waiting request that cannot start, so a later,
    // smaller one never passes it.
    while (!requests.waiting.empty() && MayServe(requests, requests.waiting.front().made)) {
        Waiting& first = requests.waiting.front();
        ++requests.serving;
        requests.made += first.made;
        madeAll += first.made;
        requests.heads -= first.head;
        headsAll -= first.head;
        --waitingAll;
        ready.push_back(std::move(first.request));
        requests.waiting.pop_front();
    }
}

void RequestTurns::ReleaseAll(std::string const& first, std::vector<std::shared_ptr<Request>>& ready)
{
    Release(first, ready);
    if (waitingAll == 0)
        return;
    // Other callers are released in the map's iteration order, with no order among them.
    for (auto& [who, requests] : requestsOf)
        if (who != first && !requests.waiting.empty())
            Release(who, ready);
}

void RequestTurns::LetGo(std::vector<std::shared_ptr<Request>>& dropped)
{
    while (headsAll > settings.headBytes) {
        // The first waiting request of a caller is kept.
        Requests* most = nullptr;
        // Only callers with at least two waiting requests are chosen, so each caller keeps one.
        // Ties go to the first in iteration order.
        for (auto& [who, requests] : requestsOf)
            if (requests.waiting.size() > 1 && (!most || requests.heads > most->heads))
                most = &requests;
        // If no caller has two waiting, head bytes may stay above headBytes.
        if (!most)
            return;
        Waiting& first = most->waiting.front();
        most->heads -= first.head;
        headsAll -= first.head;
        --waitingAll;
        dropped.push_back(std::move(first.request));
        most->waiting.pop_front();
    }
}

void RequestTurns::Forget(std::string const& caller)
{
    auto const of = requestsOf.find(caller);
    // An entry is erased only when it is fully idle and its dropped-reply hold has expired;
    // otherwise the hold would be lost.
    if (of != requestsOf.end() && of->second.serving == 0 && of->second.replies == 0 &&
        of->second.waiting.empty() && std::chrono::steady_clock::now() >= of->second.droppedUntil)
        requestsOf.erase(of);
}

void RequestTurns::Tell(std::vector<std::shared_ptr<Request>> const& ready,
                        std::vector<std::shared_ptr<Request>> const& dropped)
{
    for (auto const& request : ready)
        request->Turn(true);
    for (auto const& request : dropped)
        request->Turn(false);
}

bool RequestTurns::AdmitNow(Requests& requests, size_t made)
{
    // A caller with requests already waiting cannot be admitted directly, which keeps its queue
    // order.
    if (!requests.waiting.empty() || !MayServe(requests, made))
        return false;
    ++requests.serving;
    requests.made += made;
    madeAll += made;
    return true;
}

bool RequestTurns::Admit(std::shared_ptr<Request> const& request, size_t made, size_t head)
{
    std::vector<std::shared_ptr<Request>> dropped;
    {
        ZEP::MutexLock hold(lock);
        Requests& requests = requestsOf[request->Caller()];
        // operator[] creates the caller's entry, which holds serving > 0 once admitted.
        if (AdmitNow(requests, made))
            return true;
        requests.waiting.push_back({request, made, head});
        requests.heads += head;
        headsAll += head;
        ++waitingAll;
        // The new request sits at the back, so only older waiting requests are dropped here. Those
        // are told after unlocking.
        LetGo(dropped);
    }
    Tell({}, dropped);
    return false;
}

bool RequestTurns::AdmitAtOnce(std::string const& caller, size_t made)
{
    ZEP::MutexLock hold(lock);
    if (AdmitNow(requestsOf[caller], made))
        return true;
    // Removes the entry operator[] may have just created when nothing was admitted.
    Forget(caller);
    return false;
}

bool RequestTurns::Withdraw(Request const* request)
{
    // Declared before the lock, so the request is destroyed after the lock is released.
    std::shared_ptr<Request> withdrawn; // let go outside the lock
    ZEP::MutexLock hold(lock);
    auto const of = requestsOf.find(request->Caller());
    if (of == requestsOf.end())
        return false;
    Requests& requests = of->second;
    auto const it = std::find_if(requests.waiting.begin(), requests.waiting.end(),
                                 [&](Waiting const& waiting) { return waiting.request.get() == request; });
    if (it == requests.waiting.end())
        return false;
    requests.heads -= it->head;
    headsAll -= it->head;
    --waitingAll;
    withdrawn = std::move(it->request);
    requests.waiting.erase(it);
    Forget(request->Caller());
    return true;
}

bool RequestTurns::Served(std::string const& caller, size_t made, size_t held,
                          std::shared_ptr<Request>* taken)
{
    std::vector<std::shared_ptr<Request>> ready;
    bool waits = false;
    {
        ZEP::MutexLock hold(lock);
        auto const of = requestsOf.find(caller);
        if (of != requestsOf.end()) {
            Requests& requests = of->second;
            --requests.serving;
            // The min keeps the counts from wrapping below zero if made exceeds what was reserved.
            size_t const given = std::min(made, requests.made);
            requests.made -= given;
            madeAll -= given;
            requests.replies += held;
            repliesAll += held;
        }
        ReleaseAll(caller, ready);
        auto const left = requestsOf.find(caller);
        // Tells the caller whether it still has requests waiting after this release.
        waits = left != requestsOf.end() && !left->second.waiting.empty();
        Forget(caller);
    }
    // The first ready request is handed to the caller through taken instead of being told by Turn.
    if (taken && !ready.empty()) {
        *taken = std::move(ready.front());
        ready.erase(ready.begin());
    }
    Tell(ready, {});
    return waits;
}

void RequestTurns::GiveReply(std::string const& caller, size_t bytes, bool taken)
{
    if (bytes == 0)
        return;
    std::vector<std::shared_ptr<Request>> ready;
    {
        ZEP::MutexLock hold(lock);
        auto const of = requestsOf.find(caller);
        if (of != requestsOf.end()) {
            size_t const given = std::min(of->second.replies, bytes);
            repliesAll -= given;
            of->second.replies -= given;
            // A reply not taken is charged against the caller for droppedReplyHold. For example,
            // with callerReplyBytes = 50000 and 30000 already dropped inside the hold, dropping
            // 30000 more gives min(60000, 50000) = 50000. An expired hold starts again from 0.
            if (!taken) {
                auto const now = std::chrono::steady_clock::now();
                if (now >= of->second.droppedUntil)
                    of->second.dropped = 0;
                of->second.dropped = std::min(of->second.dropped + given, settings.callerReplyBytes);
                of->second.droppedUntil = now + settings.droppedReplyHold;
            }
        }
        ReleaseAll(caller, ready);
        Forget(caller);
    }
    Tell(ready, {});
}

void RequestTurns::Held(std::string const* caller, FrontHeld& held) const
{
    ZEP::MutexLock hold(lock);
    if (!caller) {
        held.replyBytes = repliesAll + madeAll;
        held.waiting = waitingAll;
        held.waitingHeadBytes = headsAll;
        return;
    }
    // A caller with no entry leaves held as it was passed in.
    if (auto const of = requestsOf.find(*caller); of != requestsOf.end()) {
        held.replyBytes = of->second.replies + of->second.made;
        held.waiting = of->second.waiting.size();
        held.waitingHeadBytes = of->second.heads;
    }
}

void RequestTurns::Finish()
{
    std::unordered_map<std::string, Requests> left;
    {
        ZEP::MutexLock hold(lock);
        // The entries are swapped out under the lock and destroyed after it, when left goes out of
        // scope. Waiting requests are not told through Turn.
        left.swap(requestsOf);
        repliesAll = madeAll = headsAll = waitingAll = 0;
    }
}

} // namespace service
