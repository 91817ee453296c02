// Once running, the capture and playback paths allocate nothing on the audio thread.
#include "support/AudioTestRig.h"

#include <testsupport/AllocationCounter.h>
#include <testsupport/WaitUntil.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

using namespace ZEP;
using namespace zepaudiotest;

namespace {

struct CallWatch {
    template <typename Call> auto Run(Call const& call)
    {
        testsupport::CountAllocations counting(allocations);
        auto const result = call();
        ++calls;
        return result;
    }
    std::atomic<int> calls{0};
    std::atomic<long> allocations{0};
};

class WatchedCapture : public TestCaptureManager {
public:
    using TestCaptureManager::TestCaptureManager;
    bool AcceptIncomingData(unsigned char const* first, unsigned char const* second, std::type_index type,
                            int frames, int channels, int& offset) override
    {
        return watch.Run([&] {
            return AudioCaptureManager::AcceptIncomingData(first, second, type, frames, channels, offset);
        });
    }
    CallWatch watch;
};

class WatchedOutput : public TestOutputManager {
public:
    using TestOutputManager::TestOutputManager;
    int WriteOutgoingData(unsigned char* first, unsigned char* second, std::type_index type, int frames,
                          int channels, int& offset) override
    {
        return watch.Run([&] {
            return AudioOutputManager::WriteOutgoingData(first, second, type, frames, channels, offset);
        });
    }
    CallWatch watch;
};

// Takes every packet the capture manager pushes, so that its ring never fills.
class Drain : public ExternalPullLink {
public:
    void PushProcess() override
    {
        RotatingFixedBuffers& ring = GetPreceeding()->GetBuffers();
        while (ring.BeginRead())
            ring.EndRead();
    }

protected:
    void Process() override {}
};

} // namespace

struct AllocationCase {
    AudioBuffersFormat format;
    double rate;
    double packetMs;
};

TEST(LibraryCallbackAllocationTest, RunningCallbacksAllocateNothing)
{
    AllocationCase const cases[] = {
        {StereoInterleaved, 48000.0, 60.0},
        {Mono, 16000.0, 60.0},
    };
    SetFileDevices({MakeDevice("Mic", 2, 0), MakeDevice("Speakers", 0, 2)});
    MessageThread thread;
    for (AllocationCase const& c : cases) {
        WatchedCapture capture(&thread);
        WatchedOutput output(&thread);
        ASSERT_TRUE(PrepareBackEnd(thread, *capture.GetBackEnd()));
        capture.SetEnforcedCaptureParameters(c.format, typeid(float), c.rate, c.packetMs);
        output.SetEnforcedOutputParameters(c.format, typeid(float), c.rate, c.packetMs);
        output.SetOutputVolume(50);
        Drain drain;
        drain.LinkToPreceeding(&capture);
        PacketSource source;
        source.Fill(64, output.EnforcedSampleCount() * output.EnforcedChannelCount() * sizeof(float), 0.0f);
        output.LinkToPreceeding(&source);
        ASSERT_EQ(capture.InitAudioInputDevice(u"Mic").GetItem(), nullptr);
        ASSERT_EQ(output.InitAudioOutputDevice(u"Speakers").GetItem(), nullptr);
        AudioBundle bundle;
        bundle.AddCaptureIface(&capture);
        bundle.AddOutputIface(&output);
        ASSERT_EQ(bundle.StartAudio().GetItem(), nullptr);
        EXPECT_TRUE(testsupport::WaitUntil(
            [&] { return capture.watch.calls.load() > 200 && output.watch.calls.load() > 200; },
            std::chrono::seconds(60)));
        EXPECT_EQ(bundle.StopAudio().GetItem(), nullptr);
        EXPECT_EQ(capture.watch.allocations.load(), 0);
        EXPECT_EQ(output.watch.allocations.load(), 0);
        capture.ExitAudioInputDevice();
        drain.LinkToPreceeding(nullptr);
        output.LinkToPreceeding(nullptr);
        capture.ReleaseWaits();
        output.ReleaseWaits();
    }
}
