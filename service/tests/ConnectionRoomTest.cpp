// The room of connections, alone: which connections are closed for room, of a caller past its
// own bound and of all past theirs, as a table of connections entering in turn.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../ConnectionRoom.h"

namespace {

using service::ConnectionRoom;

class Noted : public ConnectionRoom::Member, public std::enable_shared_from_this<Noted> {
public:
    Noted(std::string caller, bool droppable)
        : caller(std::move(caller))
        , droppable(droppable)
    {
    }
    std::string const& Caller() const override { return caller; }
    bool Droppable() const override { return droppable; }
    std::shared_ptr<Member> Held() override { return shared_from_this(); }
    void Drop() override { dropped = true; }

    std::string const caller;
    bool const droppable;
    bool dropped = false;
};

struct Entry {
    char caller;
    size_t count;
    bool droppable;
};

struct Case {
    char const* name;
    std::vector<Entry> entries;
    // Which of the connections, in the order they entered, were closed; and how many of each
    // caller (a, b, c) the room counts.
    std::string closed;
    std::vector<size_t> held;
};

TEST(ConnectionRoomTest, WhichConnectionsAreClosedForRoom)
{
    Case const cases[] = {
        {"a caller's fifth closes its earliest", {{'a', 5, true}}, "x....", {4, 0, 0}},
        {"its connections in use are passed over", {{'a', 2, false}, {'a', 3, true}}, "..x..", {4, 0, 0}},
        {"none that may be closed: held past its bound", {{'a', 5, false}}, ".....", {5, 0, 0}},
        {"past the bound of all, the caller holding the most, not the one that came",
         {{'a', 4, true}, {'b', 3, true}, {'c', 2, true}},
         "x........",
         {3, 3, 2}},
        {"past the bound of all, of those holding the most one that may be closed",
         {{'a', 4, false}, {'b', 4, true}, {'c', 1, true}},
         "....x....",
         {4, 3, 1}},
    };
    for (Case const& each : cases) {
        SCOPED_TRACE(each.name);
        service::FrontSettings settings;
        settings.connections = 8;
        settings.callerConnections = 4;
        ConnectionRoom room(settings);
        room.Open();
        std::vector<std::shared_ptr<Noted>> entered;
        for (Entry const& entry : each.entries)
            for (size_t i = 0; i < entry.count; ++i) {
                entered.push_back(std::make_shared<Noted>(std::string(1, entry.caller), entry.droppable));
                room.Enter(entered.back().get());
            }
        std::string closed;
        for (auto const& connection : entered)
            closed += connection->dropped ? 'x' : '.';
        EXPECT_EQ(closed, each.closed);
        for (char caller : {'a', 'b', 'c'}) {
            std::string const name(1, caller);
            EXPECT_EQ(room.Held(&name), each.held[static_cast<size_t>(caller - 'a')]) << caller;
        }
        for (auto const& connection : entered)
            room.Leave(connection.get());
        EXPECT_EQ(room.Held(nullptr), 0u);
    }
}

} // namespace
