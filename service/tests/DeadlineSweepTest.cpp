// The deadline sweep of one loop, alone: which members are told their deadline passed, and how
// often, as a table of members watched; and when the sweep stops looking.
#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "../DeadlineSweep.h"

namespace {

using service::DeadlineSweep;
using Clock = DeadlineSweep::Clock;
using namespace std::chrono_literals;

// Every wait of the tests ends by this bound, however loaded the machine.
constexpr auto kBound = 60s;

class Watched : public DeadlineSweep::Member, public std::enable_shared_from_this<Watched> {
public:
    explicit Watched(Clock::time_point deadline, bool ended = false)
        : deadline(deadline)
        , ended(ended)
    {
    }
    bool Due(Clock::time_point now) const override { return deadline <= now; }
    // As a connection does, its deadline passed moves it on to the next, here none.
    void Tick(Clock::time_point now) override
    {
        EXPECT_TRUE(deadline <= now);
        ++told;
        if (!again)
            deadline = Clock::time_point::max();
    }
    std::shared_ptr<Member> Alive() override
    {
        if (ended)
            return nullptr;
        return shared_from_this();
    }

    Clock::time_point deadline;
    bool const ended; // its last holder gone, not yet unwatched
    bool again = false; // due at every look
    int told = 0;
};

// A member due at every look, which counts the looks.
std::shared_ptr<Watched> Metronome()
{
    auto made = std::make_shared<Watched>(Clock::time_point::min());
    made->again = true;
    return made;
}

// Runs the loop until `done`; false when the bound came first.
bool RunUntil(boost::asio::io_context& io, std::function<bool()> const& done)
{
    auto const end = Clock::now() + kBound;
    while (!done()) {
        if (Clock::now() > end || io.stopped())
            return false;
        io.run_one_for(100ms);
    }
    return true;
}

// Runs the loop until it has no more to do, as when its sweep stopped; false when the bound came
// first.
bool RunOut(boost::asio::io_context& io)
{
    io.run_for(kBound);
    return io.stopped();
}

enum class Kind {
    Passed, // its deadline passed before the sweep looked
    Soon, // its deadline passes while the sweep looks
    Coming, // its deadline far ahead
    Unwatched, // its deadline passed, unwatched before the sweep looked
    Ended, // its deadline passed, no longer held
};

struct Group {
    Kind kind;
    size_t count;
    int told; // how often each is told
};

struct Case {
    char const* name;
    std::vector<Group> groups;
};

TEST(DeadlineSweepTest, WhoIsToldItsDeadlinePassed)
{
    Case const cases[] = {
        {"a deadline passed is told once", {{Kind::Passed, 1, 1}}},
        {"a deadline passing while looked at is told once", {{Kind::Soon, 1, 1}}},
        {"a deadline ahead is not told", {{Kind::Coming, 1, 0}}},
        {"a member unwatched is never told", {{Kind::Unwatched, 1, 0}}},
        {"a member no longer held is not told", {{Kind::Ended, 1, 0}}},
        {"many members, each told as its deadline says",
         {{Kind::Passed, 1000, 1},
          {Kind::Coming, 1000, 0},
          {Kind::Unwatched, 1000, 0},
          {Kind::Soon, 1000, 1},
          {Kind::Ended, 1000, 0}}},
    };
    for (Case const& each : cases) {
        SCOPED_TRACE(each.name);
        boost::asio::io_context io(1);
        DeadlineSweep sweep(io, 1ms);
        auto const metronome = Metronome();
        sweep.Watch(metronome.get());
        auto const start = Clock::now();
        std::vector<std::vector<std::shared_ptr<Watched>>> members;
        for (Group const& group : each.groups) {
            members.emplace_back();
            for (size_t i = 0; i < group.count; ++i) {
                auto const deadline = group.kind == Kind::Coming ? start + 24h
                    : group.kind == Kind::Soon                   ? start + 50ms
                                                                 : start - 1s;
                auto const member = std::make_shared<Watched>(deadline, group.kind == Kind::Ended);
                sweep.Watch(member.get());
                if (group.kind == Kind::Unwatched)
                    sweep.Unwatch(member.get());
                members.back().push_back(member);
            }
        }
        // Until all that are to be told were, and then a few looks more.
        auto const allTold = [&] {
            for (size_t g = 0; g < members.size(); ++g)
                for (auto const& member : members[g])
                    if (member->told < each.groups[g].told)
                        return false;
            return true;
        };
        ASSERT_TRUE(RunUntil(io, allTold));
        int const looks = metronome->told;
        ASSERT_TRUE(RunUntil(io, [&] { return metronome->told >= looks + 3; }));
        for (size_t g = 0; g < members.size(); ++g)
            for (auto const& member : members[g])
                ASSERT_EQ(member->told, each.groups[g].told) << "group " << g;
        for (auto const& group : members)
            for (auto const& member : group)
                sweep.Unwatch(member.get());
        sweep.Unwatch(metronome.get());
    }
}

TEST(DeadlineSweepTest, EachMemberStillDueIsToldOnceALookUntilUnwatched)
{
    boost::asio::io_context io(1);
    DeadlineSweep sweep(io, 1ms);
    std::vector<std::shared_ptr<Watched>> metronomes;
    for (int i = 0; i < 100; ++i) {
        metronomes.push_back(Metronome());
        sweep.Watch(metronomes.back().get());
    }
    auto const first = metronomes.front();
    ASSERT_TRUE(RunUntil(io, [&] { return first->told >= 3; }));
    for (auto const& metronome : metronomes)
        EXPECT_EQ(metronome->told, first->told);
    // Half unwatched: they are told no more, the others at every look.
    for (size_t i = 1; i < metronomes.size(); i += 2)
        sweep.Unwatch(metronomes[i].get());
    int const looks = first->told;
    ASSERT_TRUE(RunUntil(io, [&] { return first->told >= looks + 3; }));
    for (size_t i = 0; i < metronomes.size(); ++i)
        EXPECT_EQ(metronomes[i]->told, i % 2 ? looks : first->told) << i;
    for (size_t i = 0; i < metronomes.size(); i += 2)
        sweep.Unwatch(metronomes[i].get());
}

TEST(DeadlineSweepTest, StopsLookingWhenNoneIsWatchedAndOnceStopped)
{
    boost::asio::io_context io(1);
    DeadlineSweep sweep(io, 1ms);
    auto const metronome = Metronome();
    // None watched: the loop is left with nothing to do.
    sweep.Watch(metronome.get());
    ASSERT_TRUE(RunUntil(io, [&] { return metronome->told >= 2; }));
    sweep.Unwatch(metronome.get());
    ASSERT_TRUE(RunOut(io));
    int const looks = metronome->told;
    // Watched again: the sweep looks again.
    io.restart();
    sweep.Watch(metronome.get());
    ASSERT_TRUE(RunUntil(io, [&] { return metronome->told >= looks + 2; }));
    // Stopped while members are watched: none is told after, however due.
    auto const member = std::make_shared<Watched>(Clock::now() + 24h);
    sweep.Watch(member.get());
    sweep.Stop();
    member->deadline = Clock::time_point::min();
    int const before = metronome->told;
    ASSERT_TRUE(RunOut(io));
    EXPECT_EQ(metronome->told, before);
    EXPECT_EQ(member->told, 0);
    sweep.Unwatch(member.get());
    sweep.Unwatch(metronome.get());
}

} // namespace
