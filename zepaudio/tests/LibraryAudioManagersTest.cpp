#include "support/AudioTestRig.h"

#include <testsupport/WaitUntil.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace ZEP;
using namespace zepaudiotest;

namespace {

class LibraryAudioManagersTest : public AudioRigTest {};

} // namespace

struct FormatCase {
    AudioBuffersFormat format;
    double rate;
    double packetMs;
    int channels;
    unsigned frames;
};

TEST_F(LibraryAudioManagersTest, EnforcedParametersGiveTheChainFormat)
{
    FormatCase const cases[] = {
        {StereoInterleaved, 48000.0, 60.0, 2, 2880},
        {Mono, 16000.0, 60.0, 1, 960},
        {StereoBlocks, 44100.0, 20.0, 2, 882},
    };
    for (FormatCase const& c : cases) {
        EXPECT_EQ(capture.SetEnforcedCaptureParameters(c.format, typeid(float), c.rate, c.packetMs).GetItem(),
                  nullptr);
        EXPECT_EQ(capture.EnforcedChannelCount(), c.channels);
        EXPECT_EQ(capture.EnforcedSampleCount(), c.frames);
        EXPECT_EQ(capture.EnforcedInputFormat(), c.format);
        EXPECT_EQ(output.SetEnforcedOutputParameters(c.format, typeid(short), c.rate, c.packetMs).GetItem(),
                  nullptr);
        EXPECT_EQ(output.EnforcedChannelCount(), c.channels);
        EXPECT_EQ(output.EnforcedSampleCount(), c.frames);
        EXPECT_EQ(output.EnforcedOutputType(), std::type_index(typeid(short)));
    }
}

TEST_F(LibraryAudioManagersTest, BothManagersShareOneBackEnd)
{
    EXPECT_EQ(capture.GetBackEnd(), output.GetBackEnd());
    EXPECT_EQ(capture.GetBackEnd()->captureManager, &capture);
    EXPECT_EQ(capture.GetBackEnd()->outputManager, &output);
}

TEST_F(LibraryAudioManagersTest, AnOperationWaitsUntilTheMessageThreadHasCarriedItOut)
{
    thread.Hold(true);
    std::atomic<bool> returned{false};
    std::thread caller([&] {
        capture.InitAudioInputDevice(u"Mic");
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(returned.load());
    thread.Hold(false);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return returned.load(); }, std::chrono::seconds(20)));
    caller.join();
}

TEST_F(LibraryAudioManagersTest, OnTheMessageThreadAnOperationRunsDirectly)
{
    TestCaptureManager silent(nullptr);
    SafeItem<ErrorInfo> result(MakeError(u"not run"));
    ASSERT_TRUE(thread.Call([&] { result = silent.InitAudioInputDevice(u"Mic"); }));
    EXPECT_EQ(result.GetItem(), nullptr);
}

TEST_F(LibraryAudioManagersTest, ReleasingTheWaitsEndsAnOperationThatNobodyCarriesOut)
{
    TestOutputManager silent(nullptr);
    std::atomic<bool> returned{false};
    SafeItem<ErrorInfo> result;
    std::thread caller([&] {
        result = silent.StartAudioOutputHardware();
        returned = true;
    });
    silent.ReleaseWaits();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return returned.load(); }, std::chrono::seconds(20)));
    caller.join();
    ASSERT_NE(result.GetItem(), nullptr);
    // Released once, every later operation returns at once.
    EXPECT_NE(silent.StopAudioOutputHardware().GetItem(), nullptr);
}

TEST_F(LibraryAudioManagersTest, CaptureAndPlaybackRunThroughTheDevice)
{
    ASSERT_EQ(capture.SetEnforcedCaptureParameters(Mono, typeid(float), 48000.0, 20.0).GetItem(), nullptr);
    ASSERT_EQ(output.SetEnforcedOutputParameters(StereoInterleaved, typeid(float), 48000.0, 20.0).GetItem(),
              nullptr);
    output.SetOutputVolume(100);
    PacketSource source;
    source.Fill(8, output.EnforcedSampleCount() * 2 * sizeof(float), 0.25f);
    output.LinkToPreceeding(&source);
    EXPECT_EQ(capture.InitAudioInputDevice(u"Mic").GetItem(), nullptr);
    EXPECT_EQ(output.InitAudioOutputDevice(u"Speakers").GetItem(), nullptr);
    AudioBundle bundle;
    bundle.AddCaptureIface(&capture);
    bundle.AddOutputIface(&output);
    ASSERT_EQ(bundle.StartAudio().GetItem(), nullptr);
    auto* device =
        dynamic_cast<FileAudioDevice*>(capture.GetBackEnd()->GetDeviceManager().getCurrentAudioDevice());
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(
        testsupport::WaitUntil([&] { return capture.GetBuffers().TestRead(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return device->LastOutputSample() == 0.25f; },
                                       std::chrono::seconds(20)));
    EXPECT_EQ(bundle.StopAudio().GetItem(), nullptr);
    EXPECT_FALSE(capture.GetBackEnd()->IsRunning());
    capture.ExitAudioInputDevice();
    output.ExitAudioOutputDevice();
    output.LinkToPreceeding(nullptr);
}
