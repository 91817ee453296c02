// The room of heads, alone: which takes its bound lets, and what each caller and all hold after
// takes and gives, as a table of steps and against a plain model over random steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "../HeadRoom.h"

namespace {

using service::HeadRoom;
// Every table case uses this bound, so byte counts such as 40 plus 60 meet it exactly.
constexpr size_t kBound = 100;

// One call on the room, run in table order; a give's taken field is never checked.
struct Step {
    bool give; // else a take
    std::string caller;
    size_t bytes;
    bool taken; // of a take: whether the room let it
};

// Steps plus the holdings expected once all steps have run.
struct Case {
    char const* name;
    std::vector<Step> steps;
    // After the steps: what Élise, Jean-Luc, and all hold.
    size_t elise;
    size_t jean;
    size_t all;
};

std::string const kElise = "Élise 127.0.0.1";
std::string const kJean = "Jean-Luc ::1";

TEST(HeadRoomTest, WhatItsBoundLets)
{
    Case const cases[] = {
        {"takes within the bound", {{false, kElise, 40, true}, {false, kJean, 60, true}}, 40, 60, 100},
        {"one byte past the bound is refused to a caller holding some",
         {{false, kElise, 40, true}, {false, kJean, 60, true}, {false, kElise, 1, false}},
         40,
         60,
         100},
        {"the first of a caller holding none is let past the bound",
         {{false, kElise, 100, true}, {false, kJean, 50, true}, {false, kJean, 1, false}},
         100,
         50,
         150},
        {"a first take larger than the bound is let",
         {{false, kElise, 5 * kBound, true}, {false, kElise, 1, false}},
         5 * kBound,
         0,
         5 * kBound},
        {"what is given back lets a refused take in",
         {{false, kElise, 90, true},
          {false, kElise, 20, false},
          {true, kElise, 10, false},
          {false, kElise, 20, true}},
         100,
         0,
         100},
        {"a caller that gave all back is first again",
         {{false, kElise, 100, true},
          {false, kJean, 10, true},
          {true, kJean, 10, false},
          {false, kJean, 30, true}},
         100,
         30,
         130},
        {"more given than held gives what is held",
         {{false, kElise, 30, true}, {false, kJean, 20, true}, {true, kElise, 50, false}},
         0,
         20,
         20},
        {"a give of a caller holding none changes nothing",
         {{false, kElise, 30, true}, {true, kJean, 50, false}, {true, kElise, 0, false}},
         30,
         0,
         30},
    };
    // A fresh room for each case keeps one case's holdings out of the next.
    for (Case const& each : cases) {
        SCOPED_TRACE(each.name);
        HeadRoom room(kBound);
        for (size_t i = 0; i < each.steps.size(); ++i) {
            Step const& step = each.steps[i];
            // Give returns nothing to check, so a give shows only in the later takes and the final
            // holdings.
            if (step.give)
                room.Give(step.caller, step.bytes);
            else
                EXPECT_EQ(room.Take(step.caller, step.bytes), step.taken) << "step " << i;
        }
        EXPECT_EQ(room.Held(&kElise), each.elise);
        EXPECT_EQ(room.Held(&kJean), each.jean);
        // Held with a null caller gives the total held across all callers.
        EXPECT_EQ(room.Held(nullptr), each.all);
    }
}

TEST(HeadRoomTest, AgreesWithAPlainModelOverRandomSteps)
{
    std::vector<std::string> const callers = {kElise,         kJean, "Zoë 10.0.0.7",
                                              "Ægir fe80::1", "",    "Ἀλέξανδρος"};
    // A fixed seed makes every run draw the same steps, so a failure repeats.
    std::mt19937 random(20261217);
    for (int run = 0; run < 200; ++run) {
        // A bound of 0 can be drawn; then only takes by callers holding nothing are let.
        size_t const bound = std::uniform_int_distribution<size_t>(0, 200)(random);
        HeadRoom room(bound);
        std::map<std::string, size_t> model;
        size_t all = 0;
        for (int step = 0; step < 200; ++step) {
            std::string const& caller = callers[random() % callers.size()];
            size_t const bytes = std::uniform_int_distribution<size_t>(1, 80)(random);
            // A caller's first lookup inserts zero, matching a caller that holds nothing.
            size_t& own = model[caller];
            // About one step in three is a give.
            if (random() % 3 == 0) {
                room.Give(caller, bytes);
                // A give frees at most what the caller holds: own 30 and bytes 50 frees 30 and
                // leaves own 0.
                size_t const given = std::min(own, bytes);
                own -= given;
                all -= given;
            } else {
                // With bound 100 and all 90, a take of 20 by a caller holding 10 is refused (110 >
                // 100), but one by a caller holding none is let, and all becomes 110.
                bool const lets = own == 0 || all + bytes <= bound;
                ASSERT_EQ(room.Take(caller, bytes), lets) << "run " << run << " step " << step;
                if (lets) {
                    own += bytes;
                    all += bytes;
                }
            }
            // Checking after every step reports the first point where room and model differ, and
            // stops the test there.
            ASSERT_EQ(room.Held(&caller), own);
            ASSERT_EQ(room.Held(nullptr), all);
        }
        // Giving back every holding the model records must bring the total to zero.
        for (auto const& [caller, held] : model)
            room.Give(caller, held);
        EXPECT_EQ(room.Held(nullptr), 0u);
    }
}

} // namespace
