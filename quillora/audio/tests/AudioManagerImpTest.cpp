// The device back end over simulated devices, driven as the engine drives it: through the
// capture and output managers and the device manager's requests.
#include "audio/AudioManagerImp.h"
#include "audio/AudioCaptureManager.h"
#include "audio/AudioOutputManager.h"

#include "support/AudioTestDevices.h"
#include "support/ChainEnds.h"
#include "support/TestDeviceManager.h"

#include <testsupport/WaitUntil.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace ZEP;

namespace {

// An empty string means no error, so comparing with "" checks a call succeeded.
std::string Text(SafeItem<ErrorInfo> const& error)
{
    return error.GetItem() ? ToStdUTF8(error.GetItem()->Text()) : std::string();
}

// A capture manager that counts its device buffers and can take its time over each.
class CountingCapture : public AudioCaptureManager {
public:
    using AudioCaptureManager::AudioCaptureManager;
    bool AcceptIncomingData(unsigned char const* first, unsigned char const* second, std::type_index type,
                            int frames, int channels, int& offset) override
    {
        // exchange returns the value before it, so true here means the device called again while
        // an earlier call had not returned.
        if (inCall.exchange(true))
            overlapped = true;
        ++calls;
        // A delay before passing the buffer on, so a test can stop the device while a call is
        // under way.
        if (slowMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(slowMs));
        bool const taken =
            AudioCaptureManager::AcceptIncomingData(first, second, type, frames, channels, offset);
        inCall = false;
        return taken;
    }
    std::atomic<int> calls{0};
    std::atomic<bool> inCall{false};
    std::atomic<bool> overlapped{false};
    int slowMs = 0;
};

// Four simulated devices: a 48 kHz stereo microphone playing voice.wav, one that is silent,
// speakers whose sound is recorded into files named from "speakers", and speakers that fail to
// start.
char const* const deviceFile = "[capture Mic]\nformat = 48000/2\nwav = voice.wav\nlead = 0\n"
                               "[capture Silent]\nfault = silent\n"
                               "[playback Speakers]\nformat = 48000/2\nrecord = speakers\n"
                               "[playback Refusing]\nfault = start\n";

class AudioManagerImpTest : public ::testing::Test {
protected:
    AudioManagerImpTest()
    {
        std::vector<float> voice(48000 * 2);
        for (size_t i = 0; i < voice.size(); ++i)
            voice[i] = (i / 2) % 48 < 24 ? 0.5f : -0.5f;
        devices.WriteWav("voice.wav", 48000, 2, voice);
        backEnd->SetCaptureManager(&capture);
        backEnd->SetOutputManager(&output);
        backEnd->SetCaptureFormat(typeid(short), 16000.0, 60.0, 1);
        backEnd->SetPlaybackFormat(typeid(float), 48000.0, 60.0, 2);
        // 960 frames at 16 kHz is one 60 ms packet, matching the 60 ms device periods asked for
        // above.
        capture.chainFormat = {Mono, typeid(short), 16000.0, 960, 1, 60.0};
        capture.SetDeviceName(u"Mic");
        capture.LinkToFollowing(&sink);
        output.SetDeviceName(u"Speakers");
        source.LinkToFollowing(&output);
    }

    // Members are built in the order declared, so the device file exists before the back end, and
    // each manager gets an already-built device manager.
    audiotest::AudioTestDevices devices{deviceFile};
    AudioManagerImp* backEnd = CreateAudioManagerImp();
    audiotest::TestDeviceManager deviceManager{backEnd};
    CountingCapture capture{&deviceManager};
    AudioOutputManager output{&deviceManager};
    audiotest::PacketSink sink;
    // Packets of 2880 stereo float frames, 2880 × 2 × 4 = 23040 bytes, one 60 ms period at 48 kHz.
    audiotest::PacketSource source{16, 2880 * 2 * sizeof(float)};
};

} // namespace

TEST_F(AudioManagerImpTest, StartReturnsAfterTheFirstBufferAndStopEndsTheBuffers)
{
    EXPECT_EQ(Text(capture.StartAudioInputHardware()), "");
    // At least one buffer was taken before Start returned.
    EXPECT_GE(capture.calls.load(), 1);
    EXPECT_TRUE(backEnd->IsCaptureRunning());
    EXPECT_FALSE(backEnd->IsPlaybackRunning());
    // The device announced its format before its first buffer: 48 kHz stereo, 60 ms.
    EXPECT_EQ(capture.deviceFormat.rate, 48000.0);
    EXPECT_EQ(capture.deviceFormat.channels, 2);
    EXPECT_EQ(capture.deviceFormat.frames, 2880u);

    ASSERT_TRUE(testsupport::WaitUntil([&] { return sink.Count() >= 5; }));
    EXPECT_EQ(Text(capture.StopAudioInputHardware()), "");
    EXPECT_FALSE(backEnd->IsCaptureRunning());
    EXPECT_EQ(sink.stops.load(), 1);
    int const atStop = capture.calls.load();
    // No call in 30 ms after the stop, with 60 ms periods, shows that Stop ended the callbacks.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(capture.calls.load(), atStop);
    // One 960-frame packet of 16-bit mono per 60 ms device buffer, the microphone's tone in it.
    for (auto const& packet : sink.Packets())
        EXPECT_EQ(packet.size(), 1920u);
    EXPECT_GT(std::abs(reinterpret_cast<short const*>(sink.Packets()[3].data())[100]), 10000);
}

TEST_F(AudioManagerImpTest, StopWaitsForTheBufferInProgressAndNoneFollows)
{
    capture.slowMs = 50;
    ASSERT_EQ(Text(capture.StartAudioInputHardware()), "");
    // With 50 ms per call, stopping while one is under way tests that Stop waits for it: inCall is
    // false once Stop returns.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return capture.inCall.load(); }));
    EXPECT_EQ(Text(capture.StopAudioInputHardware()), "");
    EXPECT_FALSE(capture.inCall.load());
    int const atStop = capture.calls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(capture.calls.load(), atStop);
    EXPECT_FALSE(capture.overlapped.load());
}

TEST_F(AudioManagerImpTest, FailedStartsAreReportedAndLeaveNothingRunning)
{
    capture.SetDeviceName(u"Ghost");
    // Ghost is not one of the simulated devices.
    EXPECT_EQ(Text(capture.StartAudioInputHardware()), "Cannot find microphone Ghost");
    EXPECT_FALSE(backEnd->IsCaptureRunning());

    // The speakers refuse after the microphone started: the microphone is stopped again.
    capture.SetDeviceName(u"Mic");
    output.SetDeviceName(u"Refusing");
    // Passing the capture manager starts the microphone as well, before the speakers.
    EXPECT_EQ(Text(output.StartAudioOutputHardware(&capture)),
              "Failed to start playback device: Simulated start failure of Refusing");
    EXPECT_FALSE(backEnd->IsCaptureRunning());
    EXPECT_FALSE(backEnd->IsPlaybackRunning());
}

TEST_F(AudioManagerImpTest, ADeviceThatNeverCallsBackIsAFailedStart)
{
    capture.SetDeviceName(u"Silent");
    EXPECT_EQ(Text(capture.StartAudioInputHardware()), "The microphone did not start: Silent");
    EXPECT_FALSE(backEnd->IsCaptureRunning());
    // The Silent device never delivers a buffer, so Start gives up and reports it.
    EXPECT_EQ(capture.calls.load(), 0);
}

TEST_F(AudioManagerImpTest, SidesStartAndStopOnTheirOwn)
{
    // With nothing running the stop succeeds at once.
    EXPECT_EQ(Text(capture.StopAudioInputHardware()), ""); // nothing runs: done at once
    EXPECT_EQ(Text(capture.StartAudioInputHardware()), "");
    // A null capture manager starts the speakers alone; passing &capture at the end stops both
    // sides together.
    EXPECT_EQ(Text(output.StartAudioOutputHardware(nullptr)), "");
    EXPECT_TRUE(backEnd->IsCaptureRunning());
    EXPECT_TRUE(backEnd->IsPlaybackRunning());
    EXPECT_EQ(Text(output.StopAudioOutputHardware(nullptr)), "");
    EXPECT_TRUE(backEnd->IsCaptureRunning());
    EXPECT_FALSE(backEnd->IsPlaybackRunning());
    EXPECT_EQ(Text(output.StartAudioOutputHardware(&capture)), "");
    EXPECT_EQ(Text(output.StopAudioOutputHardware(&capture)), "");
    EXPECT_FALSE(backEnd->IsCaptureRunning());
    EXPECT_FALSE(backEnd->IsPlaybackRunning());
}

TEST_F(AudioManagerImpTest, PlaybackPlaysTheChainThenSilenceAndEndsOnce)
{
    Event sourceEnd(true), done(true);
    output.sourceEndEvent = &sourceEnd;
    output.doneEvent = &done;
    // Volume 50 halves each sample; the expected value is computed in double then cast to float.
    output.volume = 50;
    for (int p = 0; p < 3; ++p)
        ASSERT_TRUE(source.Push(std::vector<float>(2880 * 2, 0.8f)));
    // The end is set before the start, so once the three packets are played the output sees
    // nothing more to come and signals done.
    sourceEnd.Set();
    ASSERT_EQ(Text(output.StartAudioOutputHardware(nullptr)), "");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return EventSignalled(done); }));
    ASSERT_EQ(Text(output.StopAudioOutputHardware(nullptr)), "");
    unsigned rate = 0, channels = 0;
    std::vector<float> const played = devices.ReadWav("speakers-1.wav", &rate, &channels);
    EXPECT_EQ(rate, 48000u);
    EXPECT_EQ(channels, 2u);
    ASSERT_GT(played.size(), 3u * 2880 * 2);
    for (size_t i = 0; i < 3 * 2880 * 2; ++i)
        ASSERT_EQ(played[i], static_cast<float>(0.8f * 0.5)) << i;
    // The frame after the third packet is silence.
    EXPECT_EQ(played[3 * 2880 * 2], 0.0f);
}

TEST_F(AudioManagerImpTest, ABackEndReplacedOnResumeStopsItsDevicesFirst)
{
    ASSERT_EQ(Text(output.StartAudioOutputHardware(&capture)), "");
    // Replacing the back end while both sides run must stop the old devices: no capture call
    // follows in 30 ms.
    deviceManager.ReplaceBackEnd(CreateAudioManagerImp());
    int const atReplace = capture.calls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(capture.calls.load(), atReplace);
    auto* fresh = static_cast<AudioManagerImp*>(deviceManager.GetBackEnd());
    EXPECT_FALSE(fresh->IsCaptureRunning());
    // The new back end has no capture manager until it is given one here.
    fresh->SetCaptureManager(&capture);
    EXPECT_EQ(Text(capture.StartAudioInputHardware()), "");
    EXPECT_GT(capture.calls.load(), atReplace);
    EXPECT_EQ(Text(capture.StopAudioInputHardware()), "");
}

TEST(AudioDevicesAbsentTest, WithoutDevicesTheStartSaysSoAndReturns)
{
    audiotest::AudioTestDevices devices("");
    AudioManagerImp* backEnd = CreateAudioManagerImp();
    audiotest::TestDeviceManager deviceManager(backEnd);
    AudioCaptureManager capture(&deviceManager);
    AudioOutputManager output(&deviceManager);
    backEnd->SetCaptureManager(&capture);
    backEnd->SetOutputManager(&output);
    // No devices are simulated, so both lists are empty and even the default name is not found.
    EXPECT_EQ(backEnd->GetDeviceNames(true).Size(), 0u);
    EXPECT_EQ(backEnd->GetDeviceNames(false).Size(), 0u);
    capture.SetDeviceName(backEnd->GetDefaultDeviceName());
    EXPECT_EQ(Text(capture.StartAudioInputHardware()), "Cannot find microphone DEVICE_DEFAULT");
    output.SetDeviceName(backEnd->GetDefaultDeviceName());
    EXPECT_EQ(Text(output.StartAudioOutputHardware(nullptr)), "Cannot find headphone-speaker DEVICE_DEFAULT");
}
