// An ask box waiting for its answer on a thread of its own. A test that stops before the
// question is answered (a failed assertion) ends it as quitting does, so that the test neither
// hangs nor leaves a thread behind.
//
//   PendingQuestion question(app, u"Delete the take?");
//   ASSERT_TRUE(app.Ui().AnswerAskBox(true));
//   EXPECT_EQ(question.Answer(), 1);
#pragma once

#include <chrono>
#include <future>

#include "framework/ProxyApp.h"

namespace ZEP::testing {

class PendingQuestion {
public:
    PendingQuestion(ProxyApp& app, String question, bool okOnly = false)
        : app(app)
        , answer(std::async(std::launch::async,
                            [&app, question, okOnly] { return app.AskBox(question, okOnly); }))
    {
    }
    ~PendingQuestion()
    {
        if (answer.valid() && !Answered())
            app.PrepareToQuit();
    }
    PendingQuestion(PendingQuestion const&) = delete;
    PendingQuestion& operator=(PendingQuestion const&) = delete;

    bool Answered() const { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }

    // AskBox's answer; -2 when it did not come in time.
    int Answer(std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        if (answer.wait_for(timeout) != std::future_status::ready)
            return -2;
        return answer.get();
    }

private:
    ProxyApp& app;
    std::future<int> answer;
};

} // namespace ZEP::testing
