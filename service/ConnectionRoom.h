// The connections held, of each caller and of all. Past a caller's bound, its own earliest
// connections waiting for a head or a share are closed; past the bound of all, those of the
// callers holding the most, and more than an even part. Its cost is the same whatever the number
// of connections.
#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "service/HttpFront.h"
#include "zepgen/Sync.h"

namespace service {

class ConnectionRoom {
public:
    // A connection, as the room counts and closes it.
    class Member {
    public:
        virtual ~Member() = default;
        virtual std::string const& Caller() const = 0;
        // Whether the room may close it.
        virtual bool Droppable() const = 0;
        // Held while the room closes it; none once it ends.
        virtual std::shared_ptr<Member> Held() = 0;
        // Closed for room, outside the room's lock.
        virtual void Drop() = 0;

    private:
        friend class ConnectionRoom;
        // Whether the room counts it among its caller's connections, and where; with the lock.
        bool counted = false;
        std::list<Member*>::iterator place;
    };

    explicit ConnectionRoom(FrontSettings const& settings);

    // Before the loops: the bound of all, as the descriptors the process may open allow.
    void Open();
    // A connection begun, counted and room made for it; `full` as for MakeRoom.
    void Enter(Member* connection, bool full = false);
    void Leave(Member* connection);
    // Room made for the caller's connections; none named: for all. `full`: out of descriptors,
    // one connection fewer is held than are counted, whatever the limit.
    void MakeRoom(std::string const& caller, bool full = false);
    // A connection closed for room that had begun a request meanwhile counts again.
    void Recount(Member* connection);
    // Of all callers, or of one.
    size_t Held(std::string const* caller) const;

private:
    void Count(Member* connection) ZEP_REQUIRES(lock);
    void Uncount(Member* connection) ZEP_REQUIRES(lock);
    // One of the caller's connections that may be closed, uncounted; false when none was found
    // among the first looked at (those that may not are put last).
    bool DropOne(std::string const& caller, std::vector<std::shared_ptr<Member>>& dropped) ZEP_REQUIRES(lock);

    FrontSettings const& settings;
    size_t limit = 0;
    mutable ZEP::Mutex lock;
    // The connections counted, of all and of each caller: those not yet being closed for room.
    // Each caller's in the order they came, or were counted again; the callers by their count.
    size_t counted ZEP_GUARDED_BY(lock) = 0;
    using Order = std::list<Member*>;
    std::unordered_map<std::string, Order> connectionsOf ZEP_GUARDED_BY(lock);
    std::set<std::pair<size_t, std::string const*>> byCount ZEP_GUARDED_BY(lock);
};

} // namespace service
