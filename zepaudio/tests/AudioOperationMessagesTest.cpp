/*
 * Tests how the library's message handler treats posted device operations, using the rig's message
 * thread and its capture and output managers. Messages that are not the library's are left
 * unhandled. Device init messages set their event, and posted messages are handled in order. A
 * bundle starts output before capture and stops them in reverse. A combined start that names both
 * managers is carried out on the output manager only, so the capture manager's wait ends only on
 * release. Handled() records each message name, with the manager it acted on where one is named.
 */
#include "support/AudioTestRig.h"

#include <testsupport/WaitUntil.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace ZEP;
using namespace ZEP::zepaudio;
using namespace zepaudiotest;

namespace {

class AudioOperationMessagesTest : public AudioRigTest {};

// Device work of a program's own for the message thread, as the speaker phone's start.
class SpeakerPhoneInitMessage : public AudioMainThreadOperationMessage {
public:
    // Derives from the main-thread operation message, yet HandleAudioMessage must still decline it
    // and leave its event unset.
    explicit SpeakerPhoneInitMessage(std::shared_ptr<Event> done)
        : AudioMainThreadOperationMessage(u"SpeakerPhoneInitMessage")
        , done(std::move(done))
    {
    }
    std::shared_ptr<Event> done;
};

class QuitAppMessage : public AppMessage {
public:
    QuitAppMessage()
        : AppMessage(u"QuitAppMessage")
    {
    }
};

} // namespace

TEST_F(AudioOperationMessagesTest, OtherMessagesAreNotTheLibrarysToHandle)
{
    auto done = std::make_shared<Event>(true);
    SpeakerPhoneInitMessage speakerPhone(done);
    QuitAppMessage quit;
    bool handledSpeakerPhone = true;
    bool handledQuit = true;
    // Runs on the rig's message thread, where HandleAudioMessage is expected to be called.
    thread.Call([&] {
        handledSpeakerPhone = HandleAudioMessage(speakerPhone);
        handledQuit = HandleAudioMessage(quit);
    });
    EXPECT_FALSE(handledSpeakerPhone);
    EXPECT_FALSE(handledQuit);
    EXPECT_FALSE(EventSignalled(*done));
}

TEST_F(AudioOperationMessagesTest, ADeviceInitMessageInitialisesAndSetsItsEvent)
{
    struct Case {
        AudioCaptureManager* capture;
        AudioOutputManager* output;
    };
    // Capture only, output only and neither: each done event must be set within 20 s.
    for (Case const& c : {Case{&capture, nullptr}, Case{nullptr, &output}, Case{nullptr, nullptr}}) {
        Event done(true);
        thread.Post(new AudioDeviceInitMessage(c.capture, c.output, &done));
        SVArray<Event*, Event*> events;
        events.Add(&done);
        EXPECT_EQ(WaitOnEvents(events, 20000), 0);
    }
    // No message posted in any case was refused by the thread.
    EXPECT_EQ(thread.Refused(), 0);
}

TEST_F(AudioOperationMessagesTest, MessagesAreHandledInOrder)
{
    // Holding queues the messages unhandled; the empty Call after the release returns once they
    // have all been handled.
    thread.Hold(true);
    thread.Post(new AudioInputInitMessage(u"Mic", &capture));
    thread.Post(new AudioOutputInitMessage(u"Speakers", &output));
    thread.Post(new AudioInputOutputStartMessage(nullptr, &output));
    thread.Post(new AudioInputOutputStopMessage(&capture, nullptr));
    thread.Hold(false);
    thread.Call([] {});
    std::vector<std::string> const expected{"AudioInputInitMessage", "AudioOutputInitMessage",
                                            "AudioInputOutputStartMessage output",
                                            "AudioInputOutputStopMessage capture"};
    EXPECT_EQ(thread.Handled(), expected);
    auto* device = capture.GetBackEnd()->GetDeviceManager().getCurrentAudioDevice();
    ASSERT_NE(device, nullptr);
    // The last message stopped the capture side, so the back end is not running.
    EXPECT_FALSE(capture.GetBackEnd()->IsRunning());
}

struct BundleCase {
    bool withCapture;
    bool withOutput;
    std::vector<std::string> started;
    std::vector<std::string> stopped;
};

TEST_F(AudioOperationMessagesTest, TheBundleStartsAndStopsInItsOrder)
{
    ASSERT_EQ(capture.InitAudioInputDevice(u"Mic").GetItem(), nullptr);
    ASSERT_EQ(output.InitAudioOutputDevice(u"Speakers").GetItem(), nullptr);
    // With both managers, start runs output then capture and stop runs capture then output. A
    // single manager uses its own start and stop messages.
    BundleCase const cases[] = {
        {true,
         true,
         {"AudioInputOutputStartMessage output", "AudioInputOutputStartMessage capture"},
         {"AudioInputOutputStopMessage capture", "AudioInputOutputStopMessage output"}},
        {false, true, {"AudioOutputStartMessage"}, {"AudioOutputStopMessage"}},
        {true, false, {"AudioInputStartMessage"}, {"AudioInputStopMessage"}},
    };
    for (BundleCase const& c : cases) {
        AudioBundle bundle;
        if (c.withCapture)
            bundle.AddCaptureIface(&capture);
        if (c.withOutput)
            bundle.AddOutputIface(&output);
        // Only the messages handled during this case are compared, counted from here.
        size_t const before = thread.Handled().size();
        EXPECT_EQ(bundle.StartAudio().GetItem(), nullptr);
        // Read from the capture manager's back end even in the output-only case, which the test
        // expects to be running, so the two share one back end.
        EXPECT_TRUE(capture.GetBackEnd()->IsRunning());
        std::vector<std::string> handled = thread.Handled();
        EXPECT_EQ(std::vector<std::string>(handled.begin() + before, handled.end()), c.started);
        size_t const running = handled.size();
        EXPECT_EQ(bundle.StopAudio().GetItem(), nullptr);
        EXPECT_FALSE(capture.GetBackEnd()->IsRunning());
        handled = thread.Handled();
        EXPECT_EQ(std::vector<std::string>(handled.begin() + running, handled.end()), c.stopped);
    }
}

namespace {

// Its input-and-output start names both managers.
class BothNamingCapture : public TestCaptureManager {
public:
    BothNamingCapture(MessageThread* thread, AudioOutputManager* output)
        : TestCaptureManager(thread)
        , output(output)
    {
    }
    SafeItem<ErrorInfo> PostStartAudioInputAndOutputHardware(Event*) override
    {
        // The posted message carries no event, so the capture manager's own wait is never
        // completed.
        thread->Post(new AudioInputOutputStartMessage(this, output));
        return SafeItem<ErrorInfo>();
    }
    AudioOutputManager* output;
};

} // namespace

TEST_F(AudioOperationMessagesTest, AStartNamingBothManagersIsCarriedOutOnTheOutputManagerOnly)
{
    ASSERT_EQ(capture.InitAudioInputDevice(u"Mic").GetItem(), nullptr);
    ASSERT_EQ(output.InitAudioOutputDevice(u"Speakers").GetItem(), nullptr);
    BothNamingCapture both(&thread, &output);
    SafeItem<ErrorInfo> result;
    std::thread caller([&] { result = both.StartAudioInputAndOutputHardware(); });
    // The two device inits plus this start make three handled messages.
    ASSERT_TRUE(
        testsupport::WaitUntil([&] { return thread.Handled().size() == 3; }, std::chrono::seconds(20)));
    thread.Call([] {});
    EXPECT_TRUE(capture.GetBackEnd()->IsRunning());
    // Only a release ends the capture manager's wait: its start was never completed.
    both.ReleaseWaits();
    caller.join();
    EXPECT_NE(result.GetItem(), nullptr);
    // Stopped through the output manager, the one the start was carried out on.
    EXPECT_EQ(output.StopAudioInputAndOutputHardware().GetItem(), nullptr);
}
