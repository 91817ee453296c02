// Screens of a store under test: what the store showed, in order, with the ask box answering as
// the test tells it.
#pragma once

#include <string>
#include <vector>

#include "store/ExchangeScreens.h"
#include "support/StoreFixture.h"

namespace storetest {

// Keeps what the store showed; the ask box answers as told.
struct ShownScreens : ExchangeScreens {
    void BeginWait(ZEP::String text) override { calls.push_back("begin " + U8(text)); }
    void SetWaitMessage(ZEP::String text) override { calls.push_back("message " + U8(text)); }
    void EndWait() override { calls.push_back("end"); }
    int AskBox(ZEP::String text, bool okOnly) override
    {
        calls.push_back(std::string(okOnly ? "ok " : "ask ") + U8(text));
        return answer;
    }
    void ShowCustomisePage() override { calls.push_back("customise"); }

    std::vector<std::string> Asked() const
    {
        std::vector<std::string> asked;
        for (auto const& call : calls)
            if (call.rfind("ok ", 0) == 0)
                asked.push_back(call.substr(3));
        return asked;
    }

    std::vector<std::string> calls;
    int answer = 1;
};

} // namespace storetest
