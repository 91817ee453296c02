// The navigation gate: the browser asks it before every navigation. Pages load; a submission is
// taken only with the secret of a page the program wrote, so a web page (or a frame of one, which
// the browser reports like the page itself) can never reach a handler or answer the ask box.
//
// Its state: the program's page secret (in every page the program shows), the newest temporary
// page shown (the browser never goes back to an older one), and the secret of the ask-box page
// whose question waits for its answer.
#pragma once

#include <atomic>

#include "framework/Navigation.h"
#include "zepgen/String.h"
#include "zepgen/Sync.h"

namespace ZEP {

class ProxyApp;

class NavigationGate {
public:
    NavigationGate();
    NavigationGate(NavigationGate const&) = delete;
    NavigationGate& operator=(NavigationGate const&) = delete;

    // Message thread: true lets the browser load url; false cancels it. A submission with the
    // program's secret is queued for its handler, an answer with the waiting question's secret
    // answers the ask box of app.
    bool Decide(String url, ProxyApp& app);

    // The secret that the program's pages carry.
    String const& Secret() const { return secret; }

    // The ask box: a new secret for the question page about to be shown; only an answer that
    // carries it answers the question. EndQuestion withdraws it.
    String BeginQuestion();
    void EndQuestion();

    // The number of the newest temporary page "tmp<n>.htm" let load, -1 before the first.
    int LastTempPage() const { return lastTempPage.load(); }

private:
    bool TakeAnswer(String const& answerSecret);

    String const secret;
    std::atomic<int> lastTempPage{-1};
    CritSection questionSection{"NavigationGate :: questionSection"};
    String pendingQuestion ZEP_GUARDED_BY(questionSection);
};

} // namespace ZEP
