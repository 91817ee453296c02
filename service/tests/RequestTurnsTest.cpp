// The turns of whole requests, alone: what goes at once, what waits and what is let go, as a
// table of steps of a few callers, and against a plain model over many random steps.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../RequestTurns.h"

namespace {

using service::RequestTurns;
constexpr size_t kPiece = RequestTurns::kReplyMade;
constexpr size_t kMiB = 1024 * 1024;

// A request that notes what its turn told it.
class Noted : public RequestTurns::Request {
public:
    explicit Noted(std::string caller)
        : caller(std::move(caller))
    {
    }
    std::string const& Caller() const override { return caller; }
    void Turn(bool go) override { (go ? went : dropped) = true; }

    std::string const caller;
    bool went = false;
    bool dropped = false;
    bool taken = false; // by the one serving, whose request freed its turn: never told
};

struct Step {
    enum Kind {
        Admit, // `count` requests of the caller, each making `bytes` and with a head of `head`
        Serve, // `count` of the caller's requests served, each, that made `bytes` and holds `head` of reply
        Take, // as Serve, the first request whose turn each frees taken over by the one serving
        Give, // `bytes` of the caller's replies taken, `count` times
        Drop, // `bytes` of the caller's replies dropped before they were taken, `count` times
        Withdraw, // the caller's earliest waiting request
    } kind;
    char caller;
    size_t count;
    size_t bytes;
    size_t head;
    // After the step: how many of the caller's requests went at once or in turn, and were let go.
    size_t went;
    size_t dropped;
};

struct Case {
    char const* name;
    std::vector<Step> steps;
    // What all callers hold after the last step: replies (held and being made) and waiting.
    size_t replyBytes;
    size_t waiting;
    size_t taken = 0; // of all callers' requests
};

class Turns {
public:
    Turns(service::FrontSettings const& settings)
        : turns(settings)
    {
    }

    void Do(Step const& step)
    {
        std::string const caller(1, step.caller);
        auto& mine = of[caller];
        switch (step.kind) {
        case Step::Admit:
            for (size_t i = 0; i < step.count; ++i) {
                auto request = std::make_shared<Noted>(caller);
                request->went = turns.Admit(request, step.bytes, step.head);
                mine.push_back(request);
            }
            return;
        case Step::Serve:
            for (size_t i = 0; i < step.count; ++i)
                turns.Served(caller, step.bytes, step.head);
            return;
        case Step::Take:
            for (size_t i = 0; i < step.count; ++i) {
                std::shared_ptr<RequestTurns::Request> freed;
                turns.Served(caller, step.bytes, step.head, &freed);
                if (!freed)
                    continue;
                auto& noted = static_cast<Noted&>(*freed);
                EXPECT_FALSE(noted.went || noted.dropped) << "told, and taken too";
                noted.went = noted.taken = true;
            }
            return;
        case Step::Give:
        case Step::Drop:
            for (size_t i = 0; i < step.count; ++i)
                turns.GiveReply(caller, step.bytes, step.kind == Step::Give);
            return;
        case Step::Withdraw:
            for (auto const& request : mine)
                if (!request->went && !request->dropped) {
                    EXPECT_TRUE(turns.Withdraw(request.get()));
                    request->dropped = true;
                    return;
                }
            ADD_FAILURE() << "none waits";
        }
    }

    size_t Taken() const
    {
        size_t count = 0;
        for (auto const& [caller, mine] : of)
            for (auto const& request : mine)
                count += request->taken;
        return count;
    }

    size_t Count(char caller, bool went) const
    {
        size_t count = 0;
        if (auto const mine = of.find(std::string(1, caller)); mine != of.end())
            for (auto const& request : mine->second)
                count += went ? request->went : request->dropped;
        return count;
    }

    RequestTurns turns;
    std::map<std::string, std::vector<std::shared_ptr<Noted>>> of;
};

TEST(RequestTurnsTest, WhatGoesWaitsAndIsLetGo)
{
    using S = Step;
    Case const cases[] = {
        {"small requests take nothing of the bound of replies: as many go at once as callers may",
         {{S::Admit, 'a', 16, 0, 1000, 16, 0},
          {S::Admit, 'b', 16, 0, 1000, 16, 0},
          {S::Admit, 'c', 16, 0, 1000, 16, 0},
          {S::Admit, 'c', 1, 0, 1000, 16, 0},
          {S::Serve, 'c', 1, 0, 0, 17, 0}},
         0,
         0},
        {"a caller's 17th waits for one of its own, not for another's",
         {{S::Admit, 'a', 17, 0, 1000, 16, 0},
          {S::Admit, 'b', 1, 0, 1000, 1, 0},
          {S::Serve, 'a', 1, 0, 0, 17, 0}},
         0,
         0},
        {"pieces being made fill the bound of all; one of a caller holding none still goes",
         {{S::Admit, 'a', 16, kPiece, 1000, 16, 0},
          {S::Admit, 'b', 4, kPiece, 1000, 2, 0},
          {S::Admit, 'c', 1, kPiece, 1000, 1, 0},
          {S::Admit, 'c', 1, kPiece, 1000, 1, 0}},
         19 * kPiece,
         3},
        {"a reply served counts once, as what it holds; taken, the next piece goes",
         {{S::Admit, 'a', 16, kPiece, 1000, 16, 0},
          {S::Admit, 'a', 1, kPiece, 1000, 16, 0},
          {S::Serve, 'a', 1, kPiece, kPiece, 16, 0},
          {S::Give, 'a', 1, kPiece, 0, 17, 0}},
         16 * kPiece,
         0},
        {"a small reply held frees the piece it might have been",
         {{S::Admit, 'a', 16, kPiece, 1000, 16, 0},
          {S::Admit, 'a', 1, kPiece, 1000, 16, 0},
          {S::Serve, 'a', 1, kPiece, 100 * 1024, 17, 0}},
         16 * kPiece + 100 * 1024,
         0},
        {"a caller that dropped its pieces makes them one at a time; another's go at once",
         {{S::Admit, 'a', 16, kPiece, 1000, 16, 0},
          {S::Serve, 'a', 16, kPiece, kPiece, 16, 0},
          {S::Drop, 'a', 16, kPiece, 0, 16, 0},
          {S::Admit, 'a', 3, kPiece, 1000, 17, 0},
          {S::Admit, 'b', 2, kPiece, 1000, 2, 0},
          {S::Serve, 'a', 1, kPiece, 0, 18, 0}},
         3 * kPiece,
         1},
        {"replies taken hold nothing back",
         {{S::Admit, 'a', 16, kPiece, 1000, 16, 0},
          {S::Serve, 'a', 16, kPiece, kPiece, 16, 0},
          {S::Give, 'a', 16, kPiece, 0, 16, 0},
          {S::Admit, 'a', 3, kPiece, 1000, 19, 0}},
         3 * kPiece,
         0},
        {"waiting heads past the bound let go the earliest of the caller holding the most",
         {{S::Admit, 'a', 16, 0, 1000, 16, 0},
          {S::Admit, 'a', 60, 0, 128 * 1024, 16, 0},
          {S::Admit, 'b', 16, 0, 1000, 16, 0},
          {S::Admit, 'b', 2, 0, 128 * 1024, 16, 0},
          {S::Admit, 'a', 10, 0, 128 * 1024, 16, 8},
          {S::Serve, 'a', 1, 0, 0, 17, 8}},
         0,
         63},
        {"the first waiting request of each caller is kept, whatever its head",
         {{S::Admit, 'a', 16, 0, 1000, 16, 0},
          {S::Admit, 'a', 1, 0, 9 * kMiB, 16, 0},
          {S::Admit, 'b', 16, 0, 1000, 16, 0},
          {S::Admit, 'b', 1, 0, 9 * kMiB, 16, 0}},
         0,
         2},
        {"the request whose turn a served one frees is taken over, untold; none is taken when none goes",
         {{S::Admit, 'a', 16, 0, 1000, 16, 0},
          {S::Admit, 'a', 2, 0, 1000, 16, 0},
          {S::Take, 'a', 3, 0, 0, 18, 0},
          {S::Take, 'a', 1, 0, 0, 18, 0}},
         0,
         0,
         2},
        {"a piece served frees its caller's next and another caller's piece: the first is taken over, "
         "the other told",
         {{S::Admit, 'a', 16, kPiece, 1000, 16, 0},
          {S::Admit, 'a', 1, 0, 1000, 16, 0},
          {S::Admit, 'b', 3, kPiece, 1000, 2, 0},
          {S::Take, 'a', 1, kPiece, 0, 17, 0},
          {S::Admit, 'b', 0, 0, 0, 3, 0}},
         18 * kPiece,
         0,
         1},
        {"a withdrawn request leaves its place and its head's bytes",
         {{S::Admit, 'a', 16, 0, 1000, 16, 0},
          {S::Admit, 'a', 2, 0, 1000, 16, 0},
          {S::Withdraw, 'a', 1, 0, 0, 16, 1},
          {S::Serve, 'a', 1, 0, 0, 17, 1}},
         0,
         0},
    };
    for (Case const& each : cases) {
        SCOPED_TRACE(each.name);
        service::FrontSettings settings;
        settings.droppedReplyHold = std::chrono::hours(1); // never ends within a case
        Turns turns(settings);
        for (size_t i = 0; i < each.steps.size(); ++i) {
            Step const& step = each.steps[i];
            turns.Do(step);
            EXPECT_EQ(turns.Count(step.caller, true), step.went) << "step " << i;
            EXPECT_EQ(turns.Count(step.caller, false), step.dropped) << "step " << i;
        }
        service::FrontHeld held;
        turns.turns.Held(nullptr, held);
        EXPECT_EQ(held.replyBytes, each.replyBytes);
        EXPECT_EQ(held.waiting, each.waiting);
        EXPECT_EQ(turns.Taken(), each.taken);
    }
}

// Thousands of random steps of three callers, against a plain model of what each holds: a caller
// never serves more than its bound at once, its requests go in the order they came (a request
// asked at once, as a worker asks for its connection's next, included, and one taken over by the
// worker whose request freed its turn), and what the turns tell of all is what the model holds.
TEST(RequestTurnsTest, RandomStepsKeepTheBoundsAndTheOrder)
{
    service::FrontSettings settings;
    settings.callerRequests = 3;
    settings.callerReplyBytes = 3 * kPiece;
    settings.replyBytes = 5 * kPiece;
    settings.headBytes = 40;
    std::mt19937 random(20261217);
    for (int round = 0; round < 200; ++round) {
        RequestTurns turns(settings);
        struct Model {
            std::vector<std::shared_ptr<Noted>> requests; // in the order they came
            std::vector<size_t> made; // of each
            size_t next = 0; // the first not yet gone nor let go
            size_t served = 0; // of those gone, served
            std::vector<size_t> held; // the replies of those served, not yet taken
        };
        std::map<char, Model> of;
        for (int step = 0; step < 60; ++step) {
            char const caller = static_cast<char>('a' + random() % 3);
            Model& model = of[caller];
            std::string const name(1, caller);
            switch (random() % 4) {
            case 0:
            case 1: {
                auto request = std::make_shared<Noted>(name);
                size_t const made = random() % 2 ? kPiece : 0;
                if (random() % 3 == 0) {
                    // Gone at once, or not at all: then nothing of it waits.
                    request->went = turns.AdmitAtOnce(name, made);
                    if (!request->went)
                        break;
                } else {
                    request->went = turns.Admit(request, made, random() % 12);
                }
                model.requests.push_back(request);
                model.made.push_back(made);
                break;
            }
            case 2: {
                // The earliest gone and not served is served.
                size_t gone = 0;
                for (auto const& request : model.requests)
                    gone += request->went;
                if (model.served < gone) {
                    size_t at = 0;
                    for (size_t seen = 0; at < model.requests.size(); ++at)
                        if (model.requests[at]->went && seen++ == model.served)
                            break;
                    size_t const held = random() % 2 ? kPiece : 0;
                    ++model.served;
                    model.held.push_back(held);
                    // Half of them by a worker that takes over the request whose turn it frees.
                    std::shared_ptr<RequestTurns::Request> freed;
                    turns.Served(name, model.made[at], held, random() % 2 ? &freed : nullptr);
                    if (freed) {
                        auto& noted = static_cast<Noted&>(*freed);
                        EXPECT_FALSE(noted.went || noted.dropped) << "told, and taken too";
                        noted.went = true;
                    }
                }
                break;
            }
            case 3:
                if (!model.held.empty()) {
                    turns.GiveReply(name, model.held.front());
                    model.held.erase(model.held.begin());
                }
                break;
            }
            // Whatever went, went in order: past the first waiting, none went.
            for (auto& [who, each] : of) {
                size_t gone = 0, waiting = 0;
                bool waits = false;
                for (auto const& request : each.requests) {
                    if (request->went || request->dropped) {
                        EXPECT_FALSE(waits && request->went) << "out of order, caller " << who;
                        gone += request->went;
                    } else {
                        waits = true;
                        ++waiting;
                    }
                }
                EXPECT_LE(gone - each.served, static_cast<size_t>(settings.callerRequests)) << who;
                service::FrontHeld held;
                std::string const name(1, who);
                turns.Held(&name, held);
                EXPECT_EQ(held.waiting, waiting) << who;
            }
        }
    }
}

} // namespace
