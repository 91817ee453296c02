// The shares of the budget of bodies, alone: which bodies take their share at once, which wait,
// and which a share given back lets go, as a table of steps of a few callers.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../BodyShares.h"

namespace {

using service::BodyShares;
constexpr size_t kMiB = 1024 * 1024;
constexpr size_t kLargest = service::kMaxBody;
constexpr size_t kAny = ~size_t(0);

class NotedBody : public BodyShares::Body {
public:
    void Granted() override { granted = true; }
    bool granted = false;
};

struct Step {
    bool give; // else a body taken
    std::string caller;
    size_t bytes;
    size_t count; // of such bodies
    // After the step: how many of the caller's bodies hold their share (kAny: not looked at).
    size_t holding;
    // Taken at once or not at all, as a worker takes the share of a body it has whole.
    bool atOnce = false;
};

struct Case {
    char const* name;
    std::vector<Step> steps;
};

std::vector<Step> Senders(size_t callers, size_t count, size_t bytes, size_t holding)
{
    std::vector<Step> steps;
    for (size_t i = 0; i < callers; ++i)
        steps.push_back({false, "sender " + std::to_string(i), bytes, count, holding});
    return steps;
}

std::vector<Step> Then(std::vector<Step> steps, std::vector<Step> const& more)
{
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
}

TEST(BodySharesTest, WhichBodiesTakeTheirShareAndWhichWait)
{
    Case const cases[] = {
        {"ten callers' largest bodies fill the budget; one holding nothing still takes its first",
         Then(Senders(10, 1, kLargest, 1), {{false, "Zoë", 4 * kMiB, 1, 1}})},
        {"as many callers at their own bounds, and then one holding nothing",
         Then(Senders(10, 4, kLargest, kAny), {{false, "Zoë", kLargest, 1, 1}})},
        {"a caller past its own bound waits for its own shares, not for another's",
         {{false, "Ann", kLargest, 5, 4},
          {false, "Bob", kLargest, 1, 1},
          {true, "Bob", kLargest, 0, 0},
          {true, "Ann", kLargest, 0, 4}}},
        {"a small body passes bodies that wait for the budget",
         Then(Senders(10, 4, kLargest, kAny),
              {{false, "Bob", kLargest, 1, 1},
               {false, "Bob", 64 * 1024, 1, 2},
               {false, "Zoë", 64 * 1024, 1, 1}})},
        {"a body taken at once takes its share as it would waiting, and one that cannot leaves "
         "nothing waiting for a share given back",
         Then(Senders(10, 1, kLargest, 1),
              {{false, "Bob", kLargest, 1, 1, true},
               {false, "Bob", kLargest, 1, 1, true},
               {false, "Zoë", 64 * 1024, 1, 1, true}})},
        {"none is taken at once while a body waits, even one that would pass it",
         Then(Senders(10, 4, kLargest, kAny),
              {{false, "Bob", kLargest, 2, 1},
               {false, "Zoë", 64 * 1024, 1, 0, true},
               {false, "Zoë", 64 * 1024, 1, 1}})},
    };
    for (Case const& each : cases) {
        SCOPED_TRACE(each.name);
        service::FrontSettings const settings;
        BodyShares shares(settings);
        std::map<std::string, std::vector<std::shared_ptr<NotedBody>>> of;
        auto holding = [&](std::string const& caller) {
            size_t count = 0;
            for (auto const& body : of[caller])
                count += body->granted;
            return count;
        };
        for (size_t i = 0; i < each.steps.size(); ++i) {
            Step const& step = each.steps[i];
            if (step.give) {
                shares.Give(step.caller, step.bytes);
                // The body given back no longer counts.
                for (auto& body : of[step.caller])
                    if (body->granted) {
                        of[step.caller].erase(
                            std::find(of[step.caller].begin(), of[step.caller].end(), body));
                        break;
                    }
            }
            for (size_t n = 0; !step.give && n < step.count; ++n) {
                auto body = std::make_shared<NotedBody>();
                body->granted = step.atOnce ? shares.TakeAtOnce(step.caller, step.bytes)
                                            : shares.Take(body, step.caller, step.bytes);
                of[step.caller].push_back(body);
            }
            if (step.holding != kAny) {
                EXPECT_EQ(holding(step.caller), step.holding) << "step " << i << ", " << step.caller;
            }
        }
        size_t held = 0;
        for (auto const& [caller, bodies] : of)
            held += shares.Held(&caller);
        EXPECT_EQ(shares.Held(nullptr), held);
        shares.Finish();
    }
}

} // namespace
