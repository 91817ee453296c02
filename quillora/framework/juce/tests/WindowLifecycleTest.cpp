// The GUI application object's lifecycle calls, over a headless application: suspend and
// resume reach the application once per change, and a close asks the application first.
#include <gtest/gtest.h>

#include <string>

#include <juce_events/juce_events.h>

#include "framework/JUCEApp.h"
#include "framework/testing/TestApp.h"

namespace ZEP {
namespace {

// Records each lifecycle call as one letter: S for suspend, R for resume, Q for quit.
class LifecycleApp : public testing::TestApp {
public:
    void OnSuspend() override { calls += 'S'; }
    void OnResume() override { calls += 'R'; }
    bool CanExit() override { return canExit; }
    void PrepareToQuit() override
    {
        calls += 'Q';
        ProxyApp::PrepareToQuit();
    }

    std::string calls;
    bool canExit = true;
};

class GuiAppLifecycle : public ::testing::Test {
protected:
    void SetUp() override
    {
        gui = std::make_unique<JUCEApp>([this]() -> ProxyAppInterface* {
            app = new LifecycleApp;
            return app;
        });
        // Initialising with an empty command line makes the GUI application build the application
        // through the factory, which stores it in `app`.
        gui->initialise({});
        ASSERT_NE(app, nullptr);
        EXPECT_EQ(gui->GetApplicationObject(), app);
    }

    void TearDown() override
    {
        gui->shutdown();
        gui.reset();
        // The message manager is deleted after the GUI application, so a stop sent in one test is
        // not seen by the next.
        juce::MessageManager::deleteInstance();
    }

    std::unique_ptr<JUCEApp> gui;
    LifecycleApp* app = nullptr;
};

TEST_F(GuiAppLifecycle, SuspendAndResumeReachTheApplicationOncePerChange)
{
    struct Case {
        char const* framework; // s = suspended(), r = resumed()
        char const* application;
    };
    // A resume while already resumed never reaches the application, and neither does a second
    // suspend: "rrs" gives only "S", and "srr" gives "SR".
    Case const cases[] = {
        {"s", "S"}, {"ss", "S"}, {"ssr", "SR"}, {"r", ""}, {"rrs", "S"}, {"srsr", "SRSR"}, {"srr", "SR"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.framework);
        app->calls.clear();
        // Each case starts from the resumed state, with no calls recorded.
        gui->suspendedFlag = false;
        for (char const* step = c.framework; *step; ++step) {
            if (*step == 's')
                gui->suspended();
            else
                gui->resumed();
        }
        EXPECT_EQ(app->calls, c.application);
    }
}

TEST_F(GuiAppLifecycle, CloseAsksTheApplicationBeforeQuitting)
{
    app->canExit = false;
    // Because `CanExit` is false, the close neither prepares to quit nor stops the loop.
    gui->systemRequestedQuit();
    EXPECT_EQ(app->calls, "");
    EXPECT_FALSE(juce::MessageManager::getInstance()->hasStopMessageBeenSent());

    app->canExit = true;
    gui->systemRequestedQuit();
    EXPECT_EQ(app->calls, "Q");
    {
        CritSectionLock hold(&app->messageSection);
        EXPECT_TRUE(app->quitting);
    }
    EXPECT_TRUE(juce::MessageManager::getInstance()->hasStopMessageBeenSent());
}

} // namespace
} // namespace ZEP
