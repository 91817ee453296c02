#include "RequestTurns.h"

#include <algorithm>

#include "Connection.h"
#include "WithinRoom.h"

namespace service {

RequestTurns::RequestTurns(FrontSettings const& settings)
    : settings(settings)
{
}

void RequestTurns::Open()
{
    workers = std::make_unique<Workers>(static_cast<size_t>(settings.threads), settings.workerIdleTime);
}

bool RequestTurns::CallerMayServe(std::string const& caller, Requests const& requests) const
{
    auto const replies = repliesOf.find(caller);
    size_t const held = (replies == repliesOf.end() ? 0 : replies->second) +
        static_cast<size_t>(requests.serving) * kReplyMade;
    if (requests.serving >= std::max(1, settings.callerRequests) || held >= settings.callerReplyBytes)
        return false;
    return WithinRoom(repliesAll + static_cast<size_t>(servingAll) * kReplyMade, held, kReplyMade,
                      settings.replyBytes);
}

void RequestTurns::Release(std::string const& caller, std::vector<std::shared_ptr<Connection>>& ready)
{
    auto const of = requestsOf.find(caller);
    if (of == requestsOf.end())
        return;
    Requests& requests = of->second;
    while (!requests.waiting.empty() && CallerMayServe(caller, requests)) {
        ++requests.serving;
        ++servingAll;
        ready.push_back(std::move(requests.waiting.front()));
        requests.waiting.pop_front();
    }
    if (requests.serving == 0 && requests.waiting.empty())
        requestsOf.erase(of);
}

void RequestTurns::ReleaseAll(std::string const& first, std::vector<std::shared_ptr<Connection>>& ready)
{
    Release(first, ready);
    std::vector<std::string> others;
    for (auto const& [who, requests] : requestsOf)
        if (who != first && !requests.waiting.empty())
            others.push_back(who);
    for (auto const& who : others)
        Release(who, ready);
}

void RequestTurns::Start(std::vector<std::shared_ptr<Connection>> const& ready)
{
    for (auto const& connection : ready)
        workers->Add([connection] { Connection::Run(connection); });
}

void RequestTurns::Admit(std::shared_ptr<Connection> connection)
{
    {
        std::lock_guard<std::mutex> hold(lock);
        Requests& requests = requestsOf[connection->Caller()];
        if (!requests.waiting.empty() || !CallerMayServe(connection->Caller(), requests)) {
            requests.waiting.push_back(std::move(connection));
            return;
        }
        ++requests.serving;
        ++servingAll;
    }
    workers->Add([connection = std::move(connection)]() mutable { Connection::Run(std::move(connection)); });
}

std::shared_ptr<Connection> RequestTurns::Served(std::string const& caller)
{
    std::vector<std::shared_ptr<Connection>> ready;
    {
        std::lock_guard<std::mutex> hold(lock);
        auto const of = requestsOf.find(caller);
        if (of != requestsOf.end()) {
            --of->second.serving;
            --servingAll;
        }
        ReleaseAll(caller, ready);
    }
    if (ready.empty())
        return nullptr;
    std::shared_ptr<Connection> next = std::move(ready.front());
    ready.erase(ready.begin());
    Start(ready);
    return next;
}

void RequestTurns::TakeReply(std::string const& caller, size_t bytes)
{
    std::lock_guard<std::mutex> hold(lock);
    repliesOf[caller] += bytes;
    repliesAll += bytes;
}

void RequestTurns::GiveReply(std::string const& caller, size_t bytes)
{
    if (bytes == 0)
        return;
    std::vector<std::shared_ptr<Connection>> ready;
    {
        std::lock_guard<std::mutex> hold(lock);
        auto const of = repliesOf.find(caller);
        if (of != repliesOf.end()) {
            size_t const given = std::min(of->second, bytes);
            repliesAll -= given;
            if ((of->second -= given) == 0)
                repliesOf.erase(of);
        }
        ReleaseAll(caller, ready);
    }
    Start(ready);
}

void RequestTurns::Held(std::string const* caller, FrontHeld& held) const
{
    std::lock_guard<std::mutex> hold(lock);
    if (!caller) {
        held.replyBytes = repliesAll + static_cast<size_t>(servingAll) * kReplyMade;
        for (auto const& [who, requests] : requestsOf)
            held.waiting += requests.waiting.size();
        return;
    }
    auto const replies = repliesOf.find(*caller);
    held.replyBytes = replies == repliesOf.end() ? 0 : replies->second;
    if (auto const requests = requestsOf.find(*caller); requests != requestsOf.end()) {
        held.replyBytes += static_cast<size_t>(requests->second.serving) * kReplyMade;
        held.waiting = requests->second.waiting.size();
    }
}

void RequestTurns::Finish()
{
    if (workers)
        workers->Finish();
    std::unordered_map<std::string, Requests> left;
    {
        std::lock_guard<std::mutex> hold(lock);
        left.swap(requestsOf);
    }
}

} // namespace service
