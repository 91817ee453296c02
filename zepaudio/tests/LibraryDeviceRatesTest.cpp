// The library's deck through duplex devices at every rate a device may take, mono and stereo, in
// 10 ms blocks: every take and every line comes out whole, and the device's thread, watched from
// the device for everything done in its calls, makes no heap call and takes no lock.
#include "support/AudioTestRig.h"

#include <testsupport/DeviceThreadWatch.h>
#include <testsupport/TempFolder.h>
#include <testsupport/ThreadDeleterEnvironment.h>
#include <testsupport/ToneFit.h>
#include <testsupport/WaitUntil.h>
#include <zepaudio/LibraryRecordingDeck.h>
#include <zepsndconv/WavFile.h>
#include <zeputil/ThreadPool.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace ZEP;
using namespace ZEP::zepaudio;
using namespace zepaudiotest;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRates[] = {8000, 11025, 22050, 44100, 48000, 96000};

// The microphone's file, played over and over: silence, a 1 kHz tone at half of full scale, and
// silence long enough that a take stopped after its first second never reaches the tone again.
constexpr double kLeadSeconds = 0.2, kToneSeconds = 0.6, kTailSeconds = 2.0;
constexpr double kToneHz = 1000.0, kToneLevel = 0.5;
// The line played: a steady level for this long, whole 60 ms packets of the chain.
constexpr double kLineSeconds = 0.48;

class PlainDeck : public RecordingDeck {
public:
    PlainDeck(AudioCaptureManager* capture, AudioOutputManager* output)
    {
        AddCaptureAndOutputManagers(capture, output);
    }
};

// Shows its converter, whose dropped packets a whole take has none of.
class RatesCapture : public TestCaptureManager {
public:
    using CaptureChainHead::converter;
    using TestCaptureManager::TestCaptureManager;
};

void WriteShorts(std::string const& path, unsigned rate, std::vector<double> const& values)
{
    WavFile wave(1, rate);
    std::vector<short> samples(values.size());
    for (size_t i = 0; i < values.size(); ++i)
        samples[i] = static_cast<short>(std::lround(values[i] * 32767));
    wave.AppendAudio(samples.data(), samples.size() * sizeof(short));
    ErrorInfo* error = wave.WriteOut(FromStdUTF8(path));
    ASSERT_EQ(error, nullptr) << ToStdUTF8(error->Text());
}

// The seconds of the first 1.4 s of the take in which the tone sounds: its 10 ms windows above
// half its level.
double ToneSeconds(std::vector<double> const& take, double rate)
{
    size_t const window = static_cast<size_t>(rate / 100);
    size_t const end = std::min(take.size(), static_cast<size_t>(1.4 * rate));
    double const halfRms = 0.5 * kToneLevel / std::sqrt(2.0);
    size_t loud = 0;
    for (size_t from = 0; from + window <= end; from += window) {
        double sum = 0;
        for (size_t i = from; i < from + window; ++i)
            sum += take[i] * take[i];
        loud += std::sqrt(sum / window) > halfRms;
    }
    return double(loud) * window / rate;
}

class LibraryDeviceRatesTest : public ::testing::Test {
protected:
    void SetUp() override { ChainLink::SetThreadPoolToUse(&pool); }
    void TearDown() override
    {
        SetPeriodProbe(nullptr);
        ChainLink::SetThreadPoolToUse(nullptr);
        pool.AppCanExit();
    }

    void RecordAndPlay(double rate, int channels)
    {
        std::string const what = std::to_string(rate) + " Hz, " + std::to_string(channels) + " channel(s)";
        SCOPED_TRACE(what);
        testsupport::TempFolder folder;
        std::string const tone = folder.Root() + "/tone.wav";
        std::string const take = folder.Root() + "/take.wav";
        std::string const line = folder.Root() + "/line.wav";
        std::string const played = folder.Root() + "/played.wav";
        std::vector<double> file(static_cast<size_t>((kLeadSeconds + kToneSeconds + kTailSeconds) * rate));
        for (size_t i = 0; i < static_cast<size_t>(kToneSeconds * rate); ++i)
            file[static_cast<size_t>(kLeadSeconds * rate) + i] =
                kToneLevel * std::sin(2 * kPi * kToneHz * i / rate);
        WriteShorts(tone, static_cast<unsigned>(rate), file);
        WriteShorts(line, 16000, std::vector<double>(static_cast<size_t>(kLineSeconds * 16000), 0.5));

        FileDeviceSettings mic = MakeDevice("Mic", channels, 0);
        FileDeviceSettings speakers = MakeDevice("Speakers", 0, channels);
        for (FileDeviceSettings* device : {&mic, &speakers}) {
            device->rates = {rate};
            device->bufferSizes = {static_cast<int>(rate / 100)};
        }
        mic.inputWav = tone;
        speakers.outputWav = played;
        SetFileDevices({mic, speakers});
        MessageThread thread;
        RatesCapture capture(&thread);
        TestOutputManager output(&thread);
        ASSERT_TRUE(PrepareBackEnd(thread, *capture.GetBackEnd()));
        {
            PlainDeck deck(&capture, &output);
            deck.SetRecordingFormat(typeid(short), 16000.0, 960, 1);
            deck.GetFileSink().fadeOutMs = 0;
            ASSERT_EQ(deck.InitInputDevice(u"Mic").GetItem(), nullptr);
            ASSERT_EQ(deck.InitOutputDevice(u"Speakers").GetItem(), nullptr);
            // Watched from here: the set-up ran the device for a moment with JUCE's device manager's
            // own callback, before the back end stopped it.
            SetPeriodProbe(&testsupport::WatchDeviceCall);

            // A take of the file's first 1.6 s, of which the resampler may still hold a burst.
            long const before = testsupport::deviceThreadCounts.calls.load();
            ASSERT_EQ(deck.StartRecording(FromStdUTF8(take)).GetItem(), nullptr);
            EXPECT_TRUE(
                testsupport::WaitUntil([&] { return testsupport::deviceThreadCounts.calls >= before + 160; },
                                       std::chrono::seconds(60)));
            ASSERT_EQ(deck.StopRunning(false).GetItem(), nullptr);
            EXPECT_EQ(capture.converter.DroppedPackets(), 0u);
            WavFile wave;
            ErrorInfo* error = wave.Read(FromStdUTF8(take));
            ASSERT_EQ(error, nullptr) << ToStdUTF8(error->Text());
            ASSERT_EQ(wave.sampleRate, 16000u);
            ASSERT_EQ(wave.channels, 1u);
            auto const* shorts = reinterpret_cast<short const*>(wave.data);
            std::vector<double> samples(wave.dataSize / 2);
            for (size_t i = 0; i < samples.size(); ++i)
                samples[i] = shorts[i] / 32767.0;
            ASSERT_GE(samples.size(), 16000u);
            EXPECT_NEAR(ToneSeconds(samples, 16000.0), kToneSeconds, 0.02);
            size_t start = 0;
            while (start < samples.size() && std::fabs(samples[start]) < 0.25 * kToneLevel)
                ++start;
            size_t const from = start + 800, to = start + static_cast<size_t>((kToneSeconds - 0.05) * 16000);
            ASSERT_LT(to, samples.size());
            testsupport::ToneFit const fit = testsupport::FitTone(samples, kToneHz, 16000.0, from, to);
            EXPECT_NEAR(20 * std::log10(fit.amplitude / kToneLevel), 0.0, 0.2);
            EXPECT_GT(fit.snrDb, 40.0);

            // The line, heard whole at the speakers.
            Event done(true);
            ASSERT_EQ(deck.StartPlayback(FromStdUTF8(line), &done).GetItem(), nullptr);
            EXPECT_TRUE(
                testsupport::WaitUntil([&] { return EventSignalled(done); }, std::chrono::seconds(60)));
            ASSERT_EQ(deck.StopRunning(false).GetItem(), nullptr);
            WavFile heard;
            ASSERT_EQ(heard.Read(FromStdUTF8(played)), nullptr);
            ASSERT_EQ(heard.channels, channels);
            ASSERT_EQ(heard.sampleRate, static_cast<unsigned>(rate));
            auto const* out = reinterpret_cast<short const*>(heard.data);
            size_t loud = 0;
            for (size_t i = 0; i + channels <= heard.dataSize / 2; i += channels) {
                bool all = true;
                for (int c = 0; c < channels; ++c)
                    all = all && out[i + c] > 8192;
                loud += all;
            }
            EXPECT_NEAR(double(loud) / rate, kLineSeconds, 0.02);
            SetPeriodProbe(nullptr);
            capture.ExitAudioInputDevice();
            output.ExitAudioOutputDevice();
        }
        capture.ReleaseWaits();
        output.ReleaseWaits();
        thread.Call([] {});
    }

    ThreadPool pool{"device rates test", 4};
};

} // namespace

TEST_F(LibraryDeviceRatesTest, TakesAndLinesAreWholeAndTheDeviceThreadMakesNoHeapCallAndTakesNoLock)
{
    for (int channels : {1, 2})
        for (double rate : kRates)
            RecordAndPlay(rate, channels);
    testsupport::DeviceThreadCounts const& counts = testsupport::deviceThreadCounts;
    EXPECT_GT(counts.calls.load(), 0);
    EXPECT_EQ(counts.allocations.load(), 0);
    EXPECT_EQ(counts.frees.load(), 0);
    if (testsupport::kLocksCounted) {
        EXPECT_EQ(counts.locks.taken.load(), 0);
        EXPECT_EQ(counts.locks.waited.load(), 0);
    }
}
