// Messages to the user-interface thread: the dispatch by exact class, the message hook, order
// from worker threads, and the JUCE implementation's posting, quitting and single-instance lock.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "framework/testing/TestApp.h"
#include "testsupport/TempFolder.h"
#include "testsupport/ZepText.h"

using namespace ZEP;
using testsupport::TempFolder;
using ZEP::testing::TestApp;

namespace {

// Carries DisableTabMessage's state 9 but is a class of its own. Dispatch matches the exact class,
// so this falls through to the hook and HandleOtherMessage instead of the tab operation, and it
// also carries the numbers sent from worker threads.
struct LaterTabMessage : DisableTabMessage {
    LaterTabMessage()
        : DisableTabMessage(9)
    {
    }
};

// A class that dispatch does not know. The name it passes to AppMessage is what the hook and
// OtherMessages record.
struct AudioOperationMessage : AppMessage {
    AudioOperationMessage()
        : AppMessage(u"AudioOperationMessage")
    {
    }
};

} // namespace

TEST(Dispatch, EachKnownClassReachesItsOperation)
{
    TestApp app;
    NotificationSource source{u"icon", &app};
    struct Case {
        std::function<AppMessage*()> make;
        std::string call;
    } cases[] = {
        {[] { return new QuitAppMessage; }, "Quit"},
        {[] { return new DisplayUrlMessage(u"https://example.org/"); }, "DisplayUrl https://example.org/"},
        {[] { return new DisplayTempPageMessage(u"/lw/tmp4.htm"); }, "DisplayTempPage /lw/tmp4.htm"},
        {[] { return new DisplayLocalPageMessage(u"help.htm"); }, "DisplayLocalPage help.htm"},
        {[] { return new ShowCursorMessage(true); }, "ShowWaitCursor 1"},
        {[] { return new RefreshBrowserMessage; }, "RefreshBrowser"},
        {[] { return new DisableTabMessage(0); }, "SetTabButtonStates 0"},
        {[] { return new HandoverToAppMessage(u"https://example.org/x"); },
         "OpenExternal https://example.org/x"},
        {[] { return new TabButtonsUpdateMessage(u"A+B+C+D"); }, "UpdateTabButtonTexts"},
    };
    for (auto const& c : cases) {
        // Counting calls before each case lets every message be checked for adding exactly one
        // call, so a message that reaches two operations or none fails with its expected call in
        // the message.
        size_t before = app.Ui().Calls().size();
        // The test owns each message through unique_ptr and frees it after the direct
        // HandleAppMessage call.
        std::unique_ptr<AppMessage> message(c.make());
        app.HandleAppMessage(message.get());
        auto calls = app.Ui().Calls();
        ASSERT_EQ(calls.size(), before + 1) << c.call;
        EXPECT_EQ(calls.back(), c.call);
    }
    // The note has no icon to show on: it reaches no operation and no other handler.
    NotificationMessage note(&source, u"hello");
    app.HandleAppMessage(&note);
    EXPECT_TRUE(app.OtherMessages().empty());
}

TEST(Dispatch, BrowserSizeAnswer)
{
    TestApp app;
    app.Ui().SetBrowserSize(414, 736);
    Event done(true);
    uint32_t result = 0;
    GetBrowserSizeMessage message(&done, &result);
    app.HandleAppMessage(&message);
    // The answer packs both sizes into one value, the second argument times 65536 plus the first:
    // 414 by 736 gives 736 * 65536 + 414 = 48234910.
    EXPECT_EQ(result, 736u * 65536u + 414u);
    // Besides writing result, the handler must signal done.
    EXPECT_TRUE(EventSignalled(done));
}

TEST(Dispatch, UnknownClassesGoToTheHookThenToHandleOtherMessage)
{
    struct Case {
        int hook; // 0 none, 1 declines, 2 takes it
        std::vector<std::string> others;
    } cases[] = {{0, {"AudioOperationMessage", "DisableTabMessage"}},
                 {1, {"AudioOperationMessage", "DisableTabMessage"}},
                 {2, {}}};
    for (auto const& c : cases) {
        TestApp app;
        std::vector<std::string> hooked;
        if (c.hook)
            app.messageHook = [&hooked, c](AppMessage* m) {
                hooked.push_back(ToStdUTF8(m->name));
                // The hook returns true only in case 2, taking both messages so that neither
                // reaches HandleOtherMessage. Declining in case 1 passes both on just as having no
                // hook does.
                return c.hook == 2;
            };
        AudioOperationMessage audio;
        LaterTabMessage derived; // derived from a known class: not matched
        app.HandleAppMessage(&audio);
        app.HandleAppMessage(&derived);
        EXPECT_EQ(app.OtherMessages(), c.others);
        // Whenever a hook is set it sees both messages, whether it takes them or not.
        EXPECT_EQ(hooked.size(), c.hook ? 2u : 0u);
        // Neither message is a known class, so no UI operation runs.
        EXPECT_TRUE(app.Ui().Calls().empty());
    }
}

TEST(Dispatch, MessagesFromWorkersArriveInOrderOnTheUiThread)
{
    TestApp app;
    std::atomic<int> offThread{0};
    std::vector<int> seen; // touched on the UI thread only, read after Drain
    // The hook counts any call made off the UI thread. If that count stays zero, seen was only
    // touched on one thread and needs no lock.
    app.messageHook = [&](AppMessage* m) {
        if (!app.Ui().OnUiThread())
            ++offThread;
        seen.push_back(static_cast<LaterTabMessage*>(m)->state);
        return true;
    };
    constexpr int kThreads = 4, kEach = 200;
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([&app, t] {
            for (int i = 0; i < kEach; ++i) {
                auto* m = new LaterTabMessage;
                // state = t * 1000 + i with i below 200, so state / 1000 recovers the thread and
                // state % 1000 the index: message 5 of thread 3 is 3005.
                m->state = t * 1000 + i;
                app.SendAppMessage(m);
            }
        });
    for (auto& w : workers)
        w.join();
    // Drain runs the queued messages on the UI thread. Only after it returns true does seen hold
    // all 4 * 200 = 800 states.
    ASSERT_TRUE(app.Ui().Drain());
    EXPECT_EQ(offThread.load(), 0);
    ASSERT_EQ(seen.size(), size_t(kThreads * kEach));
    std::vector<int> next(kThreads, 0);
    // Only the order within each thread is required: next[t] must step 0, 1, 2 through that
    // thread's states, however the threads interleave.
    for (int state : seen) {
        int t = state / 1000;
        EXPECT_EQ(state % 1000, next[t]++) << "thread " << t;
    }
}
