// Connections accepted and waiting for a loop, alone: the order they are handed out in and which
// are closed for room, as a table of cases and against a plain model over many random steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "../Arrivals.h"

namespace {

using service::Arrivals;

// Each character of arriving is a caller, and its index is that connection's descriptor. ofACaller
// bounds one caller's waiting connections, ofAll bounds everyone's.
struct Case {
    char const* name;
    size_t ofACaller;
    size_t ofAll;
    // Callers arriving in turn, one connection each, numbered from 0 as they came.
    std::string arriving;
    // Those closed for room, in order; then those handed out, in order.
    std::vector<int> closed;
    std::vector<int> handedOut;
};

// For example, with "aaab" and a bound of 2 per caller, the third 'a' closes descriptor 0. Next
// then hands out 1 ('a'), 3 ('b') and 2 ('a'), so callers take turns.
TEST(ArrivalsTest, WhichAreHandedOutFirstAndWhichAreClosed)
{
    Case const cases[] = {
        {"one caller: in the order they came", 8, 8, "aaa", {}, {0, 1, 2}},
        {"a caller's one connection is not behind another's many", 8, 8, "aaaab", {}, {0, 4, 1, 2, 3}},
        {"callers in turn, each its earliest first", 8, 8, "aabbbc", {}, {0, 2, 5, 1, 3, 4}},
        {"a caller past its bound: its earliest closed", 2, 8, "aaab", {0}, {1, 3, 2}},
        {"past the bound of all: the caller waiting with the most", 8, 4, "aaabb", {0}, {1, 3, 2, 4}},
        {"of those waiting with the most, the first in turn", 8, 3, "abab", {0}, {2, 1, 3}},
    };
    for (auto const& c : cases) {
        Arrivals arrivals(c.ofACaller, c.ofAll);
        std::vector<int> closed, handedOut;
        // Add gives the descriptor it closed for room, or a negative value when none.
        for (size_t i = 0; i < c.arriving.size(); ++i)
            if (int const dropped = arrivals.Add(static_cast<int>(i), std::string(1, c.arriving[i]));
                dropped >= 0)
                closed.push_back(dropped);
        EXPECT_EQ(arrivals.Waiting(), c.arriving.size() - closed.size()) << c.name;
        // Next gives nothing once no connection waits, which ends the loop.
        while (auto const next = arrivals.Next()) {
            EXPECT_EQ(next->caller, std::string(1, c.arriving[static_cast<size_t>(next->descriptor)]))
                << c.name;
            handedOut.push_back(next->descriptor);
        }
        EXPECT_EQ(closed, c.closed) << c.name;
        EXPECT_EQ(handedOut, c.handedOut) << c.name;
        EXPECT_EQ(arrivals.Waiting(), 0u) << c.name;
        // Nothing waits, so DropOne has nothing to close and gives -1.
        EXPECT_EQ(arrivals.DropOne(), -1) << c.name;
    }
}

// The plain model: callers in the order they are served from, each with its connections in the
// order they came.
struct Model {
    size_t ofACaller;
    size_t ofAll;
    // A caller stays in turn only while it has waiting connections; TakeEarliest removes it once
    // it has none left.
    std::vector<std::pair<std::string, std::deque<int>>> turn;

    size_t Waiting() const
    {
        size_t all = 0;
        for (auto const& [caller, waiting] : turn)
            all += waiting.size();
        return all;
    }
    int TakeEarliest(size_t at)
    {
        int const descriptor = turn[at].second.front();
        turn[at].second.pop_front();
        if (turn[at].second.empty())
            turn.erase(turn.begin() + static_cast<std::ptrdiff_t>(at));
        return descriptor;
    }
    // Strict > keeps the first in turn among ties. With "abab" and ofAll 3, the fourth arrival
    // leaves 'a' with {0,2} and 'b' with {1,3}, so 0 is closed.
    int DropOne()
    {
        if (turn.empty())
            return -1;
        size_t most = 0;
        for (size_t i = 1; i < turn.size(); ++i)
            if (turn[i].second.size() > turn[most].second.size())
                most = i;
        return TakeEarliest(most);
    }
    // A new caller joins at the back of turn. Its own bound is checked first and closes its
    // earliest connection, which restores the earlier total, so the bound of all is checked only
    // when that did not happen.
    int Add(int descriptor, std::string const& caller)
    {
        auto of =
            std::find_if(turn.begin(), turn.end(), [&](auto const& entry) { return entry.first == caller; });
        if (of == turn.end())
            of = turn.insert(turn.end(), {caller, {}});
        of->second.push_back(descriptor);
        if (of->second.size() > ofACaller)
            return TakeEarliest(static_cast<size_t>(of - turn.begin()));
        return Waiting() > ofAll ? DropOne() : -1;
    }
    // Round robin: the front caller gives its earliest connection and goes to the back if more
    // remain.
    std::pair<int, std::string> Next()
    {
        if (turn.empty())
            return {-1, ""};
        auto first = turn.front();
        int const descriptor = first.second.front();
        first.second.pop_front();
        turn.erase(turn.begin());
        if (!first.second.empty())
            turn.push_back(first);
        return {descriptor, first.first};
    }
};

// The fixed seed makes any failure repeat. Each of the 200 rounds draws bounds of 1 to 8 per
// caller and 1 to 16 in all, then runs 300 steps.
TEST(ArrivalsTest, AgreesWithAPlainModelOverRandomSteps)
{
    std::mt19937 random(20261217);
    for (int round = 0; round < 200; ++round) {
        size_t const ofACaller = 1 + random() % 8;
        size_t const ofAll = 1 + random() % 16;
        Arrivals arrivals(ofACaller, ofAll);
        Model model{ofACaller, ofAll, {}};
        int descriptor = 0;
        for (int step = 0; step < 300; ++step) {
            // Kinds 0 to 5 add a connection, 6 to 8 take the next one, and 9 closes one for room.
            unsigned const kind = random() % 10;
            if (kind < 6) {
                // Most come from one caller, as in a flood.
                std::string const caller(1, static_cast<char>('a' + (random() % 3 == 0 ? random() % 5 : 0)));
                ASSERT_EQ(arrivals.Add(descriptor, caller), model.Add(descriptor, caller))
                    << round << "/" << step;
                ++descriptor;
            } else if (kind < 9) {
                auto const next = arrivals.Next();
                auto const expected = model.Next();
                // An empty Next is compared as -1, the model's descriptor when nothing waits.
                ASSERT_EQ(next ? next->descriptor : -1, expected.first) << round << "/" << step;
                if (next) {
                    ASSERT_EQ(next->caller, expected.second) << round << "/" << step;
                }
            } else {
                ASSERT_EQ(arrivals.DropOne(), model.DropOne()) << round << "/" << step;
            }
            ASSERT_EQ(arrivals.Waiting(), model.Waiting()) << round << "/" << step;
            // After every step the total waiting never exceeds ofAll.
            ASSERT_LE(arrivals.Waiting(), ofAll);
        }
    }
}

} // namespace
