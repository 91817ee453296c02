/*
 * Exercises the capture and output managers on the rig's AudioRigTest fixture. Its two managers
 * share one JUCEAudioManagerImp, and its message thread carries out their operations. An operation
 * made elsewhere waits until that thread has run it, runs at once when made on that thread, and
 * ends with an error once the waits are released. With file-backed devices, the tests check the
 * chain formats, run a capture and a playback through wave files in an AudioBundle, mute the
 * microphone, track the volume, and check that a manager destroyed while its device runs stops it
 * and leaves its slot empty.
 */
#include "support/AudioTestRig.h"

#include <testsupport/TempFolder.h>
#include <testsupport/WaitUntil.h>
#include <zepsndconv/WavFile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

using namespace ZEP;
using namespace ZEP::zepaudio;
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

// Frames per packet are rate × packet length: 48000 × 60 ms = 2880, 16000 × 60 ms = 960 and 44100
// × 20 ms = 882. Both stereo layouts give two channels.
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
    // The back end holds a pointer back to each manager.
    EXPECT_EQ(capture.GetBackEnd()->captureManager, &capture);
    EXPECT_EQ(capture.GetBackEnd()->outputManager, &output);
}

TEST_F(LibraryAudioManagersTest, AnOperationWaitsUntilTheMessageThreadHasCarriedItOut)
{
    // While held, the message thread carries out nothing, so the caller is still blocked after 100
    // ms.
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
    // A manager given no message thread; called from inside thread.Call, its operation runs there
    // and succeeds.
    TestCaptureManager silent(nullptr);
    SafeItem<ErrorInfo> result(MakeError(u"not run"));
    ASSERT_TRUE(thread.Call([&] { result = silent.InitAudioInputDevice(u"Mic"); }));
    EXPECT_EQ(result.GetItem(), nullptr);
}

TEST_F(LibraryAudioManagersTest, ReleasingTheWaitsEndsAnOperationThatNobodyCarriesOut)
{
    // With no thread to carry out its operations, the start can only end through ReleaseWaits.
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
    // An operation ended by the release reports an error.
    ASSERT_NE(result.GetItem(), nullptr);
    // Released once, every later operation returns at once.
    EXPECT_NE(silent.StopAudioOutputHardware().GetItem(), nullptr);
}

TEST_F(LibraryAudioManagersTest, CaptureAndPlaybackRunFromAndToWaveFiles)
{
    testsupport::TempFolder folder;
    std::string const inputWav = folder.Root() + "/in.wav";
    std::string const outputWav = folder.Root() + "/out.wav";
    {
        // Left 0.5, right -0.25.
        WavFile wave(2, 48000);
        // 4800 stereo frames is 100 ms at 48 kHz, and 16384 and -8192 are 0.5 and -0.25 of 16-bit
        // full scale.
        std::vector<short> samples;
        for (int i = 0; i < 4800; ++i) {
            samples.push_back(16384);
            samples.push_back(-8192);
        }
        wave.AppendAudio(samples.data(), samples.size() * sizeof(short));
        ASSERT_EQ(wave.WriteOut(FromStdUTF8(inputWav)), nullptr);
    }
    FileDeviceSettings mic = MakeDevice("Mic", 2, 0);
    mic.inputWav = inputWav;
    FileDeviceSettings speakers = MakeDevice("Speakers", 0, 2);
    speakers.outputWav = outputWav;
    SetFileDevices({mic, speakers});

    ASSERT_EQ(capture.SetEnforcedCaptureParameters(StereoInterleaved, typeid(float), 48000.0, 20.0).GetItem(),
              nullptr);
    ASSERT_EQ(output.SetEnforcedOutputParameters(StereoInterleaved, typeid(float), 48000.0, 20.0).GetItem(),
              nullptr);
    // At volume 100 the source's 0.25 reaches the output file as 0.25 × 32767, truncated to 8191.
    output.SetOutputVolume(100);
    PacketSource source;
    // Eight packets, each sized for 960 stereo float frames, with every sample 0.25.
    source.Fill(8, output.EnforcedSampleCount() * 2 * sizeof(float), 0.25f);
    output.LinkToPreceeding(&source);
    Event sourceEnd(true);
    Event done(true);
    // The source's end event is set before the start.
    sourceEnd.Set();
    output.SetFileSourceEvents(&sourceEnd, &done);
    EXPECT_EQ(capture.InitAudioInputDevice(u"Mic").GetItem(), nullptr);
    EXPECT_EQ(output.InitAudioOutputDevice(u"Speakers").GetItem(), nullptr);
    AudioBundle bundle;
    bundle.AddCaptureIface(&capture);
    bundle.AddOutputIface(&output);
    done.Set();
    ASSERT_EQ(bundle.StartAudio().GetItem(), nullptr);
    // Waits until at least one captured packet is ready to read.
    EXPECT_TRUE(
        testsupport::WaitUntil([&] { return capture.GetBuffers().TestRead(); }, std::chrono::seconds(20)));
    // The output manager sets the done event, which its start cleared, once the ended source has run dry.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return EventSignalled(done); }, std::chrono::seconds(20)));
    EXPECT_EQ(bundle.StopAudio().GetItem(), nullptr);
    // StopAudio leaves the back end stopped.
    EXPECT_FALSE(capture.GetBackEnd()->IsRunning());

    // The microphone's two channels reach the chain interleaved.
    unsigned char** packet = capture.GetBuffers().BeginRead();
    ASSERT_NE(packet, nullptr);
    auto const* captured = reinterpret_cast<float const*>(*packet);
    EXPECT_NEAR(captured[0], 0.5f, 1e-3);
    EXPECT_NEAR(captured[1], -0.25f, 1e-3);
    // Frame 959 is the last frame of a 960-frame packet.
    EXPECT_NEAR(captured[2 * 959], 0.5f, 1e-3);
    EXPECT_NEAR(captured[2 * 959 + 1], -0.25f, 1e-3);
    capture.GetBuffers().EndRead();

    // Both speaker channels played the chain's packets.
    WavFile played;
    ASSERT_EQ(played.Read(FromStdUTF8(outputWav)), nullptr);
    ASSERT_EQ(played.channels, 2);
    auto const* frames = reinterpret_cast<short const*>(played.data);
    // Two channels of 2 bytes make 4 bytes per frame.
    size_t const count = played.dataSize / 4;
    size_t loud = 0;
    for (size_t i = 0; i < count; ++i)
        if (frames[2 * i] == 8191 && frames[2 * i + 1] == 8191)
            ++loud;
    // Seven 960-frame packets fill six whole 1024-frame device buffers.
    EXPECT_GE(loud, 6u * 1024u);

    // The devices, events and source are detached before the locals go away.
    capture.ExitAudioInputDevice();
    output.ExitAudioOutputDevice();
    output.SetFileSourceEvents(nullptr, nullptr);
    output.LinkToPreceeding(nullptr);
}

TEST_F(LibraryAudioManagersTest, AMutedMicrophoneGivesSilentPacketsAndAResumeUnmutes)
{
    ASSERT_EQ(capture.SetEnforcedCaptureParameters(Mono, typeid(float), 48000.0, 20.0).GetItem(), nullptr);
    capture.MuteMic(true);
    EXPECT_TRUE(capture.MicMuted());
    ASSERT_EQ(capture.InitAudioInputDevice(u"Mic").GetItem(), nullptr);
    ASSERT_EQ(output.InitAudioOutputDevice(u"Speakers").GetItem(), nullptr);
    ASSERT_EQ(capture.StartAudioInputHardware().GetItem(), nullptr);
    EXPECT_TRUE(
        testsupport::WaitUntil([&] { return capture.GetBuffers().TestRead(); }, std::chrono::seconds(20)));
    EXPECT_EQ(capture.StopAudioInputHardware().GetItem(), nullptr);
    unsigned char** packet = capture.GetBuffers().BeginRead();
    ASSERT_NE(packet, nullptr);
    auto const* samples = reinterpret_cast<float const*>(*packet);
    // A muted packet is all zeros: 960 samples for 20 ms of mono at 48 kHz.
    EXPECT_EQ(std::count(samples, samples + capture.EnforcedSampleCount(), 0.0f),
              static_cast<long>(capture.EnforcedSampleCount()));
    capture.GetBuffers().EndRead();

    JUCEAudioManagerImp* backEnd = capture.GetBackEnd();
    // A resume clears the mute and keeps the same back end, with capture still registered.
    capture.ReinstateOnResume();
    EXPECT_FALSE(capture.MicMuted());
    EXPECT_EQ(capture.GetBackEnd(), backEnd);
    EXPECT_EQ(backEnd->captureManager, &capture);
}

TEST_F(LibraryAudioManagersTest, TheVolumeStartsAtZeroAndAResumeSetsItTo100)
{
    // SetOutputVolume returns the previous volume, which starts at 0.
    EXPECT_EQ(output.SetOutputVolume(40), 0);
    EXPECT_EQ(output.SetOutputVolume(60), 40);
    JUCEAudioManagerImp* backEnd = output.GetBackEnd();
    output.ReinstateOnResume();
    // After the resume, the previous volume is 100.
    EXPECT_EQ(output.SetOutputVolume(0), 100);
    EXPECT_EQ(output.GetBackEnd(), backEnd);
}

// A volume past the range would scale samples beyond what they hold: the program stops.
TEST_F(LibraryAudioManagersTest, AVolumeOutsideZeroTo100Stops)
{
    // The threadsafe style runs each death test in a freshly started process, since the fixture
    // has threads running. The expected messages are the text of the failed conditions.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(output.SetOutputVolume(101), "newVolume <= 100");
    EXPECT_DEATH(output.SetOutputVolume(-1), "newVolume >= 0");
}

TEST_F(LibraryAudioManagersTest, AManagerThatGoesWhileTheDeviceRunsStopsItFirst)
{
    JUCEAudioManagerImp* backEnd = output.GetBackEnd();
    ASSERT_EQ(capture.InitAudioInputDevice(u"Mic").GetItem(), nullptr);
    ASSERT_EQ(output.InitAudioOutputDevice(u"Speakers").GetItem(), nullptr);
    // The manager takes its side's place, runs both devices and goes while they run.
    auto runThenGo = [&](auto going) {
        // Starts both sides through the new manager and waits for device blocks, so the manager
        // goes while callbacks run.
        ASSERT_EQ(going->StartAudioInputAndOutputHardware().GetItem(), nullptr);
        auto* device = dynamic_cast<FileAudioDevice*>(backEnd->GetDeviceManager().getCurrentAudioDevice());
        ASSERT_NE(device, nullptr);
        ASSERT_TRUE(testsupport::WaitUntil([&] { return device->Blocks() > 2; }, std::chrono::seconds(20)));
        // Destroying the manager stops the back end.
        going.reset();
        EXPECT_FALSE(backEnd->IsRunning());
    };
    runThenGo(std::make_unique<TestCaptureManager>(&thread));
    // The capture slot is left empty while output keeps its own.
    EXPECT_EQ(backEnd->captureManager, nullptr);
    EXPECT_EQ(backEnd->outputManager, &output);

    // Puts capture back in its slot before the output side is tried the same way.
    capture.ReinstateOnResume();
    runThenGo(std::make_unique<TestOutputManager>(&thread));
    EXPECT_EQ(backEnd->outputManager, nullptr);
    EXPECT_EQ(backEnd->captureManager, &capture);
}
