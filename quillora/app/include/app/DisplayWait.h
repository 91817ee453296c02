// The please-wait page: shown by the first Begin, animated every 250 ms on the application's
// thread pool (a counter that grows once a second and the latest progress text), and taken away
// when the last matching End has been called, or by EndAll. A page the start-up leaves as the
// follow-on page is shown in its place when the animation ends.
//
// End and EndAll wait for the animation to finish, never longer: when the pool refuses the
// animation (the program is closing) or stops it, they return at once.
#pragma once

#include <functional>

#include "zepgen/ErrorInfo.h"
#include "zepgen/String.h"
#include "zepgen/Sync.h"

namespace ZEP {
class Event;
class ProxyApp;
} // namespace ZEP

class DisplayWait {
public:
    // productWebAddress is shown in the page's footer; languageCode gives the code of the user's
    // language for the page's lang attribute when a page is built.
    DisplayWait(ZEP::ProxyApp& app, ZEP::String productWebAddress, std::function<ZEP::String()> languageCode);
    // Ends the page and waits (bounded) for the animation, so that it never outlives the object.
    ~DisplayWait();
    DisplayWait(DisplayWait const&) = delete;
    DisplayWait& operator=(DisplayWait const&) = delete;

    // Always null. The first Begin shows the page, with text as its first progress line.
    [[nodiscard]] ZEP::ErrorInfo* Begin(ZEP::String text);
    // The last of the nested calls takes the page away and waits for the animation to end.
    void End();
    void EndAll();
    // The progress text added at the next animation step (the latest one wins).
    static void SetMessage(ZEP::String text);
    static ZEP::String TakeMessage();

    // The page as the first Begin builds it.
    ZEP::String BuildPage() const;
    // The animation task on the thread pool; argument: the DisplayWait.
    static void AnimateTask(void* argument, ZEP::Event* stop);

    // The lock of every field below and of the pending progress text ("displaywaitSection").
    static ZEP::CritSection& Section();

    // Reset by the first Begin, set when the animation task has returned (set while idle).
    ZEP::Event doneEvent{true};
    ZEP::String pageText;
    // HTML shown when the animation ends; empty when none.
    ZEP::String followOnPage;
    int tick = 0;
    int secondsCounter = 0;
    int nestingCounter = 0;

private:
    void WaitForAnimation();

    ZEP::ProxyApp& app;
    ZEP::String const footerAddress;
    std::function<ZEP::String()> const languageCode;
    // True from the start of an animation task until it has decided to end.
    bool animating = false;
};
