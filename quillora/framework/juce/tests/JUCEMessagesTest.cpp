// Messages to the user-interface thread: the dispatch by exact class, the message hook, order
// from worker threads, and the JUCE implementation's posting, quitting and single-instance lock.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "framework/JUCEProxyApp.h"
#include "framework/JuceMessages.h"
#include "framework/testing/TestApp.h"
#include "testsupport/TempFolder.h"
#include "testsupport/ZepText.h"

using namespace ZEP;
using testsupport::TempFolder;
using ZEP::testing::TestApp;

// ---------------------------------------------------------------- over JUCE

namespace {

// The window side of the GUI application, recording what it is asked.
class RecordingHost : public JUCEWindowHost {
public:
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

    std::vector<std::string> Calls()
    {
        std::lock_guard<std::mutex> hold(lock);
        return calls;
    }
    bool offMessageThread = false;

private:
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
    // The host is registered only for the fixture's lifetime; the destructor body clears it before
    // the member `host` is destroyed, so nothing posted late can reach a dead host.
    OverJuce() { JUCEProxyApp::SetWindowHost(&host); }
    ~OverJuce() override { JUCEProxyApp::SetWindowHost(nullptr); }

    // Runs the message loop until pred holds or 20 s have passed.
    bool Pump(std::function<bool()> pred)
    {
        // `getMillisecondCounter` counts milliseconds, so the deadline is 20 s after the call.
        auto deadline = juce::Time::getMillisecondCounter() + 20000;
        while (!pred() && juce::Time::getMillisecondCounter() < deadline)
            if (!juce::MessageManager::getInstance()->runDispatchLoopUntil(20))
                break;
        // The predicate is tested once more, so the caller learns whether it finally held, not
        // only why the loop ended.
        return pred();
    }

    // Declared before `host`, so JUCE is initialised first and shut down last.
    juce::ScopedJuceInitialiser_GUI juce;
    RecordingHost host;
};

} // namespace

TEST_F(OverJuce, PostedMessagesAreDispatchedInOrderOnTheMessageThreadUntilQuit)
{
    // The factory gives the test application the JUCE implementation, so every message goes
    // through JUCE's queue and reaches `host`.
    TestApp app([](ProxyApp& owner) { return new JUCEProxyApp(&owner); });
    TempFolder dir;
    // The local page's message carries this folder, which the last recorded call is checked
    // against.
    app.localWebFolder = testsupport::ZPath(dir.Root());

    // Before the listener exists, a posted message is dropped (and freed).
    app.DisableTab(1);
    // The loop is still running (true), and the counts below show that `DisableTab(1)` never
    // arrives: 151 calls are awaited, and a delivered one would make 152.
    EXPECT_TRUE(juce::MessageManager::getInstance()->runDispatchLoopUntil(50));

    auto listener = std::make_unique<JUCEMessageListener>();
    // Thread t posts states 100 + 50·t up to 149 + 50·t, so each state names its thread and its
    // place within that thread.
    constexpr int kThreads = 3, kEach = 50;
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([&app, t] {
            for (int i = 0; i < kEach; ++i)
                app.DisableTab(100 + t * kEach + i);
        });
    // All workers are joined before the local page is asked for, so its message is posted after
    // all 150 and must be dispatched last.
    for (auto& w : workers)
        w.join();
    app.ShowLocalPage(u"welcome.htm");
    ASSERT_TRUE(Pump([&] { return host.Calls().size() == size_t(kThreads * kEach + 1); }));
    auto calls = host.Calls();
    EXPECT_FALSE(host.offMessageThread);
    std::vector<int> next(kThreads, 0);
    for (size_t i = 0; i + 1 < calls.size(); ++i) {
        // Decodes a call such as "SetTabButtonStates 173": 173 − 100 = 73, thread 73 / 50 = 1,
        // index 73 % 50 = 23. That index must equal the count already seen from thread 1, so each
        // thread's order is kept while threads may interleave.
        int state = std::stoi(calls[i].substr(std::string("SetTabButtonStates ").size())) - 100;
        int t = state / kEach;
        EXPECT_EQ(state % kEach, next[t]++) << calls[i];
    }
    EXPECT_EQ(calls.back(), "DisplayLocalPage " + ToStdUTF8(testsupport::ZPath(dir.Root())) + " welcome.htm");

    // A quit message ends the loop; nothing posted after it is dispatched.
    app.SendAppMessage(new QuitAppMessage);
    // The quit is dispatched on the loop, so the stop flag is only set once the loop has run.
    Pump([] { return juce::MessageManager::getInstance()->hasStopMessageBeenSent(); });
    EXPECT_TRUE(juce::MessageManager::getInstance()->hasStopMessageBeenSent());
    app.DisableTab(7);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    // `DisableTab(7)` was posted after the stop, so the number of recorded calls must not grow.
    EXPECT_EQ(host.Calls().size(), calls.size());
    // Once the loop has stopped, the implementation refuses a post and returns false.
    EXPECT_FALSE(app.GetImp()->PostAppMessage(new DisableTabMessage(8)));
}

TEST_F(OverJuce, OneInstancePerUserAndASecondStartShowsTheFirst)
{
    TempFolder dir;
    TestApp app; // names and folders only
    // The lock is taken in this temporary data folder, so the test touches no real user folder.
    app.dataFolder = testsupport::ZPath(dir.Root());
    auto first = std::make_unique<JUCEProxyApp>(&app);
    EXPECT_FALSE(first->IsAlreadyRunning());
    {
        // The second implementation sees the lock held and asks the first to show itself; the
        // request reaches `host` only while the loop runs, hence the `Pump`.
        JUCEProxyApp second(&app);
        EXPECT_TRUE(second.IsAlreadyRunning());
    }
    EXPECT_TRUE(Pump([&] {
        auto calls = host.Calls();
        return std::find(calls.begin(), calls.end(), "BringToFront") != calls.end();
    }));
    // Destroying the first implementation releases the lock, so a third start takes it again.
    first.reset(); // the lock goes with the first instance
    JUCEProxyApp third(&app);
    EXPECT_FALSE(third.IsAlreadyRunning());
}

// A lock that cannot be taken ends the start with what is wrong with the lock's folder, for the
// box that tells the user; the folder is left as it was.
TEST_F(OverJuce, ALockThatCannotBeTakenIsToldByWhatIsWrongWithItsFolder)
{
    // `make` builds an obstacle at the lock folder's path, and `told` is the start the message to
    // the user must have.
    struct Case {
        char const* what;
        std::function<void(std::filesystem::path const& instance)> make;
        char const* told;
    } const cases[] = {
        {"a link to a private folder",
         [](std::filesystem::path const& instance) {
             // A sibling folder with owner-only permissions becomes the link's target, so the lock
             // path is a link to a private folder.
             std::filesystem::create_directory(instance.string() + " elsewhere");
             std::filesystem::permissions(instance.string() + " elsewhere", std::filesystem::perms::owner_all,
                                          std::filesystem::perm_options::replace);
             std::filesystem::create_directory_symlink(instance.string() + " elsewhere", instance);
         },
         "The folder of the program's lock is a link, which the program does not follow:"},
        {"a file",
         [](std::filesystem::path const& instance) { testsupport::WriteFile(instance.string(), "x"); },
         "The folder of the program's lock is not a folder:"},
        {"another user's folder",
         [](std::filesystem::path const& instance) {
             std::filesystem::create_directory(instance);
             ASSERT_EQ(::chown(instance.c_str(), 65534, 65534), 0);
         },
         "This data folder is locked for another user:"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        if (std::string(c.what) == "another user's folder" && ::geteuid() != 0) {
            std::printf("skipped %s: it needs to give a folder to another user\n", c.what);
            continue;
        }
        TempFolder dir;
        TestApp app;
        app.dataFolder = testsupport::ZPath(dir.Root());
        std::filesystem::path const instance = std::filesystem::path(dir.Root()) / "Instance";
        c.make(instance);
        JUCEProxyApp imp(&app);
        // True here means the start must end, not that another instance holds the lock.
        EXPECT_TRUE(imp.IsAlreadyRunning());
        std::string const told = ToStdUTF8(app.setUpProblem);
        // `rfind(prefix, 0) == 0` tests that the message begins with the expected text.
        EXPECT_EQ(told.rfind(c.told, 0), 0u) << told;
        EXPECT_NE(told.find(instance.string()), std::string::npos) << told;
        // The message must be the program's own wording, without this system error text.
        EXPECT_EQ(told.find("Not a directory"), std::string::npos) << told;
        // `symlink_status` looks at the link itself, not its target, so this checks that the
        // obstacle was left in place.
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(instance)));
    }
}

TEST_F(OverJuce, WindowSizeAndLimitsAreKept)
{
    TestApp app;
    JUCEProxyApp imp(&app);
    int minW, maxW, minH, maxH, w, h;
    // Before any setter, the getters return the member defaults: limits 100–200 in both directions
    // and a size of 100 × 100.
    imp.GetWindowBounds(minW, maxW, minH, maxH);
    imp.GetWindowSize(w, h);
    EXPECT_EQ(std::vector<int>({minW, maxW, minH, maxH, w, h}),
              std::vector<int>({100, 200, 100, 200, 100, 100}));
    imp.SetWindowSize(640, 950);
    // Setters store the values as given, and the getters hand the same values back.
    imp.SetWindowBounds(480, 900, 700, 1200);
    imp.GetWindowBounds(minW, maxW, minH, maxH);
    imp.GetWindowSize(w, h);
    EXPECT_EQ(std::vector<int>({minW, maxW, minH, maxH, w, h}),
              std::vector<int>({480, 900, 700, 1200, 640, 950}));
    EXPECT_FALSE(imp.IsFullScreen());
    EXPECT_FALSE(imp.PlatformInstallsLocalWeb(u"/x"));
}
