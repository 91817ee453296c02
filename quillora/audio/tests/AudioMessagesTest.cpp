// Audio operation messages through the application proxy and the audio message hook.
#include "audio/AudioMessages.h"

#include <framework/testing/TestApp.h>
#include <testsupport/WaitUntil.h>

#include <gtest/gtest.h>

#include <algorithm>

using namespace ZEP;

TEST(AudioMessagesTest, TheHookLetsEveryMessageGoOnAndPreparesTheSpeakerPhone)
{
    auto done = std::make_shared<Event>(true);
    SpeakerPhoneInitMessage speakerPhone(done);
    // False lets the message go on to other handlers; handling the speaker-phone message signals
    // its done event.
    EXPECT_FALSE(HandleAudioMessage(&speakerPhone));
    EXPECT_TRUE(EventSignalled(*done));
    QuitAppMessage quit;
    EXPECT_FALSE(HandleAudioMessage(&quit));
}

TEST(AudioMessagesTest, SpeakerPhonePreparationRunsOnTheMessageThread)
{
    ZEP::testing::TestApp app;
    app.messageHook = HandleAudioMessage;
    // With the hook installed, the preparation is answered well inside 10 seconds and the message
    // is seen by the app.
    SafeItem<ErrorInfo> const result = RunSpeakerPhoneInit(app, 10000);
    EXPECT_EQ(result.GetItem(), nullptr);
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        auto const others = app.OtherMessages();
        return std::find(others.begin(), others.end(), "SpeakerPhoneInitMessage") != others.end();
    }));
}

TEST(AudioMessagesTest, AClosingApplicationIsNotWaitedFor)
{
    ZEP::testing::TestApp app;
    app.PrepareToQuit();
    // A quitting app is not waited for: the call returns without error and posts nothing.
    EXPECT_EQ(RunSpeakerPhoneInit(app, 60000).GetItem(), nullptr);
    EXPECT_TRUE(app.Ui().Posted().empty());
}

TEST(AudioMessagesTest, AnUnansweredPreparationEndsAtItsTimeOut)
{
    ZEP::testing::TestApp app; // no hook: nothing prepares the speaker phone
    // Without the hook nothing answers, so the call returns its error after 50 ms.
    SafeItem<ErrorInfo> const result = RunSpeakerPhoneInit(app, 50);
    ASSERT_NE(result.GetItem(), nullptr);
    EXPECT_EQ(ToStdUTF8(result.GetItem()->Text()), "The speaker phone was not prepared in time");
}
