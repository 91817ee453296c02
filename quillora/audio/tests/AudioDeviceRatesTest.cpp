// Recordings and rehearsals through microphones and speakers at every rate a device may take,
// mono and stereo, the two sides at different rates, under the program's chain formats: every
// take and every line comes out whole, and the devices' threads, watched from the simulated
// devices for everything the program does in their calls, make no heap call and take no lock.
#include "audio/AudioCaptureManager.h"
#include "audio/AudioManagerImp.h"
#include "audio/AudioOutputManager.h"
#include "audio/RecordingDeck.h"

#include "support/AudioTestDevices.h"
#include "support/TestDeviceManager.h"

#include <platform/audio/FileDeviceConfig.h>
#include <testsupport/DeviceThreadWatch.h>
#include <testsupport/TempFolder.h>
#include <testsupport/ThreadDeleterEnvironment.h>
#include <testsupport/ToneFit.h>
#include <testsupport/WaitUntil.h>
#include <zepgen/Files.h>
#include <zepsndconv/WavFile.h>
#include <zeputil/ErrorLog.h>
#include <zeputil/ThreadPool.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace ZEP;

namespace {

constexpr double kPi = 3.14159265358979323846;

std::string Text(SafeItem<ErrorInfo> const& error)
{
    return error.GetItem() ? ToStdUTF8(error.GetItem()->Text()) : std::string();
}

// Counts the packets the microphone puts into the chain.
class CountingCapture : public AudioCaptureManager {
public:
    using AudioCaptureManager::AudioCaptureManager;
    void EndWrite() override
    {
        ++packets;
        AudioCaptureManager::EndWrite();
    }
    std::atomic<unsigned> packets{0};
};

struct Side {
    unsigned rate;
    unsigned channels;
};

constexpr unsigned kRates[] = {8000, 11025, 22050, 44100, 48000, 96000};

// The microphone's file: silence, a 1 kHz tone at half of full scale, silence.
constexpr double kLeadSeconds = 0.2, kToneSeconds = 0.6, kTailSeconds = 0.4;
constexpr double kToneHz = 1000.0, kToneLevel = 0.5;
// The line played: a steady level for this long, whole 60 ms packets of the chain.
constexpr double kLineSeconds = 0.48;

std::vector<float> MicrophoneFile(unsigned rate)
{
    size_t const lead = static_cast<size_t>(kLeadSeconds * rate);
    size_t const tone = static_cast<size_t>(kToneSeconds * rate);
    std::vector<float> samples(lead + tone + static_cast<size_t>(kTailSeconds * rate), 0.0f);
    for (size_t i = 0; i < tone; ++i)
        samples[lead + i] = static_cast<float>(kToneLevel * std::sin(2 * kPi * kToneHz * i / rate));
    return samples;
}

// The seconds of the take in which the tone sounds: its 10 ms windows above half its level.
double ToneSeconds(std::vector<double> const& take, double rate)
{
    size_t const window = static_cast<size_t>(rate / 100);
    double const halfRms = 0.5 * kToneLevel / std::sqrt(2.0);
    size_t loud = 0;
    for (size_t from = 0; from + window <= take.size(); from += window) {
        double sum = 0;
        for (size_t i = from; i < from + window; ++i)
            sum += take[i] * take[i];
        loud += std::sqrt(sum / window) > halfRms;
    }
    return double(loud) * window / rate;
}

// The program's audio: 16 kHz mono 16-bit takes, 48 kHz stereo float lines, 10 ms device periods.
struct Engine {
    Engine()
    {
        backEnd->SetCaptureManager(&capture);
        backEnd->SetOutputManager(&output);
        backEnd->SetCaptureFormat(typeid(short), 16000.0, 10.0, 1);
        backEnd->SetPlaybackFormat(typeid(float), 48000.0, 10.0, 2);
        capture.chainFormat = {Mono, typeid(short), 16000.0, 960, 1, 60.0};
        output.chainFormat = {StereoInterleaved, typeid(float), 48000.0, 2880, 2, 60.0};
        deck = std::make_unique<RecordingDeck>(&capture, &output);
        deck->SetRecordingFormat(typeid(short), 16000.0, 960, 1);
        deck->SetPlaybackFormat(typeid(float), 48000.0, 2880, 2);
    }

    AudioManagerImp* backEnd = CreateAudioManagerImp();
    audiotest::TestDeviceManager deviceManager{backEnd};
    CountingCapture capture{&deviceManager};
    AudioOutputManager output{&deviceManager};
    std::unique_ptr<RecordingDeck> deck;
};

class AudioDeviceRatesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ChainLink::SetThreadPoolToUse(&pool);
        platform::audio::SetPeriodProbe(&testsupport::WatchDeviceCall);
    }
    void TearDown() override
    {
        platform::audio::SetPeriodProbe(nullptr);
        ChainLink::SetThreadPoolToUse(nullptr);
        pool.AppCanExit();
    }

    // One take from a microphone and one line to speakers of the given formats, through the
    // program's chains: 16 kHz mono 16-bit takes, 48 kHz stereo float lines, 10 ms device periods.
    void RecordAndPlay(Side mic, Side speakers)
    {
        std::string const what = "microphone " + std::to_string(mic.rate) + "/" +
            std::to_string(mic.channels) + ", speakers " + std::to_string(speakers.rate) + "/" +
            std::to_string(speakers.channels);
        SCOPED_TRACE(what);
        audiotest::AudioTestDevices devices("[capture Mic]\nformat = " + std::to_string(mic.rate) + "/" +
                                            std::to_string(mic.channels) + "\nwav = tone.wav\nlead = 0\n" +
                                            "[playback Speakers]\nformat = " + std::to_string(speakers.rate) +
                                            "/" + std::to_string(speakers.channels) + "\nrecord = spk\n");
        devices.WriteWav("tone.wav", mic.rate, 1, MicrophoneFile(mic.rate));
        devices.WriteWav("line.wav", 16000, 1, std::vector<float>(size_t(kLineSeconds * 16000), 0.5f));

        Engine engine;
        CountingCapture& capture = engine.capture;
        RecordingDeck& deck = *engine.deck;
        capture.SetDeviceName(u"Mic");
        engine.output.SetDeviceName(u"Speakers");
        deck.GetFileSink().fadeOutMs = 0;

        // The take: the whole file and a little more, in 60 ms packets.
        std::string const take = devices.Path("take.wav");
        ASSERT_EQ(Text(deck.StartRecording(FromStdUTF8(take))), "");
        unsigned const packets =
            static_cast<unsigned>((kLeadSeconds + kToneSeconds + kTailSeconds) / 0.06) + 2;
        EXPECT_TRUE(
            testsupport::WaitUntil([&] { return capture.packets >= packets; }, std::chrono::seconds(60)));
        ASSERT_EQ(Text(deck.StopRunning(false)), "");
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
        EXPECT_NEAR(ToneSeconds(samples, 16000.0), kToneSeconds, 0.02);
        // Level and purity inside the tone, wherever it lies in the take.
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
        ASSERT_EQ(Text(deck.StartPlayback(FromStdUTF8(devices.Path("line.wav")), &done)), "");
        SVArray<Event*, Event*> events;
        events.Add(&done);
        EXPECT_EQ(WaitOnEvents(events, 60000), 0);
        ASSERT_EQ(Text(deck.StopRunning(false)), "");
        unsigned heardRate = 0, heardChannels = 0;
        std::vector<float> const heard = devices.ReadWav("spk-1.wav", &heardRate, &heardChannels);
        ASSERT_EQ(heardRate, speakers.rate);
        ASSERT_EQ(heardChannels, speakers.channels);
        size_t loud = 0;
        for (size_t i = 0; i < heard.size(); i += heardChannels) {
            bool all = true;
            for (unsigned c = 0; c < heardChannels; ++c)
                all = all && heard[i + c] > 0.25f;
            loud += all;
        }
        EXPECT_NEAR(double(loud) / heardRate, kLineSeconds, 0.02);
    }

    ThreadPool pool{"device rates test", 4};
};

} // namespace

// The device threads made no heap call and took no lock in any call watched.
void ExpectDeviceThreadsClean()
{
    testsupport::DeviceThreadCounts const& counts = testsupport::deviceThreadCounts;
    EXPECT_GT(counts.calls.load(), 0);
    EXPECT_EQ(counts.allocations.load(), 0);
    EXPECT_EQ(counts.frees.load(), 0);
    if (testsupport::kLocksCounted) {
        EXPECT_EQ(counts.locks.taken.load(), 0);
        EXPECT_EQ(counts.locks.waited.load(), 0);
    }
}

// Every rate on both sides, mono and stereo: the speakers at the next rate of the table.
TEST_F(AudioDeviceRatesTest, TakesAndLinesAreWholeAndDeviceThreadsMakeNoHeapCallAndTakeNoLock)
{
    size_t const count = std::size(kRates);
    for (unsigned channels : {1u, 2u})
        for (size_t i = 0; i < count; ++i)
            RecordAndPlay({kRates[i], channels}, {kRates[(i + 1) % count], channels});
    ExpectDeviceThreadsClean();
}

// A microphone that overruns once and is restarted by its back end: the sound it lost is one
// log entry with its length, and telling it makes no heap call and takes no lock on the device's
// thread. A microphone pulled out while it runs is told, its thread as clean.
TEST_F(AudioDeviceRatesTest, AnOverrunTheDeviceRecoveredIsOneLossAndAPulledMicrophoneIsToldCleanly)
{
    for (unsigned rate : {16000u, 48000u}) {
        SCOPED_TRACE(std::to_string(rate) + " Hz");
        testsupport::TempFolder logs{"audio-overrun-log"};
        SetErrLogPath(FromStdUTF8(logs.Root()));
        audiotest::AudioTestDevices devices("[capture Zoë's Mic]\nformat = " + std::to_string(rate) +
                                            "/1\nwav = tone.wav\nlead = 0\nfault = overrun 300\n"
                                            "[capture Pulled Mic]\nformat = " +
                                            std::to_string(rate) + "/1\nfault = unplug\n");
        devices.WriteWav("tone.wav", rate, 1, MicrophoneFile(rate));
        Engine engine;
        CountingCapture& capture = engine.capture;
        RecordingDeck& deck = *engine.deck;
        capture.SetDeviceName(u"Zoë's Mic");

        ASSERT_EQ(Text(deck.StartRecording(FromStdUTF8(devices.Path("take.wav")))), "");
        EXPECT_TRUE(testsupport::WaitUntil([&] { return capture.packets >= 20; }, std::chrono::seconds(60)));
        ASSERT_EQ(Text(deck.StopRunning(false)), "");
        // The stop logged it.
        EXPECT_EQ(capture.drops.MissingUs(), 300000u);
        std::string logged;
        for (auto const& file : std::filesystem::directory_iterator(logs.Root()))
            logged += testsupport::ReadFile(file.path().string());
        std::string const entry = "The sound of the microphone Zoë's Mic was lost for ";
        size_t entries = 0;
        for (size_t at = logged.find(entry); at != std::string::npos; at = logged.find(entry, at + 1))
            ++entries;
        EXPECT_EQ(entries, 1u) << logged;
        EXPECT_NE(logged.find(entry + "300 ms"), std::string::npos) << logged;
        SetErrLogPath(String());

        long const callsBefore = testsupport::deviceThreadCounts.calls.load();
        capture.SetDeviceName(u"Pulled Mic");
        ASSERT_EQ(Text(deck.StartRecording(FromStdUTF8(devices.Path("pulled.wav")))), "");
        EXPECT_TRUE(testsupport::WaitUntil(
            [&] { return engine.backEnd->RunningFailure().GetItem() != nullptr; }, std::chrono::seconds(60)));
        EXPECT_NE(Text(engine.backEnd->RunningFailure()).find("Pulled Mic was unplugged"), std::string::npos);
        deck.StopRunning(false);
        // The failing period was watched too.
        EXPECT_GT(testsupport::deviceThreadCounts.calls.load(), callsBefore + 1);
    }
    ExpectDeviceThreadsClean();
}
