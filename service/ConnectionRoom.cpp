/*
 * Counts each caller's connections in the order they came, under one lock, and keeps the callers
 * in a set sorted by count so that those holding the most are found from its top. Enter counts a
 * connection and then makes room. MakeRoom first closes the caller's earliest droppable
 * connections while it is past its own bound, then, while the total passes the bound of all,
 * closes some from callers above an even part. Connections are uncounted under the lock, but Drop
 * runs only after the lock is released, on pointers gathered while it was held.
 */
#include "ConnectionRoom.h"

#include <sys/resource.h>

#include <algorithm>

namespace service {

namespace {

// Of a caller's connections, how many are looked at for one to close at a time, the earliest first.
constexpr size_t kDropLooks = 64;

} // namespace

ConnectionRoom::ConnectionRoom(FrontSettings const& settings)
    : settings(settings)
{
}

void ConnectionRoom::Enter(Member* connection, bool full)
{
    {
        ZEP::MutexLock hold(lock);
        Count(connection);
    }
    MakeRoom(connection->Caller(), full);
}

void ConnectionRoom::Count(Member* connection)
{
    // The set is keyed by the old size, so that entry is erased before the list grows; a caller
    // with an empty list has no entry.
    auto const of = connectionsOf.try_emplace(connection->Caller()).first;
    Order& order = of->second;
    if (!order.empty())
        byCount.erase({order.size(), &of->first});
    connection->place = order.insert(order.end(), connection);
    // The key's address stays valid in the unordered_map until Uncount erases the caller.
    byCount.insert({order.size(), &of->first});
    connection->counted = true;
    ++counted;
}

void ConnectionRoom::Uncount(Member* connection)
{
    auto const of = connectionsOf.find(connection->Caller());
    Order& order = of->second;
    byCount.erase({order.size(), &of->first});
    order.erase(connection->place);
    connection->counted = false;
    --counted;
    // Erasing an emptied caller means byCount never holds its name with a zero count.
    if (order.empty())
        connectionsOf.erase(of);
    else
        byCount.insert({order.size(), &of->first});
}

bool ConnectionRoom::DropOne(std::string const& caller, std::vector<std::shared_ptr<Member>>& dropped)
{
    auto const of = connectionsOf.find(caller);
    if (of == connectionsOf.end())
        return false;
    Order& order = of->second;
    // A front connection that may not be closed is moved to the back, so each one is looked at at
    // most once: with 3 connections, there are at most 3 looks.
    for (size_t look = 0; look < kDropLooks && look < order.size(); ++look) {
        Member* const connection = order.front();
        if (!connection->Droppable()) {
            order.splice(order.end(), order, order.begin());
            continue;
        }
        // A connection that already ends gives no pointer, yet it is still uncounted.
        if (auto held = connection->Held())
            dropped.push_back(std::move(held));
        Uncount(connection);
        return true;
    }
    return false;
}

void ConnectionRoom::Leave(Member* connection)
{
    ZEP::MutexLock hold(lock);
    if (connection->counted)
        Uncount(connection);
}

void ConnectionRoom::Recount(Member* connection)
{
    ZEP::MutexLock hold(lock);
    if (!connection->counted)
        Count(connection);
}

void ConnectionRoom::MakeRoom(std::string const& caller, bool full)
{
    std::vector<std::shared_ptr<Member>> dropped;
    {
        ZEP::MutexLock hold(lock);
        auto over = [&]() ZEP_REQUIRES(lock) {
            auto const of = connectionsOf.find(caller);
            return of != connectionsOf.end() && of->second.size() > settings.callerConnections;
        };
        while (over() && DropOne(caller, dropped)) {
        }
        // Past the limit of all, of the callers holding the most, and more than an even part.
        size_t const most = full && counted > 0 ? std::min(limit, counted - 1) : limit;
        while (counted > most) {
            // E.g. with a bound of 9 and 3 callers, only callers holding more than 3 are tried,
            // the most first, up to 64 of them.
            size_t const even = most / std::max<size_t>(1, connectionsOf.size());
            std::vector<std::string> most;
            for (auto it = byCount.rbegin();
                 it != byCount.rend() && it->first > even && most.size() < kDropLooks; ++it)
                most.push_back(*it->second);
            // The loop stops once none of them has a connection that may be closed.
            if (std::none_of(most.begin(), most.end(), [&](std::string const& who) ZEP_REQUIRES(lock) {
                    return DropOne(who, dropped);
                }))
                break;
        }
    }
    for (auto& connection : dropped)
        connection->Drop();
}

void ConnectionRoom::Open()
{
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0) {
        limit = settings.connections;
        return;
    }
    // Raises the soft limit toward four descriptors per connection plus 256, no higher than the
    // hard limit, then reads back what holds.
    rlim_t const wanted = std::min<rlim_t>(files.rlim_max, 4 * settings.connections + 256);
    if (files.rlim_cur < wanted) {
        files.rlim_cur = wanted;
        ::setrlimit(RLIMIT_NOFILE, &files);
        ::getrlimit(RLIMIT_NOFILE, &files);
    }
    // The descriptors of this process are shared with its other work (and, in a test, its
    // clients).
    size_t const room = files.rlim_cur > 256 ? static_cast<size_t>((files.rlim_cur - 128) / 2) : 64;
    limit = std::clamp<size_t>(room, 16, settings.connections);
}

size_t ConnectionRoom::Held(std::string const* caller) const
{
    ZEP::MutexLock hold(lock);
    if (!caller)
        return counted;
    auto const of = connectionsOf.find(*caller);
    return of == connectionsOf.end() ? 0 : of->second.size();
}

} // namespace service
