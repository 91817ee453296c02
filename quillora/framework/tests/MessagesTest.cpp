// Messages to the user-interface thread: the dispatch by exact class, the message hook, order
// from worker threads, and the JUCE implementation's posting, quitting and single-instance lock.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <juce_gui_basics/juce_gui_basics.h>

#include "framework/JUCEProxyApp.h"
#include "framework/JuceMessages.h"
#include "support/TempFolder.h"
#include "support/TestApp.h"

using namespace ZEP;
using ZEP::testing::TempFolder;
using ZEP::testing::TestApp;

namespace {

struct LaterTabMessage : DisableTabMessage {
    LaterTabMessage()
        : DisableTabMessage(9)
    {
    }
};

struct AudioOperationMessage : AppMessage {
    AudioOperationMessage()
        : AppMessage(u"AudioOperationMessage")
    {
    }
};

} // namespace

TEST(Dispatch, EachKnownClassReachesItsOperation)
{
    // A test application whose UI operations are recorded as strings in app.Ui().Calls(), so each
    // case below is checked by the exact text of the one call it should add.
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
    // Each case must add exactly one call; comparing against the count taken before keeps the
    // cases independent, so an earlier case's call does not hide a missing one.
    for (auto const& c : cases) {
        size_t before = app.Ui().Calls().size();
        // The message is owned here and freed at the end of each turn, because HandleAppMessage is
        // called directly rather than through the posting path.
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

// The answer packs height into the high 16 bits and width into the low: 736 * 65536 + 414 =
// 48234910.
TEST(Dispatch, BrowserSizeAnswer)
{
    TestApp app;
    app.Ui().SetBrowserSize(414, 736);
    // The handler both writes the result and signals done, so a caller on another thread can wait
    // on it.
    Event done(true);
    uint32_t result = 0;
    GetBrowserSizeMessage message(&done, &result);
    app.HandleAppMessage(&message);
    EXPECT_EQ(result, 736u * 65536u + 414u);
    EXPECT_TRUE(EventSignalled(done));
}

// Dispatch matches the exact class: a subclass of a known message is not sent to that message's
// operation, and every unmatched message reaches the hook first.
TEST(Dispatch, UnknownClassesGoToTheHookThenToHandleOtherMessage)
{
    struct Case {
        // With hook 1 both messages are still passed on, so the hook's false answer is what sends
        // a message to HandleOtherMessage.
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
                return c.hook == 2;
            };
        AudioOperationMessage audio;
        // Its name comes from the DisableTabMessage constructor, which is why the expected list
        // shows "DisableTabMessage" for it.
        LaterTabMessage derived; // derived from a known class: not matched
        app.HandleAppMessage(&audio);
        app.HandleAppMessage(&derived);
        EXPECT_EQ(app.OtherMessages(), c.others);
        EXPECT_EQ(hooked.size(), c.hook ? 2u : 0u);
        // No case reaches a UI operation, not even for the subclass of the tab message.
        EXPECT_TRUE(app.Ui().Calls().empty());
    }
}

// Messages sent from several threads keep each thread's order, although the threads interleave;
// all are handled on the UI thread.
TEST(Dispatch, MessagesFromWorkersArriveInOrderOnTheUiThread)
{
    TestApp app;
    std::atomic<int> offThread{0};
    // The hook runs only on the UI thread, so seen needs no lock; offThread counts any call made
    // elsewhere.
    std::vector<int> seen; // touched on the UI thread only, read after Drain
    app.messageHook = [&](AppMessage* m) {
        if (!app.Ui().OnUiThread())
            ++offThread;
        seen.push_back(static_cast<LaterTabMessage*>(m)->state);
        return true;
    };
    // State t * 1000 + i encodes thread and index; with kEach 200 < 1000 they never overlap. For
    // example, 2005 is thread 2, message 5.
    constexpr int kThreads = 4, kEach = 200;
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([&app, t] {
            for (int i = 0; i < kEach; ++i) {
                auto* m = new LaterTabMessage;
                m->state = t * 1000 + i;
                app.SendAppMessage(m);
            }
        });
    for (auto& w : workers)
        w.join();
    // Drain must succeed before seen is read, since until then the UI thread may still be
    // appending to it.
    ASSERT_TRUE(app.Ui().Drain());
    EXPECT_EQ(offThread.load(), 0);
    ASSERT_EQ(seen.size(), size_t(kThreads * kEach));
    std::vector<int> next(kThreads, 0);
    for (int state : seen) {
        int t = state / 1000;
        // Each thread's states must come in the order it sent them: 0, 1, 2 and so on, with no gap
        // or repeat.
        EXPECT_EQ(state % 1000, next[t]++) << "thread " << t;
    }
}

// ---------------------------------------------------------------- over JUCE

namespace {

// The window side of the GUI application, recording what it is asked.
class RecordingHost : public JUCEWindowHost {
public:
    // Records each window operation as text; only GetBrowserSize is not recorded and answers a
    // fixed 320 x 480.
    void CreateMainWindow() override { Add("CreateMainWindow"); }
    void UpdateTabButtonTexts() override { Add("UpdateTabButtonTexts"); }
    void GetBrowserSize(int& width, int& height) override
    {
        width = 320;
        height = 480;
    }
    void RefreshBrowser() override { Add("RefreshBrowser"); }
    void DisplayUrl(String url) override { Add("DisplayUrl " + ToStdUTF8(url)); }
    void DisplayTempPage(String fullPath) override { Add("DisplayTempPage " + ToStdUTF8(fullPath)); }
    void DisplayLocalPage(String folder, String fileName) override
    {
        Add("DisplayLocalPage " + ToStdUTF8(folder) + " " + ToStdUTF8(fileName));
    }
    void RelayoutWindow() override { Add("RelayoutWindow"); }
    void SetTabButtonStates(int state) override { Add("SetTabButtonStates " + std::to_string(state)); }
    void BringToFront() override { Add("BringToFront"); }

    // A copy taken under the lock, because the message thread may still be appending while the
    // test reads.
    std::vector<std::string> Calls()
    {
        std::lock_guard<std::mutex> hold(lock);
        return calls;
    }
    bool offMessageThread = false;

private:
    // Calls can come from any thread, so every one is checked against the JUCE message thread and
    // flagged if it came from elsewhere.
    void Add(std::string call)
    {
        std::lock_guard<std::mutex> hold(lock);
        if (!juce::MessageManager::getInstance()->isThisTheMessageThread())
            offMessageThread = true;
        calls.push_back(std::move(call));
    }
    std::mutex lock;
    std::vector<std::string> calls;
};

class OverJuce : public ::testing::Test {
protected:
    // Every JUCEProxyApp in these tests reports to this host; the destructor clears it so a later
    // test never reaches a destroyed host.
    OverJuce() { JUCEProxyApp::SetWindowHost(&host); }
    ~OverJuce() override { JUCEProxyApp::SetWindowHost(nullptr); }

    // Runs the message loop until pred holds or 20 s have passed.
    bool Pump(std::function<bool()> pred)
    {
        // runDispatchLoopUntil returns false once a quit message has been received, which ends the
        // wait early; the final pred() gives the result either way.
        auto deadline = juce::Time::getMillisecondCounter() + 20000;
        while (!pred() && juce::Time::getMillisecondCounter() < deadline)
            if (!juce::MessageManager::getInstance()->runDispatchLoopUntil(20))
                break;
        return pred();
    }

    // Declared before host, so JUCE is initialised before the host exists and shut down after it
    // is destroyed.
    juce::ScopedJuceInitialiser_GUI juce;
    RecordingHost host;
};

} // namespace

TEST_F(OverJuce, PostedMessagesAreDispatchedInOrderOnTheMessageThreadUntilQuit)
{
    // Messages from this app are posted to the JUCE message loop instead of being handled
    // directly.
    TestApp app(TestApp::OverJuce{});
    TempFolder dir;
    app.localWebFolder = dir.Z();

    // Before the listener exists, a posted message is dropped (and freed).
    app.DisableTab(1);
    // True here only means the loop was not quit; the check that the message was dropped is that
    // host.Calls() holds none of state 1.
    EXPECT_TRUE(juce::MessageManager::getInstance()->runDispatchLoopUntil(50));

    auto listener = std::make_unique<JUCEMessageListener>();
    constexpr int kThreads = 3, kEach = 50;
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([&app, t] {
            for (int i = 0; i < kEach; ++i)
                app.DisableTab(100 + t * kEach + i);
        });
    for (auto& w : workers)
        w.join();
    app.ShowLocalPage(u"welcome.htm");
    // 150 tab messages plus the one page, and nothing more, since the message posted before the
    // listener existed must not be among them.
    ASSERT_TRUE(Pump([&] { return host.Calls().size() == size_t(kThreads * kEach + 1); }));
    auto calls = host.Calls();
    EXPECT_FALSE(host.offMessageThread);
    std::vector<int> next(kThreads, 0);
    for (size_t i = 0; i + 1 < calls.size(); ++i) {
        // States are 100 + t * 50 + i, so subtracting 100 gives t * 50 + i. For example, thread
        // 2's message 7 is 207 → 107 → thread 2, index 7.
        int state = std::stoi(calls[i].substr(std::string("SetTabButtonStates ").size())) - 100;
        int t = state / kEach;
        EXPECT_EQ(state % kEach, next[t]++) << calls[i];
    }
    // Sent from this thread after all workers were joined, so it must be dispatched last; the
    // folder given is the app's localWebFolder.
    EXPECT_EQ(calls.back(), "DisplayLocalPage " + ToStdUTF8(dir.Z()) + " welcome.htm");

    // A quit message ends the loop; nothing posted after it is dispatched.
    app.SendAppMessage(new QuitAppMessage);
    Pump([] { return juce::MessageManager::getInstance()->hasStopMessageBeenSent(); });
    EXPECT_TRUE(juce::MessageManager::getInstance()->hasStopMessageBeenSent());
    app.DisableTab(7);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_EQ(host.Calls().size(), calls.size());
    // After quit, posting fails outright rather than queueing a message that would never be
    // dispatched.
    EXPECT_FALSE(app.GetImp()->PostAppMessage(new DisableTabMessage(8)));
}

// The lock is taken per data folder, so a temporary folder keeps this test apart from any running
// copy of the program.
TEST_F(OverJuce, OneInstancePerUserAndASecondStartShowsTheFirst)
{
    TempFolder dir;
    TestApp app; // names and folders only
    app.dataFolder = dir.Z();
    auto first = std::make_unique<JUCEProxyApp>(&app);
    EXPECT_FALSE(first->IsAlreadyRunning());
    {
        JUCEProxyApp second(&app);
        EXPECT_TRUE(second.IsAlreadyRunning());
    }
    // The second start tells the first one to show itself, which reaches the host as BringToFront
    // on the message loop.
    EXPECT_TRUE(Pump([&] {
        auto calls = host.Calls();
        return std::find(calls.begin(), calls.end(), "BringToFront") != calls.end();
    }));
    first.reset(); // the lock goes with the first instance
    JUCEProxyApp third(&app);
    EXPECT_FALSE(third.IsAlreadyRunning());
}

TEST_F(OverJuce, WindowSizeAndLimitsAreKept)
{
    TestApp app;
    JUCEProxyApp imp(&app);
    int minW, maxW, minH, maxH, w, h;
    imp.GetWindowBounds(minW, maxW, minH, maxH);
    imp.GetWindowSize(w, h);
    // The defaults: width and height limits of 100..200 each, with a size of 100 x 100.
    EXPECT_EQ(std::vector<int>({minW, maxW, minH, maxH, w, h}),
              std::vector<int>({100, 200, 100, 200, 100, 100}));
    imp.SetWindowSize(640, 950);
    // The size set before the limits is kept: 640 lies within 480..900 and 950 within 700..1200,
    // so nothing is clamped.
    imp.SetWindowBounds(480, 900, 700, 1200);
    imp.GetWindowBounds(minW, maxW, minH, maxH);
    imp.GetWindowSize(w, h);
    EXPECT_EQ(std::vector<int>({minW, maxW, minH, maxH, w, h}),
              std::vector<int>({480, 900, 700, 1200, 640, 950}));
    EXPECT_FALSE(imp.IsFullScreen());
    EXPECT_FALSE(imp.PlatformInstallsLocalWeb(u"/x"));
}
