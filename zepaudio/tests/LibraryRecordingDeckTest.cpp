// The library's recording deck end to end over the "File" device type: a test signal recorded
// into a take, the back end taken down and brought back, the take played to the speakers.
#include "support/AudioTestRig.h"

#include <testsupport/TempFolder.h>
#include <testsupport/ThreadDeleterEnvironment.h>
#include <testsupport/ToneFit.h>
#include <testsupport/WaitUntil.h>
#include <zepaudio/AudioTestManager.h>
#include <zepaudio/LibraryRecordingDeck.h>
#include <zepgen/Thread.h>
#include <zepsndconv/WavFile.h>
#include <zeputil/ThreadPool.h>

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

using namespace ZEP;
using namespace ZEP::zepaudio;
using namespace zepaudiotest;

namespace {

// Counts the tones the signal has begun.
class CountingSignal : public AudioPushTestManager {
public:
    // Counted each time the signal moves to a new tone. It is atomic because the test thread polls
    // it in WaitUntil.
    void TestFrequencyChanged(double) override { ++changes; }
    std::atomic<int> changes{0};
};

// The counting signal is set up and given to testManager before the managers are added. The deck
// records from it rather than from the microphone.
class SignalDeck : public RecordingDeck {
public:
    SignalDeck(AudioCaptureManager* capture, AudioOutputManager* output)
    {
        signal = new CountingSignal;
        SVArray<double, double> tones;
        tones.Add(440.0);
        tones.Add(880.0);
        EXPECT_EQ(signal->SetTestDistinctTones(tones, 500, 250).GetItem(), nullptr);
        testManager = signal;
        AddCaptureAndOutputManagers(capture, output);
    }
    // Keeps every path reported as written, so a test can check that exactly one take was written.
    void RecordingFileWritten(String path) override { written.push_back(ToStdUTF8(path)); }

    // Kept only to read the change count.
    CountingSignal* signal; // owned by the deck
    std::vector<std::string> written;
};

class LibraryRecordingDeckTest : public ::testing::Test {
protected:
    // The speakers write what they play to played, which the tests read back.
    void SetUp() override
    {
        ChainLink::SetThreadPoolToUse(&pool);
        FileDeviceSettings speakers = MakeDevice("Speakers", 0, 2);
        speakers.outputWav = played;
        SetFileDevices({MakeDevice("Mic", 2, 0), speakers});
        ASSERT_TRUE(PrepareBackEnd(thread, *capture.GetBackEnd()));
    }
    // The waits are released before an empty call goes through the message thread.
    void TearDown() override
    {
        capture.ReleaseWaits();
        output.ReleaseWaits();
        thread.Call([] {});
    }
    // Runs before the members are destroyed, so the pool is unset while the managers still exist.
    ~LibraryRecordingDeckTest() override
    {
        ChainLink::SetThreadPoolToUse(nullptr);
        pool.AppCanExit();
    }

    // The tone's amplitude over [fromMs, toMs) of channel c of a wave file of shorts.
    static double Level(WavFile const& wave, double hz, double fromMs, double toMs, size_t c)
    {
        auto const* samples = reinterpret_cast<short const*>(wave.data);
        std::vector<double> values(samples, samples + wave.dataSize / 2);
        // Milliseconds are turned into sample positions: for example, 50 ms at 16000 Hz is
        // position 800 and 450 ms is 7200.
        size_t const from = size_t(fromMs * wave.sampleRate / 1000.0);
        size_t const to = size_t(toMs * wave.sampleRate / 1000.0);
        return testsupport::FitTone(values, hz, wave.sampleRate, from, to, wave.channels, c).amplitude;
    }

    // Declaration order matters: take and played are built from folder.Root(), so folder must come
    // first.
    testsupport::TempFolder folder;
    std::string const take = folder.Root() + "/take.wav";
    std::string const played = folder.Root() + "/played.wav";
    ThreadPool pool{"deck test pool", 10};
    MessageThread thread;
    TestCaptureManager capture{&thread};
    TestOutputManager output{&thread};
};

} // namespace

TEST_F(LibraryRecordingDeckTest, ATestSignalIsRecordedAndPlayedBackAcrossAPauseAndResume)
{
    SignalDeck deck(&capture, &output);
    deck.SetRecordingFormat(typeid(short), 16000.0, 960, 1);
    ASSERT_EQ(deck.InitInputDevice(u"Mic").GetItem(), nullptr);
    ASSERT_EQ(deck.InitOutputDevice(u"Speakers").GetItem(), nullptr);
    // The deck asked for one channel, so the capture manager enforces mono even though the mic has
    // two.
    EXPECT_EQ(capture.EnforcedInputFormat(), Mono);

    ASSERT_EQ(deck.StartRecording(FromStdUTF8(take)).GetItem(), nullptr);
    // The second tone has begun and the first has come round again: 1.5 s of signal.
    EXPECT_TRUE(
        testsupport::WaitUntil([&] { return deck.signal->changes.load() >= 2; }, std::chrono::seconds(60)));
    ASSERT_EQ(deck.StopRunning(false).GetItem(), nullptr);
    ASSERT_EQ(deck.written, std::vector<std::string>{take});

    WavFile recorded;
    ASSERT_EQ(recorded.Read(FromStdUTF8(take)), nullptr);
    EXPECT_EQ(recorded.channels, 1);
    EXPECT_EQ(recorded.sampleRate, 16000u);
    ASSERT_GE(recorded.dataSize, 16000u * 2u);
    // Amplitudes are in short units, where 30000 is close to full scale. 440 Hz must fill the
    // first tone's window, 880 Hz the second's, and 440 Hz must be nearly absent from the second.
    EXPECT_GT(Level(recorded, 440.0, 50.0, 450.0, 0), 30000.0);
    EXPECT_GT(Level(recorded, 880.0, 800.0, 1200.0, 0), 30000.0);
    EXPECT_LT(Level(recorded, 440.0, 800.0, 1200.0, 0), 1000.0);

    // With both back ends gone, opening a device and starting a playback must both fail, and
    // nothing plays.
    deck.TakedownAudioOnPause();
    EXPECT_EQ(capture.GetBackEnd(), nullptr);
    EXPECT_EQ(output.GetBackEnd(), nullptr);
    EXPECT_NE(deck.InitInputDevice(u"Mic").GetItem(), nullptr);
    Event done(true);
    EXPECT_NE(deck.StartPlayback(FromStdUTF8(take), &done).GetItem(), nullptr);
    EXPECT_FALSE(deck.Playing());

    // Resuming gives both managers one shared back end that points back at each of them. It must
    // be prepared again and the devices reopened.
    deck.ReinstateAudioOnResume();
    ASSERT_NE(capture.GetBackEnd(), nullptr);
    EXPECT_EQ(capture.GetBackEnd(), output.GetBackEnd());
    EXPECT_EQ(capture.GetBackEnd()->captureManager, &capture);
    EXPECT_EQ(output.GetBackEnd()->outputManager, &output);
    ASSERT_TRUE(PrepareBackEnd(thread, *capture.GetBackEnd()));
    ASSERT_EQ(deck.InitInputDevice(u"Mic").GetItem(), nullptr);
    ASSERT_EQ(deck.InitOutputDevice(u"Speakers").GetItem(), nullptr);

    ASSERT_EQ(deck.StartPlayback(FromStdUTF8(take), &done).GetItem(), nullptr);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return EventSignalled(done); }, std::chrono::seconds(60)));
    ASSERT_EQ(deck.StopRunning(false).GetItem(), nullptr);
    WavFile speakers;
    ASSERT_EQ(speakers.Read(FromStdUTF8(played)), nullptr);
    ASSERT_EQ(speakers.channels, 2);
    // At least one second of audio: sampleRate frames × 2 channels × 2 bytes.
    ASSERT_GE(speakers.dataSize, size_t(speakers.sampleRate) * 4u);
    // The take starts at the first device buffer; look for its first tone in both channels.
    double best[2] = {0.0, 0.0};
    // A 300 ms window slides in 50 ms steps from 0 to 650 ms, 14 positions. The best fit per
    // channel finds the first tone wherever the take began.
    for (double at = 0.0; at + 300.0 < 1000.0; at += 50.0)
        for (size_t c = 0; c < 2; ++c)
            best[c] = std::max(best[c], Level(speakers, 440.0, at, at + 300.0, c));
    EXPECT_GT(best[0], 25000.0);
    EXPECT_GT(best[1], 25000.0);

    capture.ExitAudioInputDevice();
    output.ExitAudioOutputDevice();
}

namespace {

// Looks for a device type named "File" among those the back end's device manager offers.
bool HasFileType(JUCEAudioManagerImp& backEnd)
{
    for (juce::AudioIODeviceType* type : backEnd.GetDeviceManager().getAvailableDeviceTypes())
        if (type->getTypeName() == "File")
            return true;
    return false;
}

} // namespace

TEST_F(LibraryRecordingDeckTest, APauseDuringATakeStopsTheDeviceAndLeavesNoBackEndBehind)
{
    {
        SignalDeck deck(&capture, &output);
        deck.SetRecordingFormat(typeid(short), 16000.0, 960, 1);
        ASSERT_EQ(deck.InitInputDevice(u"Mic").GetItem(), nullptr);
        ASSERT_EQ(deck.InitOutputDevice(u"Speakers").GetItem(), nullptr);
        ASSERT_EQ(deck.StartRecording(FromStdUTF8(take)).GetItem(), nullptr);
        JUCEAudioManagerImp* backEnd = capture.GetBackEnd();
        auto* device = dynamic_cast<FileAudioDevice*>(backEnd->GetDeviceManager().getCurrentAudioDevice());
        ASSERT_NE(device, nullptr);
        // Waits until the file device has run more than two blocks, so the pause falls during a
        // running take.
        ASSERT_TRUE(testsupport::WaitUntil([&] { return device->Blocks() > 2; }, std::chrono::seconds(30)));

        deck.TakedownAudioOnPause();
        EXPECT_EQ(capture.GetBackEnd(), nullptr);
        EXPECT_EQ(output.GetBackEnd(), nullptr);
        deck.ReinstateAudioOnResume();
        // The one taken down went with its device and its "File" type; this one is new.
        ASSERT_NE(capture.GetBackEnd(), nullptr);
        // The new back end neither offers the "File" type nor runs.
        EXPECT_FALSE(HasFileType(*capture.GetBackEnd()));
        EXPECT_FALSE(capture.GetBackEnd()->IsRunning());
        // The take ends without a device and is still written.
        EXPECT_EQ(deck.StopRunning(false).GetItem(), nullptr);
        EXPECT_EQ(deck.written, std::vector<std::string>{take});
    }
    // A resume with the back end still held keeps it, with no reference left over.
    ASSERT_TRUE(PrepareBackEnd(thread, *capture.GetBackEnd()));
    {
        // A second manager on the same thread gets the same back end, so three references are held
        // across the resume below.
        TestCaptureManager other(&thread);
        EXPECT_EQ(other.GetBackEnd(), capture.GetBackEnd());
        other.ReinstateOnResume();
        capture.ReinstateOnResume();
        output.ReinstateOnResume();
        EXPECT_TRUE(HasFileType(*capture.GetBackEnd()));
        other.ReleaseWaits();
    }
    // With both references detached, the next resume builds a fresh back end.
    capture.DetachBackEnd();
    output.DetachBackEnd();
    capture.ReinstateOnResume();
    output.ReinstateOnResume();
    EXPECT_FALSE(HasFileType(*capture.GetBackEnd())) << "the last reference let the old back end go";
}

namespace {

class PlainDeck : public RecordingDeck {
public:
    PlainDeck(AudioCaptureManager* capture, AudioOutputManager* output)
    {
        AddCaptureAndOutputManagers(capture, output);
    }
};

// Speakers at 44.1 kHz under 48 kHz chains: the output side resamples too.
class LineLengthTest : public LibraryRecordingDeckTest {
protected:
    // Replaces the base SetUp rather than calling it, so the pool and back end are set up here,
    // with both devices at 44.1 kHz.
    void SetUp() override
    {
        ChainLink::SetThreadPoolToUse(&pool);
        FileDeviceSettings speakers = MakeDevice("Speakers", 0, 2);
        speakers.outputWav = played;
        speakers.rates = {44100.0};
        FileDeviceSettings mic = MakeDevice("Mic", 2, 0);
        mic.rates = speakers.rates;
        SetFileDevices({mic, speakers});
        ASSERT_TRUE(PrepareBackEnd(thread, *capture.GetBackEnd()));
    }
};

} // namespace

TEST_F(LineLengthTest, EveryLineIsHeardWholeAtEveryRateMonoOrStereo)
{
    PlainDeck deck(&capture, &output);
    ASSERT_EQ(deck.InitInputDevice(u"Mic").GetItem(), nullptr);
    ASSERT_EQ(deck.InitOutputDevice(u"Speakers").GetItem(), nullptr);
    testsupport::TempFolder lines;
    for (unsigned channels : {1u, 2u})
        for (unsigned rate : {16000u, 22050u, 44100u, 48000u})
            for (double seconds : {0.25, 3.0}) {
                std::string const line = std::to_string(rate) + " Hz, " + std::to_string(channels) +
                    " channel(s), " + std::to_string(seconds) + " s";
                // A steady level: the frames heard are those above half of it, wherever they fall.
                size_t const frames = static_cast<size_t>(seconds * rate);
                WavFile wave(static_cast<uint16_t>(channels), rate);
                // 16384 is half of full scale. The count below takes frames above 8192, half of
                // that level.
                std::vector<short> const level(frames * channels, 16384);
                wave.AppendAudio(level.data(), level.size() * sizeof(short));
                // The file name holds only the rate, so the same file is written anew for each
                // channel count and length before it is played.
                String const path = FromStdUTF8(lines.Root() + "/line " + std::to_string(rate) + ".wav");
                ASSERT_EQ(wave.WriteOut(path), nullptr) << line;
                Event done(true);
                SafeItem<ErrorInfo> const started = deck.StartPlayback(path, &done);
                ASSERT_EQ(started.GetItem(), nullptr) << line << ": " << ToStdUTF8(started.GetItem()->Text());
                EXPECT_TRUE(
                    testsupport::WaitUntil([&] { return EventSignalled(done); }, std::chrono::seconds(60)))
                    << line;
                ASSERT_EQ(deck.StopRunning(false).GetItem(), nullptr) << line;
                WavFile speakers;
                ASSERT_EQ(speakers.Read(FromStdUTF8(played)), nullptr) << line;
                ASSERT_EQ(speakers.channels, 2);
                ASSERT_EQ(speakers.sampleRate, 44100u);
                auto const* samples = reinterpret_cast<short const*>(speakers.data);
                size_t loud = 0;
                // A frame is counted when both speaker channels exceed 8192. Dividing by 44100
                // gives the seconds heard, which must be within 60 ms of the line's length.
                for (size_t i = 0; i + 1 < speakers.dataSize / 2; i += 2)
                    loud += samples[i] > 8192 && samples[i + 1] > 8192;
                EXPECT_NEAR(double(loud) / speakers.sampleRate, seconds, 0.06) << line;
            }
    capture.ExitAudioInputDevice();
    output.ExitAudioOutputDevice();
}
