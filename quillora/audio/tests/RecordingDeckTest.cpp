// The recording deck over the simulated devices: takes from a microphone playing a WAV file,
// finished and written; playbacks of wave files; the refusals of both.
#include "audio/RecordingDeck.h"
#include "audio/AudioCaptureManager.h"
#include "audio/AudioManagerImp.h"
#include "audio/AudioOutputManager.h"

#include "support/AudioTestDevices.h"
#include "support/SpeechSamples.h"
#include "support/TestDeviceManager.h"

#include <testsupport/ThreadDeleterEnvironment.h>
#include <testsupport/WaitUntil.h>
#include <zepgen/Files.h>
#include <zepgen/Thread.h>
#include <zepsndconv/WavFile.h>
#include <zeputil/SystemHelpers.h>
#include <zeputil/ThreadPool.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>

using namespace ZEP;

namespace {

// Turns an error item into its UTF-8 text, or an empty string when there is no error, so every
// check of success in these tests compares against "".
std::string Text(SafeItem<ErrorInfo> const& error)
{
    return error.GetItem() ? ToStdUTF8(error.GetItem()->Text()) : std::string();
}

// Counts the packets it puts into the chain: the analyser's clock runs with the sound, whatever
// the pace of the simulated devices.
class CountingCapture : public AudioCaptureManager {
public:
    using AudioCaptureManager::AudioCaptureManager;
    // Counts each packet the capture side writes into the chain before handing it on; that count
    // is all that SoundClock reads.
    void EndWrite() override
    {
        ++packets;
        AudioCaptureManager::EndWrite();
    }
    // Atomic because the test thread reads it while a take runs; RecordTake sets it back to 0 so
    // each take's clock starts at 0 ms.
    std::atomic<unsigned> packets{0};
};

// Milliseconds as the number of 60 ms packets captured so far: after 84 packets the analyser sees
// 5040 ms, however fast the simulated devices run (speed 5 here, 50 in LineLengthTest).
unsigned SoundClock(void* capture) { return static_cast<CountingCapture*>(capture)->packets.load() * 60u; }

class Deck : public RecordingDeck {
public:
    using RecordingDeck::RecordingDeck;
    // Keeps every path the deck reports as written, so the tests can tell a finished take (one
    // path) from a discarded or failed one (none).
    void RecordingFileWritten(String path) override { written.push_back(ToStdUTF8(path)); }
    std::vector<std::string> written;
};

// Silence hook for the analyser: its argument is the Event to set.
void SetEvent(void* event) { static_cast<Event*>(event)->Set(); }

// True when the file can be opened for reading.
bool Exists(std::string const& path) { return std::ifstream(path).good(); }

class RecordingDeckTest : public ::testing::Test {
protected:
    // The microphone plays mic.wav and then mic2.wav at 16 kHz mono; the speakers record what they
    // hear into files named from spk. Chain packets are 60 ms on both sides: 960 frames at 16 kHz
    // and 2880 at 48 kHz, the 960 frames of 16-bit mono that the analyser needs.
    explicit RecordingDeckTest(double speed = 5.0, std::string const& speakers = "48000/2")
        : devices("[capture Mic]\nformat = 16000/1\nwav = mic.wav\nwav = mic2.wav\nlead = 0\n"
                  "[playback Speakers]\nformat = " +
                      speakers + "\nrecord = spk\n",
                  speed)
    {
        // The pool and clock hook are set before any chain can run; the destructor undoes them in
        // the opposite order.
        ChainLink::SetThreadPoolToUse(&pool);
        SetMillisecsCountHook(&SoundClock, &capture);
        backEnd->SetCaptureManager(&capture);
        backEnd->SetOutputManager(&output);
        backEnd->SetCaptureFormat(typeid(short), 16000.0, 20.0, 1);
        backEnd->SetPlaybackFormat(typeid(float), 48000.0, 20.0, 2);
        capture.chainFormat = {Mono, typeid(short), 16000.0, 960, 1, 60.0};
        output.chainFormat = {StereoInterleaved, typeid(float), 48000.0, 2880, 2, 60.0};
        capture.SetDeviceName(u"Mic");
        output.SetDeviceName(u"Speakers");
        deck.SetRecordingFormat(typeid(short), 16000.0, 960, 1);
        deck.SetPlaybackFormat(typeid(float), 48000.0, 2880, 2);
    }
    ~RecordingDeckTest() override
    {
        // Stops and discards any take or playback still running before the pool and clock hook it
        // may use are released.
        deck.StopRunning(true);
        ChainLink::SetThreadPoolToUse(nullptr);
        pool.AppCanExit();
        SetMillisecsCountHook(nullptr, nullptr);
    }

    // One take of the microphone's file with the main program's watches; the take's samples.
    std::vector<int16_t> RecordTake(std::vector<int16_t> const& mic, bool denoise)
    {
        // The first take writes mic.wav and every later take mic2.wav, the second file named for
        // the microphone.
        devices.WriteWav(takes++ ? "mic2.wav" : "mic.wav", 16000, 1, audiotest::ExactFloats(mic));
        opening.Reset();
        trailing.Reset();
        deck.written.clear();
        capture.packets = 0;
        // Settings are cleared before the watches are set, so one take's watches never carry over
        // into the next.
        deck.ResetCaptureAnalysisSettings();
        // Opening watch of 5000 ms with the lead-in, trailing watch of 3000 ms; each one sets its
        // own event.
        deck.SetFlagOpeningSilence(5000, &SetEvent, &opening, true);
        deck.SetFlagTrailingSilence(3000, &SetEvent, &trailing);
        deck.GetCaptureAnalyser()->Preprocessing().SetDenoiser(denoise);
        std::string const path = devices.Path("take.wav");
        EXPECT_EQ(Text(deck.StartRecording(FromStdUTF8(path))), "");
        SVArray<Event*, Event*> events;
        events.Add(&trailing);
        events.Add(&opening);
        // Returns the index of the first event set, in the order added: 0 is the trailing watch, 1
        // the opening watch; 60 s at most.
        int const which = WaitOnEvents(events, 60000);
        // false keeps the take, so it is written and reported once under its path.
        EXPECT_EQ(Text(deck.StopRunning(false)), "");
        EXPECT_EQ(which, 0) << "the trailing watch ends the take";
        EXPECT_EQ(deck.written, std::vector<std::string>{path});
        WavFile take;
        ErrorInfo* error = take.Read(FromStdUTF8(path));
        EXPECT_EQ(error, nullptr);
        delete error;
        int16_t const* s = reinterpret_cast<int16_t const*>(take.data);
        // dataSize counts bytes, two to a 16-bit mono sample.
        return std::vector<int16_t>(s, s + take.dataSize / 2);
    }

    audiotest::AudioTestDevices devices;
    ThreadPool pool{"deck test", 4};
    // Members are built in declaration order: the device manager needs the back end, the capture
    // and output managers need the device manager, and the deck needs both managers.
    AudioManagerImp* backEnd = CreateAudioManagerImp();
    audiotest::TestDeviceManager deviceManager{backEnd};
    CountingCapture capture{&deviceManager};
    AudioOutputManager output{&deviceManager};
    Deck deck{&capture, &output};
    Event opening{true};
    Event trailing{true};
    int takes = 0;
};

std::vector<int16_t> Concat(std::vector<std::vector<int16_t>> const& parts)
{
    std::vector<int16_t> out;
    for (auto const& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Where in the input the take's first sample lies: the take is the input from there, normalised,
// faded in over the lead-in and faded out over the last 2 s of what is left after a 1 s cut.
long FindTakeInInput(std::vector<int16_t> const& input, std::vector<int16_t> const& take, size_t leadIn)
{
    // The take is one second shorter than the input it came from, so each candidate stretch is the
    // take's length plus 16000 samples.
    size_t const length = take.size() + 16000;
    for (size_t off = 0; off + length <= input.size(); ++off) {
        WavFile expected(1, 16000);
        expected.AppendAudio(reinterpret_cast<short const*>(input.data() + off), length * 2);
        expected.Normalise();
        // Two samples just past the fade-in must match after normalising before the costlier fades
        // and full comparison are tried.
        size_t const probe = leadIn + 100;
        if (reinterpret_cast<int16_t const*>(expected.data)[probe] != take[probe] ||
            reinterpret_cast<int16_t const*>(expected.data)[probe + 1] != take[probe + 1])
            continue;
        expected.ApplyFadeIn(leadIn);
        expected.ApplyFadeOut(2000, 1000);
        if (expected.dataSize == take.size() * 2 &&
            std::memcmp(expected.data, take.data(), expected.dataSize) == 0)
            return long(off);
    }
    // No offset reproduces the take exactly.
    return -1;
}

} // namespace

TEST_F(RecordingDeckTest, QuietASentenceAndQuietGiveOneTakeHoldingTheSentenceBitExact)
{
    std::vector<int16_t> const speech = audiotest::SpeakAt16k("The quick brown fox jumps over the lazy dog.");
    std::vector<int16_t> const mic =
        Concat({audiotest::NoiseAt(16000, 30, 1), speech, audiotest::NoiseAt(4 * 16000, 30, 2)});
    // With normalising on, the take's loudest sample reaches 32767, as checked below.
    deck.normalise = true;
    std::vector<int16_t> const take = RecordTake(mic, false);
    ASSERT_GT(take.size(), speech.size());
    EXPECT_EQ(take.front(), 0); // faded in
    EXPECT_EQ(*std::max_element(take.begin(), take.end()), 32767);
    size_t const leadIn = deck.GetCaptureAnalyser()->LeadInSamples();
    // Eight 960-sample packets: 7680 samples of lead-in.
    EXPECT_EQ(leadIn, 8u * 960u);
    long const off = FindTakeInInput(mic, take, leadIn);
    ASSERT_GE(off, 0) << "the take is not the input after normalising and fading";
    // The whole sentence is in the take, before the fade-out.
    EXPECT_LE(off, 16000);
    // The unfaded part ends, at off + size − 32000, no more than 1600 samples (0.1 s) before the
    // sentence ends.
    EXPECT_GE(size_t(off) + take.size() - 2 * 16000, 16000 + speech.size() - 1600);
}

TEST_F(RecordingDeckTest, TheDenoiserLowersTheNoiseBetweenWordsAndKeepsTheWords)
{
    std::vector<int16_t> const speech = audiotest::SpeakAt16k(
        "She sells sea shells by the sea shore, and the shells she sells are sea shells.");
    std::vector<int16_t> const mic = Concat({audiotest::NoiseAt(16000, 200, 3), speech});
    std::vector<int16_t> noisy = mic;
    std::vector<int16_t> const room = audiotest::NoiseAt(mic.size(), 200, 4);
    // Room noise is added only from sample 16000, over the sentence, clamped to the 16-bit range;
    // the leading second stays plain noise.
    for (size_t i = 16000; i < noisy.size(); ++i)
        noisy[i] = static_cast<int16_t>(std::max(-32767, std::min(32767, noisy[i] + room[i])));
    // Four seconds of noise at the end let the 3000 ms trailing watch fire.
    noisy = Concat({noisy, audiotest::NoiseAt(4 * 16000, 200, 5)});

    // Same input twice: the first take reads mic.wav, the second mic2.wav.
    std::vector<int16_t> const plain = RecordTake(noisy, false);
    std::vector<int16_t> const cleaned = RecordTake(noisy, true);
    // Each take ends at the stop that follows its trailing watch, which a packet may beat.
    size_t const shorter = std::min(plain.size(), cleaned.size());
    // The two takes differ by at most one packet of 960 samples.
    ASSERT_LE(std::max(plain.size(), cleaned.size()) - shorter, 960u);
    // Each take's quietest fifth of 20 ms frames is the noise between words, its loudest fifth
    // the words.
    size_t const from = 8 * 960, to = shorter - 2 * 16000; // past the fade-in, before the fade-outs
    auto levels = [&](std::vector<int16_t> const& take, double& quiet, double& loud) {
        std::vector<double> frames;
        for (size_t at = from; at + 320 <= to; at += 320)
            frames.push_back(audiotest::Rms(take.data() + at, 320));
        std::sort(frames.begin(), frames.end());
        // Sums of squared RMS over the same count of frames at each end, so quiet and loud compare
        // power: 300 frames give 60 at each end.
        size_t const fifth = frames.size() / 5;
        quiet = loud = 0;
        for (size_t i = 0; i < fifth; ++i) {
            quiet += frames[i] * frames[i];
            loud += frames[frames.size() - 1 - i] * frames[frames.size() - 1 - i];
        }
    };
    double quietPlain, loudPlain, quietCleaned, loudCleaned;
    levels(plain, quietPlain, loudPlain);
    levels(cleaned, quietCleaned, loudCleaned);
    ASSERT_GT(quietPlain, 0.0);
    EXPECT_LT(quietCleaned, quietPlain * 0.8) << "noise between words, at least 1 dB lower";
    // Ratio of word power in decibels; within ±2 dB counts as the words kept.
    double const wordsDb = 10 * std::log10(loudCleaned / loudPlain);
    EXPECT_LT(std::fabs(wordsDb), 2.0) << "level of the words";
}

TEST_F(RecordingDeckTest, ADiscardedTakeLeavesNoFileAndCallsNoHook)
{
    // One second of a steady 0.1 level, too little for any watch to end the take.
    devices.WriteWav("mic.wav", 16000, 1, std::vector<float>(16000, 0.1f));
    std::string const path = devices.Path("discarded.wav");
    ASSERT_EQ(Text(deck.StartRecording(FromStdUTF8(path))), "");
    EXPECT_TRUE(testsupport::WaitUntil([&] { return capture.packets.load() > 5; }));
    // true discards the take: no file is written and the hook is never called.
    EXPECT_EQ(Text(deck.StopRunning(true)), "");
    EXPECT_FALSE(Exists(path));
    EXPECT_TRUE(deck.written.empty());
}

TEST_F(RecordingDeckTest, ATakeThatCannotBeWrittenGivesItsErrorAndIsNotReported)
{
    devices.WriteWav("mic.wav", 16000, 1, std::vector<float>(16000, 0.1f));
    // The folder does not exist, so the take cannot be written; stopping with false then returns
    // that error.
    std::string const path = devices.Path("no-such-folder/take.wav");
    ASSERT_EQ(Text(deck.StartRecording(FromStdUTF8(path))), "");
    EXPECT_TRUE(testsupport::WaitUntil([&] { return capture.packets.load() > 5; }));
    EXPECT_NE(Text(deck.StopRunning(false)), "");
    EXPECT_FALSE(Exists(path));
    EXPECT_TRUE(deck.written.empty());
}

TEST_F(RecordingDeckTest, WithTheAnalyserARecordingFormatItCannotWorkOnIsRefusedBeforeStarting)
{
    // With the analyser present, 310 frames of stereo are refused at once: nothing records and no
    // packet is captured.
    deck.EnsureCaptureAnalyser();
    deck.SetRecordingFormat(typeid(short), 16000.0, 310, 2);
    EXPECT_NE(Text(deck.StartRecording(FromStdUTF8(devices.Path("take.wav")))).find("960 frames"),
              std::string::npos);
    EXPECT_FALSE(deck.Recording());
    EXPECT_EQ(capture.packets.load(), 0u);
}

TEST_F(RecordingDeckTest, AFilePlaysToTheEndAndSetsDone)
{
    devices.WriteWav("tone.wav", 16000, 1, std::vector<float>(16000, 0.25f));
    Event done(true);
    // The event is set when the file has played to its end.
    ASSERT_EQ(Text(deck.StartPlayback(FromStdUTF8(devices.Path("tone.wav")), &done)), "");
    EXPECT_TRUE(deck.Playing());
    SVArray<Event*, Event*> events;
    events.Add(&done);
    EXPECT_EQ(WaitOnEvents(events, 60000), 0);
    EXPECT_EQ(Text(deck.StopRunning(false)), "");
}

// Devices fast enough for many playbacks; speakers at 44.1 kHz under 48 kHz chains, so that the
// output side resamples too.
class LineLengthTest : public RecordingDeckTest {
protected:
    // Speed 50 and 44.1 kHz stereo speakers, so 48 kHz chains are resampled on output.
    LineLengthTest()
        : RecordingDeckTest(50.0, "44100/2")
    {
    }
};

TEST_F(LineLengthTest, EveryLineIsHeardWholeAtEveryRateMonoOrStereo)
{
    // Each playback leaves a new speaker recording spk-N.wav, numbered from 1; run follows that
    // number.
    int run = 0;
    for (unsigned channels : {1u, 2u})
        for (unsigned rate : {16000u, 22050u, 44100u, 48000u})
            for (double seconds : {0.25, 1.0, 3.0, 4.5}) {
                std::string const line = std::to_string(rate) + " Hz, " + std::to_string(channels) +
                    " channel(s), " + std::to_string(seconds) + " s";
                // A steady level: the frames heard are those above half of it, wherever they fall.
                size_t const frames = static_cast<size_t>(seconds * rate);
                devices.WriteWav("line.wav", rate, channels, std::vector<float>(frames * channels, 0.5f));
                Event done(true);
                ASSERT_EQ(Text(deck.StartPlayback(FromStdUTF8(devices.Path("line.wav")), &done)), "") << line;
                SVArray<Event*, Event*> events;
                events.Add(&done);
                EXPECT_EQ(WaitOnEvents(events, 60000), 0) << line;
                ASSERT_EQ(Text(deck.StopRunning(false)), "") << line;
                unsigned spkRate = 0, spkChannels = 0;
                std::vector<float> const heard =
                    devices.ReadWav("spk-" + std::to_string(++run) + ".wav", &spkRate, &spkChannels);
                ASSERT_EQ(spkChannels, 2u);
                ASSERT_EQ(spkRate, 44100u);
                size_t loud = 0;
                for (size_t i = 0; i < heard.size(); i += spkChannels)
                    loud += heard[i] > 0.25f && heard[i + 1] > 0.25f;
                // Heard frames over 44100 must give the line's length within 60 ms: 4.5 s is about
                // 198450 frames.
                EXPECT_NEAR(double(loud) / spkRate, seconds, 0.06) << line;
            }
}

TEST_F(RecordingDeckTest, AMissingOrUnplayableFileGivesAnErrorAndNothingPlays)
{
    // Writes a 44-byte header declaring dataBytes of data but only bytesPresent bytes after it;
    // 32-bit files get format code 3 and all others 1.
    auto write = [&](char const* name, uint16_t channels, uint16_t bits, uint32_t dataBytes,
                     uint32_t bytesPresent) {
        std::vector<unsigned char> file(44 + bytesPresent, 0);
        auto put16 = [&](size_t at, uint16_t v) { file[at] = v & 0xff, file[at + 1] = v >> 8; };
        auto put32 = [&](size_t at, uint32_t v) { put16(at, v & 0xffff), put16(at + 2, v >> 16); };
        std::memcpy(file.data(), "RIFF", 4);
        put32(4, 36 + dataBytes);
        std::memcpy(file.data() + 8, "WAVEfmt ", 8);
        put32(16, 16);
        put16(20, bits == 32 ? 3 : 1);
        put16(22, channels);
        put32(24, 16000);
        // Byte rate and block alignment follow from channels and bits: 3 channels of 16 bits give
        // 96000 bytes a second and 6-byte blocks.
        put32(28, 16000u * channels * bits / 8);
        put16(32, uint16_t(channels * bits / 8));
        put16(34, bits);
        std::memcpy(file.data() + 36, "data", 4);
        put32(40, dataBytes);
        std::ofstream(devices.Path(name), std::ios::binary)
            .write(reinterpret_cast<char const*>(file.data()), std::streamsize(file.size()));
        return devices.Path(name);
    };
    struct Case {
        char const* name;
        std::string path;
        char const* error;
    } const cases[] = {
        {"missing", devices.Path("missing.wav"), ""},
        {"three channels", write("three.wav", 3, 16, 960, 960), "1 or 2 channels"},
        {"8 bits", write("eight.wav", 1, 8, 960, 960), "16 or 32 bits"},
        {"24 bits", write("twentyfour.wav", 1, 24, 960, 960), "16 or 32 bits"},
        {"data past the end", write("short.wav", 1, 16, 96000, 960), "shorter than its data"},
        {"no channels", write("none.wav", 0, 16, 960, 960), "no channels"},
    };
    for (Case const& c : cases) {
        Event done(true);
        std::string const error = Text(deck.StartPlayback(FromStdUTF8(c.path), &done));
        EXPECT_NE(error, "") << c.name;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
        EXPECT_FALSE(deck.Playing()) << c.name;
        // A refused playback never sets its done event.
        EXPECT_FALSE(EventSignalled(done)) << c.name;
    }
}
