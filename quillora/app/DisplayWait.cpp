// The please-wait page and its animation.
#include "app/DisplayWait.h"

#include <utility>

#include "framework/ProxyApp.h"
#include "framework/WebFormHandler.h"
#include "zeputil/ErrorLog.h"
#include "zeputil/Native.h"
#include "zeputil/TextUtils.h"

using ZEP::CritSectionLock;
using ZEP::Event;
using ZEP::newline;
using ZEP::String;

namespace {

// Guards the nesting counter, the animating flag, the page text, the counters, the follow-on page
// and the pending message. These are shared between the callers' threads and the pool task.
ZEP::CritSection displaywaitSection("displaywaitSection");

// Allocated once and never freed, so it still exists while static objects are being destroyed. It
// carries a message from SetMessage to the next animation step.
String& PendingText()
{
    static String* text = new String; // lives to the end of the process
    return *text;
}

// Marker in the built page. Each step inserts its lines right after it, so the newest line is at
// the top.
constexpr char16_t kFormDivision[] = u"<div class=\"form\">";
// One spacer is removed for each line added, which keeps the page about the same height.
constexpr char16_t kSpacer[] = u"<p>&nbsp;</p>";
// Every fourth step advances the visible counter, so at 250 ms it counts roughly seconds.
constexpr int kStepMs = 250;
// After twelve added lines no spacer is left, and the removal loop in AnimateTask stops finding
// any.
constexpr int kSpacers = 12;
// The longest the destructor waits for an animation step to finish.
constexpr int kDestroyWaitMs = 5000;

char16_t const* const kStyleRules[] = {
    u"body { font-family: Helvetica; font-size: 16px; text-align: center; }",
    u"p { font-size: 16px; }",
    u".button.large { padding: 6px 15px; margin: 2px 0px 2px 0px; text-transform: uppercase; }",
    u".button.large:active { top: 2px; }",
    u".button:hover { background-color: #eee; color: #555; }",
    u".button:active { background: #e9e9e9; position: relative; top: 1px; text-shadow: none;"
    u" -moz-box-shadow: 0 1px 1px rgba(0, 0, 0, .3) inset; -webkit-box-shadow: 0 1px 1px rgba(0, 0, 0, .3)"
    u" inset; box-shadow: 0 1px 1px rgba(0, 0, 0, .3) inset; }",
    u".small-subtitle-box { padding-top: 25px; padding-left: 25px; padding-right: 25px; border: 0px;"
    u" background-color: #000000; height: 4em; padding-bottom: 20px; }",
    u".subtitle-title { padding-left: 25px; padding-right: 25px; font-family: Arial, Helvetica, sans-serif;"
    u" font-size: 21px; text-align: center; color: #ffffff; height: 21px; }",
    u".subtitle-text { padding-left: 25px; padding-right: 25px; font-family: Arial, Helvetica, sans-serif;"
    u" font-size: 16px; text-align: center; color: #ffffff; height: 1em; }",
    u".content { background-color: #CCCCCC; color: #000000; text-align: center; padding-top: 20px;"
    u" padding-bottom: 20px; padding-left: 25px; padding-right: 25px; margin: 0; }",
    u".form { background-color: #228822; color: #FFFFFF; text-align: center; padding-top: 40px;"
    u" padding-bottom: 20px; padding-left: 25px; padding-right: 25px; margin: 0; }",
    u".footer { font-family: Arial, Helvetica, sans-serif; font-size: 13px; width: 100%; color: #999;"
    u" height: 40px; margin: 0px; padding-top: 15px; clear: both; background-color: #231f20; }",
};

// Waits one animation step; true when the pool asks the task to stop.
bool StepWaitStopped(Event* stop)
{
    // Without a stop event the step is a plain sleep and cannot be cut short.
    if (!stop) {
        ZEP::MS_Sleep(kStepMs);
        return false;
    }
    ZEP::SVArray<Event*, Event*> events;
    events.Add(stop);
    // True only when the wait returns 0, the index of the single event in the array.
    return ZEP::WaitOnEvents(events, kStepMs) == 0;
}

// Callers pass -1 to wait without a limit. The result is ignored by every caller in this file.
bool WaitForEvent(Event& event, int milliseconds)
{
    ZEP::SVArray<Event*, Event*> events;
    events.Add(&event);
    return ZEP::WaitOnEvents(events, milliseconds) == 0;
}

} // namespace

ZEP::CritSection& DisplayWait::Section() { return displaywaitSection; }

DisplayWait::DisplayWait(ZEP::ProxyApp& app, String productWebAddress, std::function<String()> languageCode)
    : app(app)
    , footerAddress(productWebAddress)
    , languageCode(std::move(languageCode))
{
    // Because the event starts set, End, EndAll and the destructor return at once when Begin has
    // never started a task.
    doneEvent.Set(); // idle: nobody waiting for the page ever waits
}

DisplayWait::~DisplayWait()
{
    {
        CritSectionLock hold(&Section());
        // A zero count ends the task's loop at its next check, and an empty follow-on page keeps
        // it from showing one.
        nestingCounter = 0;
        followOnPage.SetEmpty();
    }
    // Waits at most kDestroyWaitMs; the result is not checked.
    WaitForEvent(doneEvent, kDestroyWaitMs);
}

String DisplayWait::BuildPage() const
{
    ZEP::PageWriter page;
    // languageCode is called on every build, so a change of interface language shows on the next
    // Begin.
    page << u"<!DOCTYPE html>" << newline << u"<html lang=\"" << languageCode() << u"\">" << newline
         << u"<head>" << newline << u"<meta charset=\"UTF-8\">" << newline
         << u"<title>Quillora Please Wait</title>" << newline
         << u"<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\" />" << newline
         << u"<style>" << newline;
    // The rules hold no character that escaping changes.
    for (char16_t const* rule : kStyleRules)
        page << String(rule) << newline;
    page << u"</style>" << newline << u"</head>" << newline;
    page << u"<body oncontextmenu=\"return false;\">" << newline;
    page << u"\t<div class=\"small-subtitle-box\">" << newline;
    page << u"\t\t<p class=\"subtitle-text\"><br />Quillora</p>" << newline;
    page << u"\t</div>" << newline;
    page << u"\t<div class=\"content\">" << newline;
    page << u"<p>&nbsp;</p>" << newline;
    page << u"\t\t\t<p>" << ZEP::NATIVE(u"\t\t\tPlease wait") << u" . . . <br /> <br /></p>" << newline;
    page << u"\t</div>" << newline;
    page << u"\t" << kFormDivision << newline;
    for (int i = 0; i < kSpacers; ++i)
        page << u"\t\t" << kSpacer << newline;
    page << u"\t</div>" << newline;
    // The product web address is written into the footer as it is.
    page << u"\t<div class=\"footer\">" << footerAddress << u"</div>" << newline;
    page << u"</body>" << newline << u"</html>" << newline;
    return page.Html();
}

ZEP::ErrorInfo* DisplayWait::Begin(String text)
{
    CritSectionLock hold(&Section());
    // Only the outermost Begin builds and shows the page. Nested calls only count, and their text
    // is not shown.
    if (nestingCounter++ > 0)
        return nullptr;
    if (!animating) {
        // The task of the previous page may still be returning: its done event must not be taken
        // for that of the next one.
        WaitForEvent(doneEvent, -1);
    }
    // Rebuilding the page resets the counter lines and restores all twelve spacers.
    pageText = BuildPage();
    tick = 0;
    secondsCounter = 0;
    SetMessage(text);
    followOnPage.SetEmpty();
    app.WriteAndShowTempPage(pageText, u"displaywait", false);
    // This happens when End and Begin both run before the task checks the counter again. The task
    // carries on from the rebuilt pageText.
    if (animating)
        return nullptr; // the running task goes on with the new page

    // Reset before the task is handed, with this event, to the pool, so that waiters block until
    // the event is set again.
    doneEvent.Reset();
    bool refused = false;
    animating = true;
    ZEP::ErrorInfo* error =
        app.threadPool.RunTask(u"SplashScreenTask", &DisplayWait::AnimateTask, this, &doneEvent, &refused);
    // Whether the task could not start or was refused, Begin returns nullptr; the event is set
    // again so that no later wait hangs.
    if (error || refused) {
        // No animation: the page stays as it is and nobody waits for it.
        delete error;
        animating = false;
        doneEvent.Set();
    }
    return nullptr;
}

void DisplayWait::End()
{
    bool last = false;
    {
        CritSectionLock hold(&Section());
        if (nestingCounter > 0) {
            // Only the call that takes the count from 1 to 0 waits. Surplus End calls at zero
            // change nothing.
            last = nestingCounter == 1;
            --nestingCounter;
        }
    }
    // Waiting happens outside the section because the task needs the section to leave its loop.
    if (last)
        WaitForAnimation();
}

void DisplayWait::EndAll()
{
    {
        CritSectionLock hold(&Section());
        // Nothing to end when no Begin is outstanding.
        if (nestingCounter <= 0)
            return;
        nestingCounter = 0;
    }
    WaitForAnimation();
}

void DisplayWait::WaitForAnimation() { WaitForEvent(doneEvent, -1); }

void DisplayWait::SetMessage(String text)
{
    CritSectionLock hold(&Section());
    PendingText() = text;
}

String DisplayWait::TakeMessage()
{
    // AnimateTask calls this while it already holds the section, so the section must let the same
    // thread enter again.
    CritSectionLock hold(&Section());
    String text = PendingText();
    // Emptied on taking, so each message is shown in exactly one step.
    PendingText().SetEmpty();
    return text;
}

void DisplayWait::AnimateTask(void* argument, Event* stop)
{
    auto* wait = static_cast<DisplayWait*>(argument);
    ZEP::CritSection& section = Section();
    section.Enter();
    bool stopped = false;
    // nestingCounter is read only while the section is held. The section is released during the
    // sleep and while the page is shown, so Begin, End and SetMessage are not blocked for long.
    while (wait->nestingCounter > 0) {
        section.Leave();
        stopped = StepWaitStopped(stop);
        section.Enter();
        if (stopped)
            break;

        String page;
        int form = wait->pageText.Find(kFormDivision);
        if (form >= 0) {
            size_t split = static_cast<size_t>(form) + String(kFormDivision).Len();
            ZEP::PageWriter step;
            int added = 0;
            // Steps with tick 0, 4, 8 … add "<p>1</p>", "<p>2</p>", "<p>3</p>" …; the other steps
            // add only a line break and remove no spacer.
            int phase = wait->tick % 4;
            ++wait->tick;
            if (phase != 0) {
                step << newline;
            } else {
                ++wait->secondsCounter;
                step << u"<p>" << wait->secondsCounter << u"</p>" << newline;
                ++added;
            }
            String message = TakeMessage();
            if (!message.IsEmpty()) {
                // A line feed of the message breaks its line; the rest is text.
                step << u"<p>" << ZEP::Lines{message} << u"</p>" << newline;
                ++added;
            }
            page = wait->pageText;
            // The step's lines are inserted just after the form marker, and pageText keeps the
            // result, so the lines build up from step to step.
            ZEP::InsertMarkup(page, split, step);
            String spacer(kSpacer);
            for (int i = 0; i < added; ++i) {
                int at = page.Find(spacer);
                if (at < 0)
                    break;
                // Removes the first spacer in the page, once for each line added in this step.
                page = page.Left(static_cast<size_t>(at)) + page.Mid(static_cast<size_t>(at) + spacer.Len());
            }
            wait->pageText = page;
        }
        section.Leave();
        if (!page.IsEmpty())
            wait->app.WriteAndShowTempPage(page, u"displaywait", false);
        section.Enter();
    }
    // The follow-on page is shown only when the loop ended because the count reached zero, not
    // when it was stopped. It is cleared in both cases.
    String followOn = stopped ? String() : wait->followOnPage;
    wait->followOnPage.SetEmpty();
    wait->animating = false;
    section.Leave();
    if (!followOn.IsEmpty())
        wait->app.WriteAndShowTempPage(followOn, u"opening", true);
}
