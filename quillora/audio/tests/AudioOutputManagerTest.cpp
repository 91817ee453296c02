// The output manager without devices: packets pulled from the chain, served in device buffers,
// silence after them, the end of a playback, and the volume.
#include "audio/AudioOutputManager.h"

#include "support/ChainEnds.h"

#include <gtest/gtest.h>

#include <testsupport/TempFolder.h>
#include <zeputil/ErrorLog.h>

#include <filesystem>

using namespace ZEP;

namespace {

constexpr size_t packetFrames = 2880;

class AudioOutputManagerTest : public ::testing::Test {
protected:
    AudioOutputManagerTest()
    {
        output.sourceEndEvent = &sourceEnd;
        output.doneEvent = &done;
        source.LinkToFollowing(&output);
        output.DeviceStarting(typeid(float), 48000.0, 480, 2, StereoInterleaved);
    }

    // Asks for frames device frames; the frames that came from the chain.
    int Play(int frames, std::vector<float>& out)
    {
        out.assign(static_cast<size_t>(frames) * 2, -9.0f);
        return output.WriteOutgoingData(reinterpret_cast<unsigned char*>(out.data()), nullptr, typeid(float),
                                        frames, 2, offset);
    }

    audiotest::PacketSource source{16, packetFrames * 2 * sizeof(float)};
    AudioOutputManager output{nullptr};
    Event sourceEnd{true};
    Event done{true};
    int offset = 0;
};

} // namespace

TEST_F(AudioOutputManagerTest, OnePacketServesSixDeviceBuffers)
{
    EXPECT_EQ(output.GetSpkrFixedBufferSize(), 480 * 2 * 4);
    ASSERT_TRUE(source.Push(std::vector<float>(packetFrames * 2, 0.25f)));
    std::vector<float> out;
    for (int call = 0; call < 6; ++call) {
        EXPECT_EQ(Play(480, out), 480) << call;
        EXPECT_EQ(out, std::vector<float>(960, 0.25f)) << call;
    }
    EXPECT_EQ(Play(480, out), 0);
    EXPECT_EQ(out, std::vector<float>(960, 0.0f));
}

TEST_F(AudioOutputManagerTest, AShortQueueGivesItsFramesThenSilenceAndEndsThePlayback)
{
    ASSERT_TRUE(source.Push(std::vector<float>(packetFrames * 2, 0.5f)));
    std::vector<float> out;
    EXPECT_EQ(Play(100, out), 100); // the oldest piece is now partly played
    EXPECT_EQ(Play(3000, out), static_cast<int>(packetFrames) - 100);
    EXPECT_EQ(out[2 * (packetFrames - 101)], 0.5f);
    EXPECT_EQ(out[2 * (packetFrames - 100)], 0.0f);
    EXPECT_EQ(out.back(), 0.0f);
    EXPECT_FALSE(EventSignalled(done)); // the source has not ended yet

    sourceEnd.Set();
    EXPECT_EQ(Play(480, out), 0);
    EXPECT_TRUE(EventSignalled(done));
}

// Silence served while the source goes on is an underrun, logged with its length once sound comes
// again; silence before the first sound (the chain starting) or after the source's end is none.
TEST_F(AudioOutputManagerTest, AnUnderrunIsLoggedWithItsLength)
{
    testsupport::TempFolder logs{"audio-underruns"};
    SetErrLogPath(FromStdUTF8(logs.Root()));
    output.deviceName = u"Zoë's Speakers";
    std::vector<float> out;
    EXPECT_EQ(Play(480, out), 0); // the chain starting
    ASSERT_TRUE(source.Push(std::vector<float>(packetFrames * 2, 0.5f)));
    EXPECT_EQ(Play(packetFrames, out), static_cast<int>(packetFrames));
    for (int call = 0; call < 4; ++call)
        EXPECT_EQ(Play(480, out), 0) << call; // 40 ms the chain had nothing
    EXPECT_EQ(output.LogUnderruns(false), 0u) << "a gap under way is told when it ends";
    ASSERT_TRUE(source.Push(std::vector<float>(packetFrames * 2, 0.5f)));
    EXPECT_EQ(Play(480, out), 480);
    EXPECT_EQ(output.LogUnderruns(false), 40u);
    sourceEnd.Set();
    EXPECT_EQ(Play(packetFrames, out), static_cast<int>(packetFrames) - 480);
    EXPECT_EQ(Play(480, out), 0);
    EXPECT_EQ(output.LogUnderruns(true), 0u);
    std::string logged;
    for (auto const& file : std::filesystem::directory_iterator(logs.Root()))
        logged += testsupport::ReadFile(file.path().string());
    EXPECT_NE(logged.find("The speakers Zoë's Speakers ran out of sound for 40 ms"), std::string::npos)
        << logged;
    SetErrLogPath(String());
}

TEST_F(AudioOutputManagerTest, VolumeScalesEverySampleOfThePacket)
{
    output.volume = 50;
    ASSERT_TRUE(source.Push(std::vector<float>(packetFrames * 2, 0.8f)));
    std::vector<float> out;
    EXPECT_EQ(Play(480, out), 480);
    EXPECT_EQ(out.front(), static_cast<float>(0.8f * 0.5));
    EXPECT_EQ(out.back(), static_cast<float>(0.8f * 0.5));
}

TEST_F(AudioOutputManagerTest, VolumeTruncatesShortSamplesTowardZero)
{
    audiotest::PacketSource shorts{16, packetFrames * 2 * sizeof(short)};
    AudioOutputManager quiet{nullptr};
    quiet.chainFormat = {StereoInterleaved, typeid(short), 48000.0, packetFrames, 2, 60.0};
    quiet.volume = 50;
    shorts.LinkToFollowing(&quiet);
    quiet.DeviceStarting(typeid(float), 48000.0, 480, 2, StereoInterleaved);
    ASSERT_TRUE(shorts.Push(std::vector<short>(packetFrames * 2, -3)));
    std::vector<float> out(960);
    int at = 0;
    EXPECT_EQ(quiet.WriteOutgoingData(reinterpret_cast<unsigned char*>(out.data()), nullptr, typeid(float),
                                      480, 2, at),
              480);
    EXPECT_EQ(out[0], -1.0f / 32768.0f);
}
