// Once running, the capture and playback paths allocate nothing on the devices' threads: every
// allocation made inside a device call of the managers is counted, through simulated devices. The
// deck's chains take none of the project's locks there either.
#include "audio/AudioCaptureManager.h"
#include "audio/AudioManagerImp.h"
#include "audio/AudioOutputManager.h"
#include "audio/RecordingDeck.h"

#include "support/AudioTestDevices.h"
#include "support/TestDeviceManager.h"

#include <testsupport/AllocationCounter.h>
#include <testsupport/BusyThreads.h>
#include <testsupport/ThreadDeleterEnvironment.h>
#include <testsupport/WaitUntil.h>
#include <zepgen/Files.h>
#include <zeputil/ThreadPool.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>

using namespace ZEP;

namespace {

constexpr int runningCalls = 600;
constexpr double kPi = 3.14159265358979323846;

std::string Text(SafeItem<ErrorInfo> const& error)
{
    return error.GetItem() ? ToStdUTF8(error.GetItem()->Text()) : std::string();
}

// One side's device calls: how many, what they allocated and which locks they took. Everything is
// set up before the device's thread starts, so even the first call counts.
class CallWatch {
public:
    template <typename Call> auto Run(Call const& call)
    {
        auto const result = [&] {
            testsupport::CountAllocations counting(allocations);
            WatchLocks watching(locks);
            return call();
        }();
        ++calls;
        return result;
    }

    std::atomic<int> calls{0};
    std::atomic<long> allocations{0};
    LockCounts locks;
};

class WatchedCapture : public AudioCaptureManager {
public:
    using AudioCaptureManager::AudioCaptureManager;
    bool AcceptIncomingData(unsigned char const* first, unsigned char const* second, std::type_index type,
                            int frames, int channels, int& offset) override
    {
        return watch.Run([&] {
            return AudioCaptureManager::AcceptIncomingData(first, second, type, frames, channels, offset);
        });
    }
    void DeviceLostFrames(uint64_t frames) override
    {
        lossWatch.Run([&] {
            AudioCaptureManager::DeviceLostFrames(frames);
            return true;
        });
    }
    CallWatch watch;
    CallWatch lossWatch; // the device's overruns
};

// Also notes the calls not filled from the chain and the loudest sample played.
class WatchedOutput : public AudioOutputManager {
public:
    using AudioOutputManager::AudioOutputManager;
    int WriteOutgoingData(unsigned char* first, unsigned char* second, std::type_index type, int frames,
                          int channels, int& offset) override
    {
        int const played = watch.Run([&] {
            return AudioOutputManager::WriteOutgoingData(first, second, type, frames, channels, offset);
        });
        if (played < frames)
            ++shortCalls;
        float const* samples = reinterpret_cast<float const*>(first);
        for (size_t i = 0; i < static_cast<size_t>(frames) * static_cast<size_t>(channels); ++i)
            loudest = std::max(loudest.load(), std::fabs(samples[i]));
        return played;
    }
    CallWatch watch;
    std::atomic<int> shortCalls{0};
    std::atomic<float> loudest{0.0f};
};

// Follows the capture manager: counts its packets and notes their loudest sample, in place.
class PacketCounter : public ChainLink {
public:
    void PushProcess() override
    {
        RotatingFixedBuffers& ring = GetPreceeding()->GetBuffers();
        while (ring.TestRead()) {
            short const* samples = reinterpret_cast<short const*>(ring.ForPeekRead());
            for (size_t i = 0; i < ring.FixedBufferSize() / sizeof(short); ++i)
                loudest = std::max(loudest.load(), std::abs(static_cast<int>(samples[i])));
            ++packets;
            ring.EndRead();
        }
    }
    void StopLinkedProcessing() override {}

    std::atomic<int> packets{0};
    std::atomic<int> loudest{0};

protected:
    void Process() override {}
};

// Precedes the output manager: fills its ring with a 500 Hz tone whenever it is asked for packets.
class ToneSource : public ExternalPushLink {
public:
    ToneSource() { GetBuffers().SetProperties(16, 960 * sizeof(short)); }
    void PullProcess() override
    {
        while (unsigned char** slot = BeginWrite()) {
            short* samples = reinterpret_cast<short*>(*slot);
            for (size_t i = 0; i < 960; ++i, ++frame)
                samples[i] = static_cast<short>(16000 * std::sin(2 * kPi * 500 * frame / 16000.0));
            GetBuffers().EndWrite();
        }
    }
    void StopLinkedProcessing() override {}

protected:
    void Process() override {}

private:
    size_t frame = 0;
};

} // namespace

TEST(AudioCallbackAllocationTest, CaptureAndPlaybackAllocateNothingOnTheDeviceThreadsOnceRunning)
{
    // The microphone overruns once, 100 ms lost, as its back end tells.
    audiotest::AudioTestDevices devices("[capture Mic]\nformat = 48000/2\nwav = voice.wav\n"
                                        "fault = overrun 100\n[playback Speakers]\nformat = 48000/2\n");
    std::vector<float> voice(48000 * 2);
    for (size_t i = 0; i < voice.size(); ++i)
        voice[i] = (i / 2) % 48 < 24 ? 0.5f : -0.5f;
    devices.WriteWav("voice.wav", 48000, 2, voice);

    AudioManagerImp* backEnd = CreateAudioManagerImp();
    audiotest::TestDeviceManager deviceManager(backEnd);
    WatchedCapture capture(&deviceManager);
    WatchedOutput output(&deviceManager);
    PacketCounter sink;
    ToneSource source;
    backEnd->SetCaptureManager(&capture);
    backEnd->SetOutputManager(&output);
    // 10 ms device buffers at 48 kHz stereo on both sides, 16 kHz mono 16-bit packets in both
    // chains: both converters resample and change the channels.
    backEnd->SetCaptureFormat(typeid(short), 16000.0, 10.0, 1);
    backEnd->SetPlaybackFormat(typeid(float), 48000.0, 10.0, 2);
    capture.chainFormat = {Mono, typeid(short), 16000.0, 960, 1, 60.0};
    output.chainFormat = {Mono, typeid(short), 16000.0, 960, 1, 60.0};
    output.volume = 50;
    capture.SetDeviceName(u"Mic");
    output.SetDeviceName(u"Speakers");
    capture.LinkToFollowing(&sink);
    source.LinkToFollowing(&output);

    ASSERT_EQ(Text(output.StartAudioOutputHardware(&capture)), "");
    bool const ran = testsupport::WaitUntil(
        [&] { return capture.watch.calls >= runningCalls && output.watch.calls >= runningCalls; },
        std::chrono::seconds(60));
    EXPECT_EQ(Text(output.StopAudioOutputHardware(&capture)), "");
    ASSERT_TRUE(ran) << capture.watch.calls << " capture and " << output.watch.calls << " playback calls";

    EXPECT_EQ(capture.watch.allocations.load(), 0);
    EXPECT_EQ(output.watch.allocations.load(), 0);
    EXPECT_EQ(capture.lossWatch.calls.load(), 1);
    EXPECT_EQ(capture.lossWatch.allocations.load(), 0);
    EXPECT_EQ(capture.drops.MissingUs(), 100000u);
    // Sound went through both paths: one packet per six capture calls, the microphone's square
    // wave in them; every playback call filled from the chain, the tone at half volume.
    EXPECT_GE(sink.packets.load(), runningCalls / 6 - 2);
    EXPECT_GT(sink.loudest.load(), 10000);
    EXPECT_EQ(output.shortCalls.load(), 0);
    EXPECT_NEAR(output.loudest.load(), 0.5f * 16000 / 32768, 0.03);
}

// The deck's own chains: microphone, analyser and file sink for a take; a 16 kHz take from the file
// source for a playback. Their tasks are made when a chain starts, not on the device's thread, and
// the device threads take none of the project's locks, while other threads keep the processors
// and the shared event and semaphore locks busy.
TEST(AudioCallbackAllocationTest, TheDecksChainsAllocateNothingAndTakeNoLockOnTheDeviceThreads)
{
    // The microphone overruns once a run, 100 ms lost, as its back end tells.
    audiotest::AudioTestDevices devices(
        "[capture Mic]\nformat = 16000/1\nfault = overrun 100\n[playback Speakers]\nformat = 48000/2\n");
    devices.WriteWav("line.wav", 16000, 1, std::vector<float>(16000 * 3, 0.25f));
    ThreadPool pool("allocation test", 4);
    ChainLink::SetThreadPoolToUse(&pool);
    AudioManagerImp* backEnd = CreateAudioManagerImp();
    audiotest::TestDeviceManager deviceManager(backEnd);
    WatchedCapture capture(&deviceManager);
    WatchedOutput output(&deviceManager);
    backEnd->SetCaptureManager(&capture);
    backEnd->SetOutputManager(&output);
    backEnd->SetCaptureFormat(typeid(short), 16000.0, 20.0, 1);
    backEnd->SetPlaybackFormat(typeid(float), 48000.0, 20.0, 2);
    capture.chainFormat = {Mono, typeid(short), 16000.0, 960, 1, 60.0};
    output.chainFormat = {StereoInterleaved, typeid(float), 48000.0, 2880, 2, 60.0};
    capture.SetDeviceName(u"Mic");
    output.SetDeviceName(u"Speakers");
    CountingSemaphore sharedCount;
    Event sharedEvent(true);
    testsupport::BusyThreads load([&] {
        sharedCount.Set();
        sharedEvent.Set();
        sharedCount.Reset();
        sharedEvent.Reset();
    });
    {
        RecordingDeck deck(&capture, &output);
        deck.SetRecordingFormat(typeid(short), 16000.0, 960, 1);
        deck.SetPlaybackFormat(typeid(float), 48000.0, 2880, 2);
        deck.ResetCaptureAnalysisSettings();
        for (int run = 0; run < 2; ++run) {
            int const before = capture.watch.calls;
            ASSERT_EQ(Text(deck.StartRecording(FromStdUTF8(devices.Path("take.wav")))), "");
            EXPECT_TRUE(testsupport::WaitUntil([&] { return capture.watch.calls >= before + 200; },
                                               std::chrono::seconds(60)));
            EXPECT_EQ(Text(deck.StopRunning(true)), "");

            Event done(true);
            ASSERT_EQ(Text(deck.StartPlayback(FromStdUTF8(devices.Path("line.wav")), &done)), "");
            SVArray<Event*, Event*> events;
            events.Add(&done);
            EXPECT_EQ(WaitOnEvents(events, 60000), 0);
            EXPECT_EQ(Text(deck.StopRunning(false)), "");
        }
    }
    EXPECT_GE(output.watch.calls.load(), 2 * 3000 / 20);
    EXPECT_EQ(capture.watch.allocations.load(), 0);
    EXPECT_EQ(output.watch.allocations.load(), 0);
    EXPECT_EQ(capture.lossWatch.calls.load(), 2);
    EXPECT_EQ(capture.lossWatch.allocations.load(), 0);
    EXPECT_EQ(capture.drops.MissingUs(), 100000u); // of the last run
    EXPECT_EQ(capture.lossWatch.locks.taken.load(), 0);
    EXPECT_EQ(capture.lossWatch.locks.waited.load(), 0);
    EXPECT_EQ(capture.watch.locks.taken.load(), 0);
    EXPECT_EQ(output.watch.locks.taken.load(), 0);
    EXPECT_EQ(capture.watch.locks.waited.load(), 0);
    EXPECT_EQ(output.watch.locks.waited.load(), 0);
    EXPECT_GT(load.Rounds(), 0);
    ChainLink::SetThreadPoolToUse(nullptr);
    pool.AppCanExit();
}
