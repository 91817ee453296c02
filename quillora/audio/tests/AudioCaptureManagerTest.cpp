// The capture manager without devices: device buffers in, chain packets out, muting, and the
// chain format told to the starting callback.
#include "audio/AudioCaptureManager.h"
#include "audio/AudioManagerImp.h"

#include "support/ChainEnds.h"
#include "support/TestDeviceManager.h"

#include <zeputil/ThreadPool.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "testsupport/TempFolder.h"
#include "testsupport/ThreadGate.h"

#include <zeputil/ErrorLog.h>

#include <filesystem>

using namespace ZEP;

namespace {

class AudioCaptureManagerTest : public ::testing::Test {
protected:
    AudioCaptureManagerTest()
    {
        capture.chainFormat = {Mono, typeid(short), 16000.0, 960, 1, 60.0};
        capture.LinkToFollowing(&sink);
    }

    // callbacks device buffers of 480 frames of 48 kHz stereo: a 1 kHz tone at half scale.
    void Feed(int callbacks)
    {
        std::vector<float> buffer(480 * 2);
        int offset = 0;
        for (int c = 0; c < callbacks; ++c) {
            for (size_t f = 0; f < 480; ++f, ++frame)
                buffer[2 * f] = buffer[2 * f + 1] =
                    0.5f * static_cast<float>(std::sin(frame * 2.0 * M_PI / 48.0));
            capture.AcceptIncomingData(reinterpret_cast<unsigned char const*>(buffer.data()), nullptr,
                                       typeid(float), 480, 2, offset);
        }
    }

    AudioCaptureManager capture{nullptr};
    audiotest::PacketSink sink;
    size_t frame = 0;
};

} // namespace

TEST_F(AudioCaptureManagerTest, SixCallbacksOf480FramesAt48kMakeOnePacket)
{
    std::vector<double> told;
    capture.startingCallback = [&](std::type_index type, double rate, int frames, int channels,
                                   AudioBuffersFormat format, double duration) {
        EXPECT_EQ(type, std::type_index(typeid(short)));
        told = {rate, double(frames), double(channels), double(format), duration};
    };
    capture.DeviceStarting(typeid(float), 48000.0, 480, 2, StereoInterleaved);
    EXPECT_EQ(told, (std::vector<double>{16000.0, 960.0, 1.0, 0.0, 60.0}));
    EXPECT_EQ(capture.GetMicFixedBufferSize(), 1920);
    EXPECT_DOUBLE_EQ(capture.deviceFormat.durationMs, 10.0);

    // The resampler gives its output in bursts of about 270 ms: the count below starts just after one.
    Feed(80);
    size_t const before = sink.Count();
    Feed(600);
    // 600 more callbacks are 6 s of sound: 100 packets, give or take the one being filled.
    EXPECT_NEAR(static_cast<double>(sink.Count() - before), 100.0, 1.0);
    bool sound = false;
    for (auto const& packet : sink.Packets()) {
        ASSERT_EQ(packet.size(), 1920u);
        short const* samples = reinterpret_cast<short const*>(packet.data());
        sound = sound || *std::max_element(samples, samples + 960) > 15000;
    }
    EXPECT_TRUE(sound);
}

TEST_F(AudioCaptureManagerTest, MutedPacketsAreSilenceOfTheSameLength)
{
    capture.DeviceStarting(typeid(float), 48000.0, 480, 2, StereoInterleaved);
    Feed(80);
    size_t const loud = sink.Count();
    capture.muted = true;
    Feed(600);
    auto const packets = sink.Packets();
    EXPECT_GE(packets.size() - loud, 99u);
    for (size_t p = loud; p < packets.size(); ++p) {
        ASSERT_EQ(packets[p].size(), 1920u);
        EXPECT_EQ(packets[p], std::vector<unsigned char>(1920, 0)) << "packet " << p;
    }
}

TEST_F(AudioCaptureManagerTest, EachRunSizesTheRingAnew)
{
    capture.DeviceStarting(typeid(float), 48000.0, 480, 2, StereoInterleaved);
    EXPECT_EQ(capture.GetBuffers().BufferCount(), 16);
    capture.chainFormat = {StereoInterleaved, typeid(float), 48000.0, 2880, 2, 60.0};
    capture.DeviceStarting(typeid(float), 44100.0, 2646, 1, Mono);
    EXPECT_EQ(capture.GetMicFixedBufferSize(), 2880 * 2 * 4);
    EXPECT_EQ(capture.deviceFormat.frames, 2646u);
    EXPECT_EQ(capture.deviceFormat.channels, 1);
}

namespace {

// A chain end that takes nothing while stalled, as a file sink whose disc is busy.
class StallingSink : public audiotest::PacketSink {
public:
    void PushProcess() override
    {
        if (!stalled)
            PacketSink::PushProcess();
    }
    std::atomic<bool> stalled{true};
};

} // namespace

// A chain that falls seconds behind the microphone loses none of its packets: they wait until it
// takes them again, whatever the device's period, rate and channels (a stereo microphone at
// 11,025 Hz in periods of 110 frames among them).
TEST(AudioCaptureManagerStall, AChainSecondsBehindLosesNoPacket)
{
    struct Case {
        double rate;
        int frames;
        int channels;
    } const cases[] = {{11025, 110, 2}, {11000, 110, 2}, {22050, 220, 2},
                       {48000, 480, 2}, {8000, 80, 1},   {44100, 2646, 1}};
    double const stallSeconds = 6.0;
    for (Case const& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.frames) + " frames, " +
                     std::to_string(c.channels) + " channels");
        AudioCaptureManager capture{nullptr};
        StallingSink sink;
        capture.chainFormat = {Mono, typeid(short), 16000.0, 960, 1, 60.0};
        capture.LinkToFollowing(&sink);
        capture.DeviceStarting(typeid(float), c.rate, c.frames, c.channels,
                               c.channels == 2 ? StereoInterleaved : Mono);
        std::vector<float> buffer(static_cast<size_t>(c.frames * c.channels));
        size_t frame = 0;
        int offset = 0;
        auto feed = [&](double seconds) {
            for (size_t n = 0; n < static_cast<size_t>(seconds * c.rate / c.frames); ++n) {
                for (size_t f = 0; f < static_cast<size_t>(c.frames); ++f, ++frame)
                    for (int ch = 0; ch < c.channels; ++ch)
                        buffer[f * c.channels + ch] =
                            0.5f * static_cast<float>(std::sin(frame * 2.0 * M_PI * 1000.0 / c.rate));
                capture.AcceptIncomingData(reinterpret_cast<unsigned char const*>(buffer.data()), nullptr,
                                           typeid(float), c.frames, c.channels, offset);
            }
        };
        feed(stallSeconds);
        EXPECT_EQ(capture.converter.DroppedPackets(), 0u);
        // The chain takes what waits in its ring as it comes back, then keeps up.
        sink.stalled = false;
        sink.PushProcess();
        feed(0.5);
        EXPECT_EQ(capture.converter.DroppedPackets(), 0u);
        // Every packet of the sound fed came out, give or take what the resampler still holds.
        double const fed = static_cast<double>(frame) / c.rate;
        EXPECT_NEAR(static_cast<double>(sink.Count()) * 0.06, fed, 0.35) << "seconds fed " << fed;
    }
}

// A chain that falls further behind than the waiting room holds loses sound: the loss is counted
// on the device's thread and logged with its length afterwards, so that a take missing sound is
// never taken for whole. One continuous loss is one entry, whatever the device's rate and period
// (a resampled microphone gives its packets unevenly).
TEST(AudioCaptureManagerStall, SoundLostBehindAChainStalledPastTheWaitingRoomIsLoggedOnceWithItsLength)
{
    struct Case {
        double rate;
        int frames;
        int channels;
    } const cases[] = {{16000, 160, 1}, {48000, 2880, 2}, {44100, 2646, 1}, {22050, 1323, 2},
                       {48000, 480, 2}, {11025, 110, 2},  {96000, 960, 1},  {8000, 480, 1}};
    for (Case const& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.frames) + " frames, " +
                     std::to_string(c.channels) + " channels");
        testsupport::TempFolder logs{"audio-lost-sound"};
        SetErrLogPath(FromStdUTF8(logs.Root()));
        AudioCaptureManager capture{nullptr};
        StallingSink sink;
        capture.deviceName = u"Zoë's Mic";
        capture.chainFormat = {Mono, typeid(short), 16000.0, 960, 1, 60.0};
        capture.LinkToFollowing(&sink);
        capture.DeviceStarting(typeid(float), c.rate, c.frames, c.channels,
                               c.channels == 2 ? StereoInterleaved : Mono);
        std::vector<float> buffer(static_cast<size_t>(c.frames * c.channels), 0.25f);
        int offset = 0;
        auto feed = [&](double seconds) {
            for (size_t n = 0; n < static_cast<size_t>(seconds * c.rate / c.frames); ++n)
                capture.AcceptIncomingData(reinterpret_cast<unsigned char const*>(buffer.data()), nullptr,
                                           typeid(float), c.frames, c.channels, offset);
        };
        feed(9.0);
        EXPECT_EQ(capture.LogLostSound(false), 0u);
        // Three seconds more than the ten that wait for the chain, the ring's second among them.
        feed(5.0);
        sink.stalled = false;
        sink.PushProcess();
        feed(0.5);
        uint64_t const lostMs = capture.LogLostSound(true);
        EXPECT_NEAR(static_cast<double>(lostMs), 3000.0, 1200.0);
        std::string logged;
        for (auto const& file : std::filesystem::directory_iterator(logs.Root()))
            logged += testsupport::ReadFile(file.path().string());
        std::string const entry = "The sound of the microphone Zoë's Mic was lost for ";
        EXPECT_NE(logged.find(entry + std::to_string(lostMs) + " ms"), std::string::npos) << logged;
        size_t entries = 0;
        for (size_t at = logged.find(entry); at != std::string::npos; at = logged.find(entry, at + 1))
            ++entries;
        EXPECT_EQ(entries, 1u) << logged;
        // Told once: nothing more is lost after the chain came back.
        feed(1.0);
        EXPECT_EQ(capture.LogLostSound(true), 0u);
        SetErrLogPath(String());
    }
}

namespace {

using testsupport::SetGate;
using testsupport::WaitAtGate;

// A chain end that takes packets on its pool task, as the file sink does.
class TaskSink : public InternalPushLink {
public:
    std::atomic<size_t> taken{0};

protected:
    void Process() override
    {
        RotatingFixedBuffers& ring = GetPreceeding()->GetBuffers();
        while (ring.TestRead()) {
            ring.BeginRead();
            ring.EndRead();
            ++taken;
        }
    }
};

} // namespace

// Packets the microphone gave before the stop reach the chain's end even when its task had not
// run at all by then.
TEST(AudioCaptureManagerStop, EveryPacketGivenBeforeTheStopReachesTheChainsEnd)
{
    SetGate(false);
    {
        ThreadPool held("held pool", 2);
        held.SetThreadsStartFunc(&WaitAtGate);
        ChainLink::SetThreadPoolToUse(&held);
        {
            audiotest::TestDeviceManager deviceManager(CreateAudioManagerImp());
            AudioCaptureManager capture(&deviceManager);
            TaskSink sink;
            capture.chainFormat = {Mono, typeid(short), 16000.0, 960, 1, 60.0};
            capture.LinkToFollowing(&sink);
            capture.StartLinkedProcessing();
            capture.DeviceStarting(typeid(short), 16000.0, 160, 1, Mono);
            // 0.72 s of sound: 12 whole packets, fewer than the ring holds.
            std::vector<short> buffer(160, 1000);
            int offset = 0;
            for (int c = 0; c < 72; ++c)
                capture.AcceptIncomingData(reinterpret_cast<unsigned char const*>(buffer.data()), nullptr,
                                           typeid(short), 160, 1, offset);
            EXPECT_EQ(sink.taken.load(), 0u);
            capture.StopAudioInputHardware();
            EXPECT_EQ(sink.taken.load(), 12u);
            EXPECT_EQ(capture.converter.DroppedPackets(), 0u);
        }
        SetGate(true);
        ChainLink::SetThreadPoolToUse(nullptr);
        held.AppCanExit();
    }
}
