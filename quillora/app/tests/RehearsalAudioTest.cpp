// The rehearsal audio hub over simulated devices: the microphone plays WAV files of silence,
// speech and tones, the speakers write each run to a WAV file of its own, and the tests read
// those runs back. The capture analyser's millisecond clock runs with the microphone's sound,
// whatever the pace of the simulated devices.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "HeadlessTessary.h"
#include "SimulatedAudio.h"
#include "app/RehearsalAudio.h"
#include "audio/AudioManagerImp.h"
#include "audio/CaptureAnalyser.h"
#include "platform/audio/SoundDevice.h"
#include "platform/audio/WavStream.h"
#include "platform/speech/SpeechEngine.h"
#include "testsupport/FilesRead.h"
#include "testsupport/ToneFit.h"
#include "testsupport/WaitUntil.h"
#include "zepsndconv/WavFile.h"
#include "zeputil/AppConfig.h"
#include "zeputil/ErrorLog.h"
#include "zeputil/Native.h"
#include "zeputil/SystemHelpers.h"
#include "zeputil/TextUtils.h"

namespace fs = std::filesystem;
using testsupport::WaitUntil;
using ZEP::String;

namespace {

// Identify reports "bell" only when a fit at this frequency is the strongest clear fit. Any tone a
// line file uses has to stay off this value, or its run would be labelled "bell".
constexpr double kBellHz = 1568.0;
// The tone that the test voices render for a spoken name, so Identify reports their runs as "name"
// rather than as a line's frequency.
constexpr double kNameHz = 1000.0;
// The standard Mic lists this many files, one for each capture run in turn. The fixture fills all
// of them with quiet, so any run past those a test writes records nothing audible.
constexpr int kMicFiles = 8;
// Upper bound for every wait on the simulated devices. A timeout means the awaited state never
// came; it is not a measure of pace.
constexpr std::chrono::seconds kLong{30};

// A take: a sentence between a second of room noise before and a little after.
std::vector<float> SpokenTake()
{
    return apptest::Spoken("The quick brown fox jumps over the lazy dog.", 1.0, 0.3);
}

// The RMS of a run's first channel from its first to its last audible sample: the sound as played,
// without the silence the speakers give until the program stops them, which is longer the later
// the program gets to run.
double PlayedRms(platform::audio::WavSamples const& run)
{
    // Clamped to at least 1, so a header with zero channels still gives a stride that moves the
    // loop forward.
    size_t const channels = std::max(1u, run.channels);
    // first starts past the end and last at zero. When nothing is audible, first stays greater
    // than last, the second loop never runs, n stays 0 and the result is 0.0.
    size_t first = run.samples.size(), last = 0;
    for (size_t i = 0; i < run.samples.size(); i += channels)
        if (std::fabs(run.samples[i]) > 0.02) {
            first = std::min(first, i);
            last = i;
        }
    double sum = 0;
    size_t n = 0;
    // Only the first channel is summed, one sample per frame. For stereo the index steps by 2.
    for (size_t i = first; i <= last && i < run.samples.size(); i += channels, ++n)
        sum += double(run.samples[i]) * run.samples[i];
    // For a steady level of 0.5 this gives 0.5. For a sine of peak A it gives A/√2, which is about
    // 0.354 when A is 0.5.
    return n ? std::sqrt(sum / double(n)) : 0.0;
}

// What a speaker run holds: "bell", a tone's frequency ("440"), "name", "sound" for anything
// else that is heard (speech), "silence".
std::string Identify(platform::audio::WavSamples const& run)
{
    size_t const channels = std::max(1u, run.channels);
    // The first channel, as doubles, is the signal that every tone fit below is made on.
    std::vector<double> left;
    for (size_t i = 0; i < run.samples.size(); i += channels)
        left.push_back(run.samples[i]);
    // The onset is the first sample louder than 0.02. A run with no such sample is pure silence.
    auto const loud = std::find_if(left.begin(), left.end(), [](double v) { return std::fabs(v) > 0.02; });
    if (loud == left.end())
        return "silence";
    // The fit starts 480 frames after the onset and covers at most 4800 frames. At the 48000 Hz of
    // the speaker runs, that skips 10 ms and fits over 100 ms.
    size_t const from = size_t(loud - left.begin()) + 480;
    size_t const to = std::min(left.size(), from + 4800);
    // Fewer than 480 frames left to fit counts as unidentified sound. This includes an onset so
    // near the end that from passes the run's size, because to is then clamped below from.
    if (to <= from + 480)
        return "sound";
    // The bell, the name tone and every line tone the tests write. A frequency missing from this
    // list can only ever be reported as "sound".
    std::vector<double> const candidates = {kBellHz, kNameHz, 440, 550, 660, 770, 880};
    std::string best = "sound";
    double bestAmplitude = 0.0;
    for (double hz : candidates) {
        testsupport::ToneFit const fit = testsupport::FitTone(left, hz, run.rate, from, to);
        // A candidate wins only with an SNR above 3 dB and a larger amplitude than the previous
        // winner. A run that no candidate fits clearly, such as the spoken take, stays "sound".
        if (fit.snrDb > 3.0 && fit.amplitude > bestAmplitude) {
            bestAmplitude = fit.amplitude;
            // The two named frequencies map to their labels, and any other tone maps to its whole
            // hertz, for example 550.0 becomes "550".
            best = hz == kBellHz ? "bell" : hz == kNameHz ? "name" : std::to_string(int(hz));
        }
    }
    return best;
}

// Builds the device file body. Mic lists mic1.wav to mic8.wav, followed by its lead and after keys
// as given, and Speakers records under out/spk. DeviceFile then puts the speed line in front.
std::string StandardDevices()
{
    std::string body = "[capture Mic]\n";
    for (int i = 1; i <= kMicFiles; ++i)
        body += "wav = mic" + std::to_string(i) + ".wav\n";
    // The record prefix gives each speaker run its own numbered file, out/spk-1.wav, out/spk-2.wav
    // and so on, which SpeakerRunPath reads back.
    return body + "lead = 0\nafter = noise\n[playback Speakers]\nrecord = out/spk\n";
}

// The program's application object over the simulated devices, with a job open for recording.
class RehearsalAudioTest : public ::testing::Test {
protected:
    // deviceFile is initialised from the constructor arguments before t. Member order places
    // devicesFolder before deviceFile and deviceFile before t, so the device file is written and
    // installed before the application opens any device.
    explicit RehearsalAudioTest(std::string const& devices = StandardDevices(), double speed = 5.0)
        : deviceFile(DeviceFile(devices, speed))
    {
        TessaryApp& app = *t.app;
        // The error log goes to its own folder so that Log can read back every entry written
        // during the test.
        ZEP::SetErrLogPath(testsupport::ZPath(logFolder.Root()));
        app.appConfig =
            new ZEP::AppConfig(u"QuilloraAudioTest", ZEP::FromStdUTF8(t.folder.Dir().filename().string()),
                               testsupport::ZPath(t.folder.Root()), false);
        // CheckExists reports its trouble as an error object; empty text means the configuration
        // folder is usable.
        EXPECT_EQ(testsupport::ErrorText(app.appConfig->CheckExists(false)), "");
        // Without QUILLORA_SOURCE_DIR the web files are looked up under the current directory, so
        // the test must then run from the source root.
        char const* source = std::getenv("QUILLORA_SOURCE_DIR");
        fs::path const web = fs::path(source ? source : ".") / "web";
        // copy_file throws if the source is missing, so a wrong source directory fails the fixture
        // at once.
        fs::copy_file(web / "percussion glockenspiel3.wav", t.LocalWeb() / "percussion glockenspiel3.wav");
        fs::copy_file(web / "audiodevices_English.htm", t.LocalWeb() / "audiodevices_English.htm");
        // Every microphone file starts quiet. A test replaces only the runs it needs with sound.
        for (int i = 1; i <= kMicFiles; ++i)
            Mic(i, apptest::Quiet(0.5));

        // The production code P1 matches the Recordings/P1 folder that TakePath reads takes from.
        auto job = std::make_unique<ProductionRecord>(u"Play", u"Play", u"W", u"B");
        job->ProductionCode = u"P1";
        app.productionStore.currentJob = std::move(job);
        // Created here because takes are written into this folder.
        fs::create_directories(t.folder.Dir() / "Recordings" / "P1");
        SetProfile(u"AudioScene", u"Act 1");
        SetProfile(u"AudioCharacter", u"Romeo");
        app.productionStore.recordings.OpenRoleRecording(u"Romeo");
        // The devices are opened by the names listed in the device file.
        audio.OpenAudioDevices(u"Mic", u"Speakers");
        // Must come after the devices are opened, because the clock attaches to the microphone of
        // the back end present at that moment.
        Count();
    }

    // The application is destroyed first, so its loop and devices stop before the log path, the
    // clock hook and the device file they use are cleared. The next test then starts from nothing.
    ~RehearsalAudioTest() override
    {
        t.Destroy();
        ZEP::SetErrLogPath(String());
        ZEP::SetMillisecsCountHook(nullptr, nullptr);
        platform::audio::SoundContext::UseDeviceFile(std::string());
    }

    // Prepends the pace to the device list; speed 5 gives the line "speed = 5.000000" from
    // std::to_string. Also creates the out folder that the speakers record into.
    std::string DeviceFile(std::string const& body, double speed)
    {
        std::string const path =
            devicesFolder.Write("devices.cfg", "speed = " + std::to_string(speed) + "\n" + body);
        fs::create_directories(devicesFolder.Dir() / "out");
        platform::audio::SoundContext::UseDeviceFile(path);
        return path;
    }

    // The hub's clock counts the microphone of the back end it has now.
    void Count()
    {
        // The old clock is destroyed before the new one is made, so two clocks never exist at
        // once.
        counting.reset();
        counting = std::make_unique<apptest::SoundClock>(audio);
    }

    void SetProfile(char16_t const* entry, String value)
    {
        // WriteProfileStr hands back an object that this caller owns, and it is deleted without
        // being read.
        delete t.app->appConfig->WriteProfileStr(u"Application", entry, value);
    }
    std::string Profile(char16_t const* entry)
    {
        return ZEP::ToStdUTF8(t.app->appConfig->GetReadOnlyString(u"Application", entry));
    }

    // mic<run>.wav is the file the Mic device plays on its run-th capture run, at 16 kHz mono.
    void Mic(int run, std::vector<float> const& samples)
    {
        apptest::WriteMonoWav(devicesFolder.Path("mic" + std::to_string(run) + ".wav"), 16000, samples);
    }
    // A 48 kHz mono tone of the given length in the application's folder, to be used as a line of
    // a scene.
    std::string LineFile(std::string const& name, double hz, double seconds = 0.6)
    {
        std::string const path = t.folder.Path(name + ".wav");
        apptest::WriteMonoWav(path, 48000, apptest::Tone(hz, seconds));
        return path;
    }
    std::string SpeakerRunPath(int run) const
    {
        return devicesFolder.Path("out/spk-" + std::to_string(run) + ".wav");
    }
    bool RunExists(int run) const { return fs::exists(SpeakerRunPath(run)); }
    // Counts consecutive runs from 1 and stops at the first gap. Tests store this value as
    // "before" and read only the runs after it.
    int RunCount() const
    {
        int n = 0;
        while (RunExists(n + 1))
            ++n;
        return n;
    }
    platform::audio::WavSamples ReadRun(int run) const
    {
        platform::audio::WavSamples wav;
        std::string error;
        // EXPECT is used rather than ASSERT so a value can still be returned. An unreadable run
        // comes back empty, and Identify then reports it as "silence".
        EXPECT_TRUE(platform::audio::ReadWavFile(SpeakerRunPath(run), wav, error)) << error;
        return wav;
    }
    // What the finished speaker runs held, in order.
    std::vector<std::string> Heard() const
    {
        std::vector<std::string> heard;
        for (int run = 1; RunExists(run); ++run)
            heard.push_back(Identify(ReadRun(run)));
        return heard;
    }
    std::string TakePath(int number) const
    {
        return (t.folder.Dir() / "Recordings" / "P1" / (std::to_string(number) + ".wav")).string();
    }
    // Returns false if the loop is still running when the timeout ends.
    bool WaitForLoopEnd(std::chrono::milliseconds timeout = kLong)
    {
        return WaitUntil([&] { return !audio.LoopRunning(); }, timeout);
    }

    // Starts a scene walk over lines, as the player does.
    void WalkScene(ZEP::ScriptLines& lines)
    {
        // Every scene walk starts the loop with true, while takes start it with false. A refused
        // start fails the calling test here.
        ASSERT_TRUE(audio.StartRecordingLoop(true));
        {
            // The loop reads pending under audio.lock, so it is set under that lock. Callers clear
            // it the same way before their local ScriptLines goes out of scope, because pending
            // would otherwise point at a destroyed list.
            ZEP::CritSectionLock hold(&audio.lock);
            audio.sceneLines.pending = &lines;
        }
        // Signalled only after pending is set, so the loop finds the lines once it wakes.
        audio.playFinal.Set();
    }

    // The error log's entries so far.
    std::string Log() const
    {
        std::string text;
        // Concatenates every file in the log folder, in whatever order the directory gives them.
        for (auto const& entry : fs::directory_iterator(logFolder.Dir()))
            text += testsupport::ReadFile(entry.path().string());
        return text;
    }

    testsupport::TempFolder logFolder{"rehearsal-log"};
    testsupport::TempFolder devicesFolder{"rehearsal-devices"};
    std::string const deviceFile;
    apptest::HeadlessTessary t;
    // Bound only once t exists, which the declaration order guarantees.
    RehearsalAudio& audio = t.app->audio;
    // Replaced by Count whenever the back end changes.
    std::unique_ptr<apptest::SoundClock> counting;
};

bool Contains(std::vector<std::string> const& list, std::string const& item)
{
    // Linear search, used on the short list of messages posted to the interface.
    return std::find(list.begin(), list.end(), item) != list.end();
}

ZEP::ScriptLine Line(char16_t const* character, std::string const& file)
{
    // A script line pairs the character's name with the path of its sound file.
    return ZEP::ScriptLine{String(character), ZEP::FromStdUTF8(file)};
}

} // namespace

TEST_F(RehearsalAudioTest, AsksForSixteenKilohertzMonoTakesAndFloatStereoPlayback)
{
    ZEP::RecordingDeck::Format const& format = audio.deck.RecordingFormat();
    EXPECT_EQ(format.sampleType, std::type_index(typeid(short)));
    EXPECT_EQ(format.rate, 16000.0);
    EXPECT_EQ(format.channels, 1);
    // 960 frames at 16000 Hz is 60 ms, the same duration as the output chain's buffers.
    EXPECT_EQ(format.frames, 960);
    EXPECT_EQ(audio.captureManager.chainFormat.sampleType, std::type_index(typeid(short)));
    EXPECT_EQ(audio.outputManager.chainFormat.sampleType, std::type_index(typeid(float)));
    EXPECT_EQ(audio.outputManager.chainFormat.rate, 48000.0);
    EXPECT_EQ(audio.outputManager.chainFormat.channels, 2);
    // 60 ms of 48 kHz stereo is 2880 frames, or 5760 samples.
    EXPECT_EQ(audio.outputManager.chainFormat.durationMs, 60.0);

    // The devices open in those formats: a take's microphone and the bell's speakers.
    Mic(1, SpokenTake());
    ASSERT_TRUE(audio.StartRecordingLoop(false));
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(TakePath(1)); }, kLong)) << Log();
    EXPECT_TRUE(audio.StopRecordingLoop());
    // The clock saw the device's real format while the take ran. The format asked for above is the
    // same.
    EXPECT_EQ(counting->deviceRate.load(), 16000.0);
    EXPECT_EQ(counting->deviceChannels.load(), 1);
    EXPECT_EQ(counting->deviceFrames.load(), 960);
    // Run 1 of a recording is the bell that opens it, played in the output chain's format.
    platform::audio::WavSamples const bell = ReadRun(1);
    EXPECT_EQ(bell.rate, 48000u);
    EXPECT_EQ(bell.channels, 2u);

    // The setting is stored both in the profile, as "yes" or "no", and in the recordingScript
    // field.
    audio.SetRecordingScript(false);
    EXPECT_EQ(Profile(u"RecordingScript"), "no");
    EXPECT_FALSE(audio.recordingScript);
    audio.SetRecordingScript(true);
    EXPECT_EQ(Profile(u"RecordingScript"), "yes");
}

// The hub installs the audio message hook: a speaker-phone preparation is carried out on the
// interface's thread and its waiter released.
TEST_F(RehearsalAudioTest, SpeakerPhonePreparationIsCarriedOutOnTheInterfaceThread)
{
    // A null item means that the preparation succeeded.
    ZEP::SafeItem<ZEP::ErrorInfo> const prepared = audio.deviceManager.InitSpeakerPhone();
    EXPECT_EQ(prepared.GetItem(), nullptr) << ZEP::ToStdUTF8(prepared.GetItem()->Text());
    // The preparation went through the posted message, which the interface's thread carries out.
    EXPECT_TRUE(Contains(t.Ui().Posted(), "SpeakerPhoneInitMessage"));
}

// Bell, take, the take played back, bell; a quiet microphone gives no take but a new bell.
TEST_F(RehearsalAudioTest, RecordingRunRingsTheBellRecordsATakeAndPlaysItBack)
{
    // The first take takes label 7, so its file is 7.wav.
    SetProfile(u"LineLabelNo", u"7");
    SetProfile(u"RecordingPlayback", u"Auto");
    Mic(1, SpokenTake());
    ASSERT_TRUE(audio.StartRecordingLoop(false));
    // A second start while the first run is going is refused and leaves that run alone.
    EXPECT_FALSE(audio.StartRecordingLoop(false)) << "one run at a time";
    // While the take plays back, the next take has not yet been named.
    ASSERT_TRUE(WaitUntil([&] { return RunExists(2); }, kLong)) << Log();
    std::string const labelDuringPlayback = Profile(u"LineLabelNo");
    // The label is checked only while playback is still the latest run. Once run 3 exists, the
    // loop may already have named the next take, and the label would then be ahead.
    if (!RunExists(3)) {
        EXPECT_TRUE(fs::exists(TakePath(7)));
        EXPECT_EQ(labelDuringPlayback, "8");
    }
    // Run 4 is the bell after the quiet mic2.wav gave no take.
    ASSERT_TRUE(WaitUntil([&] { return RunExists(4); }, kLong)) << RunCount();
    EXPECT_TRUE(audio.StopRecordingLoop());
    EXPECT_FALSE(audio.LoopRunning());

    std::vector<std::string> const heard = Heard();
    ASSERT_GE(heard.size(), 4u);
    EXPECT_EQ(heard[0], "bell");
    EXPECT_EQ(heard[1], "sound") << "the take itself";
    EXPECT_EQ(heard[2], "bell");
    // The fixture made mic2.wav quiet, so that take is never written and the bell rings for a new
    // one.
    EXPECT_EQ(heard[3], "bell") << "the quiet microphone's take is tried again";

    ZEP::WavFile take;
    ASSERT_EQ(testsupport::ErrorText(take.Read(ZEP::FromStdUTF8(TakePath(7)))), "");
    EXPECT_EQ(take.sampleRate, 16000u);
    EXPECT_EQ(take.channels, 1u);
    // The take is 16-bit mono, so the data bytes are read as int16 samples, two bytes each.
    auto const* samples = reinterpret_cast<int16_t const*>(take.data);
    size_t const count = take.dataSize / 2;
    // More than one second of 16 kHz samples.
    ASSERT_GT(count, 16000u);
    EXPECT_EQ(samples[0], 0);
    // The take's peak reaches the 16-bit maximum.
    EXPECT_EQ(*std::max_element(samples, samples + count), 32767);
    EXPECT_FALSE(fs::exists(TakePath(8))) << "a silent take is not written";
    // Label 7 went to the written take and label 8 to the silent one, so the next label is 9.
    EXPECT_EQ(Profile(u"LineLabelNo"), "9") << "each take uses a number";
    EXPECT_EQ(t.app->productionStore.recordings.CountRecordedLines(), 1);
    // The take played back is the take, at its level.
    platform::audio::WavSamples const played = ReadRun(2);
    // Measured only between the first and last audible samples, so any trailing silence from the
    // speakers does not lower the level.
    EXPECT_GT(PlayedRms(played), 0.05);
}

// A named take ends the run: with "Auto" after its playback, else at once.
TEST_F(RehearsalAudioTest, NamedTakeEndsTheRunAfterOneTake)
{
    struct Case {
        char16_t const* playback;
        std::vector<std::string> heard;
    } const cases[] = {{u"Auto", {"bell", "sound"}}, {u"Manual", {"bell"}}};
    int run = 0;
    for (auto const& c : cases) {
        SCOPED_TRACE(ZEP::ToStdUTF8(c.playback));
        SetProfile(u"RecordingPlayback", c.playback);
        // Each case records on the next capture run, so its sound goes into the next mic file.
        Mic(++run, SpokenTake());
        std::string const named = t.folder.Path("named" + std::to_string(run) + ".wav");
        audio.namedTake = ZEP::FromStdUTF8(named);
        // Only the runs made after this point belong to the current case.
        int const before = RunCount();
        ASSERT_TRUE(audio.StartRecordingLoop(false));
        ASSERT_TRUE(WaitForLoopEnd());
        EXPECT_TRUE(fs::exists(named));
        // The name is used once and then cleared, so a later take is numbered again.
        EXPECT_TRUE(audio.namedTake.IsEmpty());
        std::vector<std::string> const heard = Heard();
        EXPECT_EQ(std::vector<std::string>(heard.begin() + before, heard.end()), c.heard);
    }
}

// A take from a microphone file at the speech engine's own rate and at CD rate: the sentence is
// recorded as long as from the same sentence at the takes' own 16 kHz.
TEST_F(RehearsalAudioTest, SpeechFilesOfAnyRateGiveATakeOfTheirOwnLength)
{
    std::vector<int16_t> speech;
    unsigned spokenRate = 0;
    std::string error;
    // The engine reports the rate it spoke at in spokenRate. The resampling below depends on that
    // value.
    ASSERT_TRUE(platform::speech::Synthesise("", 175, 100, "The quick brown fox jumps over the lazy dog.",
                                             speech, spokenRate, &error))
        << error;
    int run = 0;
    double atTakeRate = 0;
    for (unsigned const rate : {16000u, 22050u, 44100u}) {
        SCOPED_TRACE(rate);
        std::vector<int16_t> const atRate =
            spokenRate == rate ? speech : platform::speech::Resample(speech, spokenRate, rate);
        // One second of quiet leads in, the speech follows scaled from 16-bit to floats by 32767,
        // and 0.3 s of quiet ends the file.
        std::vector<float> file = apptest::Quiet(1.0, rate);
        for (int16_t s : atRate)
            file.push_back(static_cast<float>(s) / 32767.0f);
        std::vector<float> const tail = apptest::Quiet(0.3, rate);
        file.insert(file.end(), tail.begin(), tail.end());
        apptest::WriteMonoWav(devicesFolder.Path("mic" + std::to_string(++run) + ".wav"), rate, file);

        std::string const named = t.folder.Path("take at " + std::to_string(rate) + ".wav");
        audio.namedTake = ZEP::FromStdUTF8(named);
        ASSERT_TRUE(audio.StartRecordingLoop(false));
        ASSERT_TRUE(WaitForLoopEnd()) << Log();
        ASSERT_TRUE(fs::exists(named)) << Log();
        ZEP::WavFile take;
        ASSERT_EQ(testsupport::ErrorText(take.Read(ZEP::FromStdUTF8(named))), "");
        // Seconds of a 16-bit mono take: bytes / 2 / rate. For example, 64000 bytes at 16000 Hz is
        // 2 s.
        double const taken = double(take.dataSize) / 2 / take.sampleRate;
        // 16000 comes first in the list, so the reference length is set before the other rates are
        // compared with it. The first case compares with itself.
        if (rate == 16000)
            atTakeRate = taken;
        // The take holds at least the speech itself, not a shortened version of it.
        EXPECT_GT(taken, double(atRate.size()) / rate);
        // Each rate's take is within 0.15 s of the 16 kHz take.
        EXPECT_NEAR(taken, atTakeRate, 0.15);
    }
}

// The other characters' lines in order, the bell before the user's first line; stage business
// only when it is spoken; a stage line just before the user's line does not hide that line.
// The player gives every line whole, whatever its rate: takes are 16 kHz mono.
TEST_F(RehearsalAudioTest, ThePlayerPlaysEveryLineWholeAtItsOwnRate)
{
    // No line here is the player's own, so the walk gives exactly one run per line and no bell.
    SetProfile(u"PlayerCharacter", u"Audience");
    struct Case {
        unsigned rate;
        double seconds;
    } const cases[] = {{16000, 0.25}, {16000, 3.0}, {22050, 1.0}, {44100, 1.0}, {48000, 1.0}};
    ZEP::ScriptLines lines;
    int n = 0;
    for (Case const& c : cases) {
        // A steady level: the frames heard are those above half of it.
        std::string const path = t.folder.Path("line " + std::to_string(++n) + ".wav");
        // A constant 0.5 makes counting frames above 0.25 a direct measure of how long the line
        // was heard.
        apptest::WriteMonoWav(path, c.rate, std::vector<float>(size_t(c.seconds * c.rate), 0.5f));
        lines.Add(Line(u"Lady Macbeth", path));
    }
    int const before = RunCount();
    WalkScene(lines);
    ASSERT_TRUE(WaitForLoopEnd());
    // One run for each line, with none lost or added.
    ASSERT_EQ(RunCount() - before, int(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        platform::audio::WavSamples const run = ReadRun(before + int(i) + 1);
        size_t const channels = std::max(1u, run.channels);
        size_t loud = 0;
        for (size_t f = 0; f < run.samples.size(); f += channels)
            loud += run.samples[f] > 0.25f;
        // Within 0.06 s, the short 0.25 s line and the long 3 s line must both come out whole.
        EXPECT_NEAR(double(loud) / run.rate, cases[i].seconds, 0.06) << cases[i].rate << " Hz";
    }
    // pending still points at the local lines, so it is cleared under the lock before they go.
    ZEP::CritSectionLock hold(&audio.lock);
    audio.sceneLines.pending = nullptr;
    audio.sceneLines.played.DestroyAll();
}

TEST_F(RehearsalAudioTest, SceneWalkPlaysTheLinesInOrderWithTheBellBeforeTheOwnLine)
{
    // Romeo is the player, so Romeo's 880 Hz line is replaced by the bell and is never heard.
    SetProfile(u"PlayerCharacter", u"Romeo");
    struct Case {
        char16_t const* speakBusiness;
        std::vector<std::string> heard;
    } const cases[] = {
        {u"No", {"440", "bell", "660", "770"}},
        {u"Yes", {"440", "550", "bell", "660", "770"}},
    };
    int take = 0;
    for (auto const& c : cases) {
        SCOPED_TRACE(ZEP::ToStdUTF8(c.speakBusiness));
        SetProfile(u"SpeakBusiness", c.speakBusiness);
        // Romeo's line records a take, so each case gives its run an audible microphone file.
        Mic(++take, SpokenTake());
        ZEP::ScriptLines lines;
        lines.Add(Line(u"Juliet", LineFile("juliet1", 440)));
        lines.Add(Line(u"Stage Manager", LineFile("business", 550)));
        lines.Add(Line(u"Romeo", LineFile("romeo", 880)));
        lines.Add(Line(u"Nurse", LineFile("nurse", 660)));
        lines.Add(Line(u"Juliet", LineFile("juliet2", 770)));
        int const before = RunCount();
        WalkScene(lines);
        ASSERT_TRUE(WaitForLoopEnd());
        std::vector<std::string> const heard = Heard();
        EXPECT_EQ(std::vector<std::string>(heard.begin() + before, heard.end()), c.heard);
        // The walk moves every line out of pending.
        EXPECT_EQ(lines.Size(), 0u);
        ZEP::CritSectionLock hold(&audio.lock);
        // played holds all five lines, the skipped business and the user's own line included.
        ASSERT_EQ(audio.sceneLines.played.Size(), 5u);
        EXPECT_EQ(audio.sceneLines.played[0].first, String(u"Juliet"));
        audio.sceneLines.pending = nullptr;
        audio.sceneLines.played.DestroyAll();
    }
    // A line plays at its own level.
    platform::audio::WavSamples const first = ReadRun(1);
    // Run 1 is the first case's 440 Hz line. Its level is compared with 0.5/√2, the RMS of a sine
    // of peak 0.5.
    EXPECT_NEAR(PlayedRms(first), 0.5 / std::sqrt(2.0), 0.05);
}

// A line asked for just as the last line's run ended (the mixer's next press while a line
// plays): it is played then, and never left over for the next scene to play in its place.
TEST_F(RehearsalAudioTest, ALineAskedForAsTheLastRunEndsIsPlayedAndNotLeftForTheNextScene)
{
    SetProfile(u"PlayerCharacter", u"Audience");
    int const before = RunCount();
    // A single line played outside any scene. The wait covers its run and the end of its loop.
    audio.PlayLine(ZEP::FromStdUTF8(LineFile("asked", 550)));
    ASSERT_TRUE(WaitUntil([&] { return RunCount() > before; }, kLong));
    ASSERT_TRUE(WaitForLoopEnd());

    ZEP::ScriptLines lines;
    lines.Add(Line(u"Juliet", LineFile("juliet", 440)));
    lines.Add(Line(u"Nurse", LineFile("nurse", 660)));
    WalkScene(lines);
    ASSERT_TRUE(WaitForLoopEnd());
    std::vector<std::string> const heard = Heard();
    EXPECT_EQ(std::vector<std::string>(heard.begin() + before, heard.end()),
              (std::vector<std::string>{"550", "440", "660"}));
    ZEP::CritSectionLock hold(&audio.lock);
    audio.sceneLines.pending = nullptr;
    audio.sceneLines.played.DestroyAll();
}

TEST_F(RehearsalAudioTest, SceneOfStageLinesOnlyOrOfNoLinesEndsWithoutASound)
{
    // Both lines are stage business, and business is not spoken, so the first walk has nothing to
    // play.
    SetProfile(u"SpeakBusiness", u"No");
    ZEP::ScriptLines lines;
    lines.Add(Line(u"Stage Manager", LineFile("cue1", 550)));
    lines.Add(Line(u"Stage Manager", LineFile("cue2", 660)));
    WalkScene(lines);
    ASSERT_TRUE(WaitForLoopEnd());
    ZEP::ScriptLines empty;
    // An empty walk must also end the loop.
    WalkScene(empty);
    ASSERT_TRUE(WaitForLoopEnd());
    // Neither walk produced a single speaker run.
    EXPECT_EQ(RunCount(), 0);
    ZEP::CritSectionLock hold(&audio.lock);
    audio.sceneLines.pending = nullptr;
}

// A name before each line, rendered once; a name that cannot be rendered is left out at once.
TEST_F(RehearsalAudioTest, SpokenNamesAreRenderedOnceAndAFailedRenderDoesNotHoldTheScene)
{
    // Names its files after the spoken text inside the application's folder. When works is true it
    // writes a name tone, and renders counts every call.
    struct Voice : RehearsalAudio::NameVoice {
        explicit Voice(std::string folder)
            : folder(std::move(folder))
        {
        }
        String GetSpokenWavPath(String text) override
        {
            return ZEP::FromStdUTF8(folder + "/") + text + u".wav";
        }
        void SpeakLineToWav(String text, String) override
        {
            ++renders;
            if (works)
                apptest::WriteMonoWav(ZEP::ToStdUTF8(GetSpokenWavPath(text)), 48000,
                                      apptest::Tone(kNameHz, 0.3));
        }
        std::string folder;
        bool works = true;
        int renders = 0;
    } voice(t.folder.Root());
    audio.nameVoice = &voice;
    SetProfile(u"SpeakNames", u"Yes");
    SetProfile(u"SpeakBusiness", u"Yes");
    std::string const line = LineFile("juliet", 440);
    // The first walk renders the name and the second reuses the file. The third finds the file
    // removed and a render that fails.
    for (bool works : {true, true, false}) {
        voice.works = works;
        if (!works)
            fs::remove(t.folder.Path("Juliet.wav"));
        ZEP::ScriptLines lines;
        lines.Add(Line(u"Juliet", line));
        int const before = RunCount();
        WalkScene(lines);
        ASSERT_TRUE(WaitForLoopEnd());
        std::vector<std::string> const heard = Heard();
        std::vector<std::string> const expected =
            works ? std::vector<std::string>{"name", "440"} : std::vector<std::string>{"440"};
        EXPECT_EQ(std::vector<std::string>(heard.begin() + before, heard.end()), expected);
    }
    // Two renders: the first walk and the third. The second walk found the file already there.
    EXPECT_EQ(voice.renders, 2) << "rendered once, then again only after the file had gone";
    EXPECT_NE(Log().find("The name Juliet was not spoken"), std::string::npos) << Log();
    ZEP::CritSectionLock hold(&audio.lock);
    audio.sceneLines.pending = nullptr;
    // The local voice goes out of scope at the end of the test, so the hub is pointed back at its
    // own voice.
    audio.nameVoice = audio.speakersVoice.get();
}

// The program's own voices: a name's voice is written once, as it is played, and plays whole
// before its line; a voice left by an older installation (its 16 kHz rendering converted to
// 48 kHz stereo) plays as it is.
TEST_F(RehearsalAudioTest, NameVoicesAreWrittenOnceAndPlayWholeBeforeTheirLines)
{
    fs::path const playbacks = t.folder.Dir() / "Playbacks" / "P1";
    fs::create_directories(playbacks);
    Speakers& speakers = t.app->speakers;
    // The file the program's voice would use for Juliet. It is written first as a 16 kHz tone and
    // then converted in place to 48 kHz stereo.
    std::string const older = ZEP::ToStdUTF8(speakers.GetSpokenWavPath(u"Juliet"));
    apptest::WriteMonoWav(older, 16000, apptest::Tone(kNameHz, 0.4, 0.5, 16000));
    ASSERT_EQ(testsupport::ErrorText(ZEP::WavFile::Convert(ZEP::FromStdUTF8(older), typeid(short),
                                                           ZEP::StereoInterleaved, 48000.0)),
              "");
    SetProfile(u"SpeakNames", u"Yes");
    SetProfile(u"PlayerCharacter", u"Audience");
    // Non-ASCII names, to exercise the paths of their voice files.
    char16_t const* const names[] = {u"Офелия", u"Zoë Ærø-Łódź"};
    ZEP::ScriptLines lines;
    lines.Add(Line(names[0], LineFile("ophelia", 440)));
    lines.Add(Line(names[1], LineFile("zoe", 550)));
    lines.Add(Line(u"Juliet", LineFile("juliet", 660)));
    // Counts the writes to each file in the playbacks folder while the scene plays.
    testsupport::FilesRead watch(playbacks.string());
    ASSERT_TRUE(watch.Watching());
    int const before = RunCount();
    WalkScene(lines);
    ASSERT_TRUE(WaitForLoopEnd());
    std::vector<std::string> const heard = Heard();
    // The two new names are rendered speech ("sound"). Juliet's existing file is the name tone.
    EXPECT_EQ(std::vector<std::string>(heard.begin() + before, heard.end()),
              (std::vector<std::string>{"sound", "440", "sound", "550", "name", "660"}));

    std::map<std::string, int> const written = watch.Written();
    for (size_t i = 0; i < std::size(names); ++i) {
        std::string const path = ZEP::ToStdUTF8(speakers.GetSpokenWavPath(names[i]));
        SCOPED_TRACE(path);
        auto const found = written.find(fs::path(path).filename().string());
        // Each new voice file is written exactly once, and a file never written counts as 0.
        EXPECT_EQ(found == written.end() ? 0 : found->second, 1) << "written once";
        ZEP::WavFile voice;
        std::string const unread = testsupport::ErrorText(voice.Read(ZEP::FromStdUTF8(path)));
        EXPECT_EQ(unread, "");
        if (!unread.empty())
            continue;
        EXPECT_EQ(voice.channels, 2);
        EXPECT_EQ(voice.sampleRate, 48000u);
        // Played whole: the speakers gave at least every frame of the voice.
        if (RunCount() >= before + 2 * int(i) + 1) {
            platform::audio::WavSamples const run = ReadRun(before + 2 * int(i) + 1);
            double const runSeconds = double(run.samples.size()) / std::max(1u, run.channels) / run.rate;
            // A frame of 16-bit stereo is 4 bytes. For example, 192000 bytes at 48000 Hz is 1 s,
            // which the run must reach.
            EXPECT_GE(runSeconds, double(voice.dataSize) / 4 / voice.sampleRate);
        }
    }
    // The older file already existed, so it was played as it was and not written again.
    EXPECT_EQ(written.count("Juliet.wav"), 0u) << "the older voice is kept";
    ZEP::CritSectionLock hold(&audio.lock);
    audio.sceneLines.pending = nullptr;
    audio.sceneLines.played.DestroyAll();
}

// A stop that the loop does not acknowledge in time is reported, and the run is still the
// loop's until it has acknowledged.
TEST_F(RehearsalAudioTest, StopThatTimesOutSaysSoAndTheLoopStaysOwnerOfItsRun)
{
    // Rendering blocks, for at most 60 s, until Release. entered is set first so that the test
    // knows the loop is inside. Its path is never present, so the loop always renders.
    struct Voice : RehearsalAudio::NameVoice {
        String GetSpokenWavPath(String) override { return u"/nonexistent/name.wav"; }
        void SpeakLineToWav(String, String) override
        {
            entered = true;
            std::unique_lock<std::mutex> hold(lock);
            changed.wait_for(hold, std::chrono::seconds(60), [&] { return released; });
        }
        void Release()
        {
            std::lock_guard<std::mutex> hold(lock);
            released = true;
            changed.notify_all();
        }
        std::atomic<bool> entered{false};
        std::mutex lock;
        std::condition_variable changed;
        bool released = false;
    } voice;
    audio.nameVoice = &voice;
    SetProfile(u"SpeakNames", u"Yes");
    ZEP::ScriptLines lines;
    lines.Add(Line(u"Juliet", LineFile("juliet", 440)));
    lines.Add(Line(u"Nurse", LineFile("nurse", 660)));
    WalkScene(lines);
    // The loop is now held inside the render and cannot acknowledge a stop.
    ASSERT_TRUE(WaitUntil([&] { return voice.entered.load(); }, kLong));
    // The stop gives up after the wait named in the log entry and returns false.
    EXPECT_FALSE(audio.StopRecordingLoop());
    EXPECT_NE(Log().find("The recording loop did not stop within 5 seconds"), std::string::npos) << Log();
    EXPECT_TRUE(audio.LoopRunning());
    // A new start is refused while the old loop still owns its run.
    EXPECT_FALSE(audio.StartRecordingLoop(true));
    // The loop continues and finds the stop still waiting.
    voice.Release();
    ASSERT_TRUE(WaitForLoopEnd());
    // The stop was honoured before Juliet's line was played.
    EXPECT_EQ(RunCount(), 0) << "the stop waiting in its event ends the run before the line";
    // One of the two lines is left pending.
    EXPECT_EQ(lines.Size(), 1u);
    ZEP::CritSectionLock hold(&audio.lock);
    audio.sceneLines.pending = nullptr;
    audio.nameVoice = audio.speakersVoice.get();
}

TEST_F(RehearsalAudioTest, StopDuringASpokenNameEndsTheRun)
{
    struct Voice : RehearsalAudio::NameVoice {
        explicit Voice(std::string path)
            : path(std::move(path))
        {
        }
        String GetSpokenWavPath(String) override { return ZEP::FromStdUTF8(path); }
        void SpeakLineToWav(String, String) override {}
        std::string path;
    } voice(LineFile("longname", kNameHz, 120.0));
    audio.nameVoice = &voice;
    SetProfile(u"SpeakNames", u"Yes");
    ZEP::ScriptLines lines;
    lines.Add(Line(u"Juliet", LineFile("juliet", 440)));
    WalkScene(lines);
    // Run 1 is the name, which is now playing.
    ASSERT_TRUE(WaitUntil([&] { return RunExists(1); }, kLong));
    // A stop during the name is acknowledged in time.
    EXPECT_TRUE(audio.StopRecordingLoop());
    EXPECT_FALSE(audio.LoopRunning());
    ZEP::CritSectionLock hold(&audio.lock);
    audio.sceneLines.pending = nullptr;
    audio.nameVoice = audio.speakersVoice.get();
}

TEST_F(RehearsalAudioTest, SkipForwardAndBackCountTheLinesAsThePlayerSeesThem)
{
    // Index 1 is the stage business. The files a to e identify the lines by position.
    char16_t const* const names[] = {u"Juliet", u"Stage Manager", u"Nurse", u"Juliet", u"Romeo"};
    char16_t const* const files[] = {u"a", u"b", u"c", u"d", u"e"};
    struct Case {
        char const* what;
        bool forward;
        int playedBefore; // lines of the scene already moved to played
        char16_t const* current;
        int count;
        char16_t const* business;
        int playedAfter;
    } const cases[] = {
        {"a line that has started counts as skipped", true, 1, u"a", 1, u"No", 1},
        {"the line at the head is skipped", true, 0, u"a", 1, u"No", 1},
        {"unspoken business does not count", true, 0, u"a", 2, u"No", 3},
        {"spoken business counts", true, 0, u"a", 2, u"Yes", 2},
        {"skipping past the end stops there", true, 0, u"a", 9, u"No", 5},
        {"the playing line and the one before", false, 3, u"c", 1, u"No", 0},
        {"spoken business is one line back", false, 3, u"c", 1, u"Yes", 1},
        {"the line at the head stays", false, 3, u"d", 1, u"No", 2},
        {"nothing played, nothing moves", false, 0, u"a", 1, u"No", 0},
    };
    // For example, the case "unspoken business does not count" skips a, does not count the
    // business b, counts c as the second line, and ends with three played. Going back from c by
    // one with business not spoken passes b and reaches a, so all three return to pending.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        SetProfile(u"SpeakBusiness", c.business);
        ZEP::ScriptLines pending;
        for (int i = 0; i < 5; ++i)
            pending.Add(ZEP::ScriptLine{names[i], files[i]});
        ZEP::CritSectionLock hold(&audio.lock);
        ZEP::SceneLines& scene = audio.sceneLines;
        scene.pending = &pending;
        scene.played.DestroyAll();
        // Simulates lines that have already been played by moving them from the head of pending.
        for (int i = 0; i < c.playedBefore; ++i)
            scene.MoveHeadToPlayed();
        if (c.forward)
            scene.SkipForward(c.current, c.count);
        else
            scene.SkipBack(c.current, c.count);
        EXPECT_EQ(int(scene.played.Size()), c.playedAfter);
        // Every line is in exactly one of the two lists.
        EXPECT_EQ(int(pending.Size()), 5 - c.playedAfter);
        if (pending.Size() > 0) {
            // The head of pending is the line just after the last one played.
            EXPECT_EQ(pending[0].second, String(files[c.playedAfter]));
        }
        scene.pending = nullptr;
        scene.played.DestroyAll();
    }
}

// A take that cannot start is reported on the page and the run ends: no job to record for, or
// a microphone that refuses to start.
class RefusingMicrophoneTest : public RehearsalAudioTest {
protected:
    // A microphone with no files that fails when started, and the usual speakers.
    RefusingMicrophoneTest()
        : RehearsalAudioTest("[capture Mic]\nfault = start\n[playback Speakers]\nrecord = out/spk\n")
    {
    }
};

TEST_F(RehearsalAudioTest, TakeWithoutAJobIsReportedAndNotShownAsRecording)
{
    // Without a job there is nothing to record for. The start still returns true, and the failure
    // arrives on a page.
    t.app->productionStore.currentJob.reset();
    ASSERT_TRUE(audio.StartRecordingLoop(false));
    std::string const page = t.Ui().WaitForTempPage(
        [](std::string const& text) {
            return text.find("The recording could not start.") != std::string::npos;
        },
        0, kLong);
    ASSERT_FALSE(page.empty());
    // The page file names the cause as well as the headline.
    EXPECT_NE(testsupport::ReadFile(page).find("No job is open to record for."), std::string::npos);
    EXPECT_FALSE(audio.LoopRunning());
    EXPECT_NE(Log().find("The take could not start"), std::string::npos) << Log();
    // Answering the box lets the failed run finish.
    EXPECT_TRUE(t.Ui().AnswerAskBox(true));
}

TEST_F(RefusingMicrophoneTest, TakeThatTheMicrophoneRefusesIsReportedAndNotShownAsRecording)
{
    ASSERT_TRUE(audio.StartRecordingLoop(false));
    std::string const page = t.Ui().WaitForTempPage(
        [](std::string const& text) {
            return text.find("The recording could not start.") != std::string::npos;
        },
        0, kLong);
    ASSERT_FALSE(page.empty());
    EXPECT_FALSE(audio.LoopRunning());
    EXPECT_TRUE(t.Ui().AnswerAskBox(true));
    // The bell played before the microphone refused, and nothing was played after it.
    EXPECT_EQ(Heard(), std::vector<std::string>{"bell"});
    EXPECT_FALSE(audio.BackEnd()->IsCaptureRunning());
}

// ---- devices that fail: told in the user's language with the device's words, the run ended

namespace {

// Beside the standard devices: speakers and microphones that fail in every way a device does.
std::string FailingDevices()
{
    // Adds the failing devices to the standard ones, so Mic and Speakers remain available for each
    // case to pair with them.
    return StandardDevices() +
        "[playback Broken Speakers]\nfault = init\n"
        "[playback Refusing Speakers]\nfault = start\n"
        "[playback Silent Speakers]\nfault = silent\n"
        "[playback Pulled Speakers]\nfault = unplug\n"
        "[playback Folderless Speakers]\nrecord = no folder/spk\n"
        // One file each run: the same for the run of each language.
        "[capture Folder Mic]\nwav = Zoë's takes\nwav = Zoë's takes\n"
        "[capture Missing Mic]\nwav = missing take.wav\nwav = missing take.wav\n"
        "[capture Silent Mic]\nfault = silent\n"
        "[capture Pulled Mic]\nfault = unplug\n";
}

class DeviceFailuresTest : public RehearsalAudioTest {
protected:
    DeviceFailuresTest()
        : RehearsalAudioTest(FailingDevices())
    {
        // Created so that Folder Mic's file exists but is a folder, not a missing file.
        fs::create_directories(devicesFolder.Dir() / "Zoë's takes");
    }

    // Waits for the box that holds every part (HTML-escaped as the page has them), answers it
    // and gives its text; empty when none came.
    std::string Box(std::vector<String> const& parts, size_t from)
    {
        // from is the number of pages already shown, so a box from an earlier case never matches.
        // Every part must appear HTML-escaped, as the page has it.
        std::string const box = t.Ui().WaitForTempPage(
            [&](std::string const& page) {
                if (page.find("askbox_placeholder") == std::string::npos)
                    return false;
                for (String const& part : parts)
                    if (page.find(ZEP::ToStdUTF8(ZEP::HtmlEscape(part))) == std::string::npos)
                        return false;
                return true;
            },
            from, kLong);
        // When no box came, the failure shows the last page shown, if one came after from.
        if (box.empty()) {
            auto const shown = t.Ui().ShownTempPages();
            ADD_FAILURE() << "no such box; the last page shown: "
                          << (shown.size() > from ? testsupport::ReadFile(shown.back())
                                                  : std::string("none"));
            return std::string();
        }
        // The box is answered so that the run can end.
        EXPECT_TRUE(t.Ui().AnswerAskBox(true));
        return testsupport::ReadFile(box);
    }
};

} // namespace

// Speakers that fail to open, to start, to call back, to write, that are not there or are pulled
// out while they play: the bell of a recording and the lines of a scene are told once, in German
// and in French, with the device's own words; the run ends, nothing is counted as played.
TEST_F(DeviceFailuresTest, FailingSpeakersStopTheRecordingAndTheSceneAndSayWhy)
{
    // Compared with its translation below, which proves that the chosen language is active.
    String const stopped = u"Playing and recording have stopped because a sound device failed. Check that it "
                           u"is connected, or choose another under Audio Devices.";
    struct Case {
        char16_t const* speakers;
        char16_t const* translated; // the program's part of the device's words, or null
        std::string words;
    } const cases[] = {
        {u"Broken Speakers", u"Could not set up speaker-headphones",
         "Simulated open failure of Broken Speakers"},
        {u"Refusing Speakers", u"Failed to start playback device:",
         "Simulated start failure of Refusing Speakers"},
        {u"Silent Speakers", u"The speakers did not start:", "Silent Speakers"},
        {u"Pulled Speakers", u"The speakers stopped working:", "Pulled Speakers was unplugged"},
        // Each run of the speakers has a file of its own: spk-1.wav, spk-2.wav ...
        {u"Folderless Speakers", u"Failed to start playback device:",
         "Cannot create " + devicesFolder.Path("no folder/spk-")},
        {u"Folderless Speakers", u"Failed to start playback device:", ".wav: No such file or directory"},
        {u"Unplugged", u"Cannot find headphone-speaker", "Unplugged"},
    };
    SetProfile(u"PlayerCharacter", u"Romeo");
    int language = 0;
    for (Case const& c : cases) {
        for (bool scene : {false, true}) {
            // Each case runs once as a recording and once as a scene. language alternates from 0,
            // so a case's recording is told in German and its scene in French.
            std::string const name = language++ % 2 ? "French" : "German";
            SCOPED_TRACE(ZEP::ToStdUTF8(c.speakers) + (scene ? " in a scene, " : " recording, ") + name);
            t.UseLanguage(name, {});
            ASSERT_NE(ZEP::NATIVE(stopped), stopped) << "the translated text";
            // Each pass opens the speakers being tested, paired with the working Mic.
            audio.OpenAudioDevices(u"Mic", c.speakers);
            // Only pages shown after this point can be this pass's box.
            size_t const from = t.Ui().ShownTempPages().size();
            ZEP::ScriptLines lines;
            if (scene) {
                for (double hz : {440.0, 550.0, 660.0})
                    lines.Add(Line(u"Juliet", LineFile("juliet " + std::to_string(int(hz)), hz)));
                WalkScene(lines);
            } else {
                ASSERT_TRUE(audio.StartRecordingLoop(false));
            }
            std::string const box =
                Box({ZEP::NATIVE(stopped), ZEP::NATIVE(c.translated), ZEP::FromStdUTF8(c.words)}, from);
            ASSERT_FALSE(box.empty()) << Log();
            ASSERT_TRUE(WaitForLoopEnd());
            EXPECT_FALSE(audio.BackEnd()->IsPlaybackRunning());
            {
                ZEP::CritSectionLock hold(&audio.lock);
                if (scene) {
                    // The first of the three lines failed, so two lines remain pending.
                    EXPECT_EQ(audio.sceneLines.pending->Size(), 2u) << "the scene stopped at its first line";
                }
                audio.sceneLines.pending = nullptr;
                audio.sceneLines.played.DestroyAll();
            }
            // Told once: no second box.
            EXPECT_TRUE(t.Ui()
                            .WaitForTempPage(
                                [](std::string const& page) {
                                    return page.find("askbox_placeholder") != std::string::npos;
                                },
                                t.Ui().ShownTempPages().size(), std::chrono::milliseconds(300))
                            .empty());
        }
    }
    // Later tests expect English.
    t.UseLanguage("English", {});
}

// Microphones whose file is a folder or missing, that never call back or are pulled out during a
// take: told in German and French with the device's words and the file with its cause.
TEST_F(DeviceFailuresTest, FailingMicrophonesStopTheRecordingAndSayWhy)
{
    struct Case {
        char16_t const* microphone;
        char16_t const* message;
        char16_t const* translated;
        std::string words;
    } const cases[] = {
        {u"Folder Mic", u"The recording could not start.", u"Failed to start microphone:",
         devicesFolder.Path("Zoë's takes") + ": it is a folder, not a WAV file"},
        {u"Missing Mic", u"The recording could not start.", u"Failed to start microphone:",
         devicesFolder.Path("missing take.wav") + ": No such file or directory"},
        {u"Silent Mic", u"The recording could not start.", u"The microphone did not start:", "Silent Mic"},
        {u"Pulled Mic",
         u"Playing and recording have stopped because a sound device failed. Check that it is connected, or "
         u"choose another under Audio Devices.",
         u"The microphone stopped working:", "Pulled Mic was unplugged"},
        {u"Unplugged", u"The recording could not start.", u"Cannot find microphone", "Unplugged"},
    };
    // The language is the outer loop here, so every microphone is told in both languages.
    for (std::string const name : {"German", "French"}) {
        t.UseLanguage(name, {});
        for (Case const& c : cases) {
            SCOPED_TRACE(ZEP::ToStdUTF8(c.microphone) + ", " + name);
            // Each case pairs the failing microphone with the working Speakers.
            audio.OpenAudioDevices(c.microphone, u"Speakers");
            size_t const from = t.Ui().ShownTempPages().size();
            ASSERT_TRUE(audio.StartRecordingLoop(false));
            std::string const box =
                Box({ZEP::NATIVE(c.message), ZEP::NATIVE(c.translated), ZEP::FromStdUTF8(c.words)}, from);
            ASSERT_FALSE(box.empty()) << Log();
            // The text came translated, not in English.
            ASSERT_NE(ZEP::NATIVE(c.translated), String(c.translated)) << "the translated text";
            ASSERT_TRUE(WaitForLoopEnd());
            EXPECT_FALSE(audio.BackEnd()->IsCaptureRunning());
        }
    }
    t.UseLanguage("English", {});
}

// A line of a scene that cannot be played (a 24-bit take) is told with the file and the scene
// goes on with the next line.
TEST_F(DeviceFailuresTest, ALineThatCannotBePlayedIsToldAndTheSceneGoesOn)
{
    // A RIFF header written byte by byte. le appends a value in little-endian form over n bytes.
    std::string const bad = t.folder.Path("Zoë's line.wav");
    std::string bytes = "RIFF";
    auto le = [&](uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            bytes += static_cast<char>(v >> (8 * i));
    };
    // The RIFF size is 36 header bytes plus 14400 data bytes.
    le(36 + 4800 * 3, 4);
    bytes += "WAVEfmt ";
    // Each 32-bit write packs two 16-bit fields, the low one first: PCM format and one channel;
    // the rate; 144000 bytes per second; a block of 3 bytes and 24 bits.
    for (uint32_t v : {16u, 1u | (1u << 16), 48000u, 48000u * 3, 3u | (24u << 16)})
        le(v, 4);
    bytes += "data";
    le(4800 * 3, 4);
    // 4800 frames of 3 bytes each, or 0.1 s at 48 kHz.
    bytes += std::string(4800 * 3, '\x10');
    testsupport::WriteFile(bad, bytes);
    t.UseLanguage("German", {});
    String const message = u"This sound could not be played and was left out:";
    ASSERT_NE(ZEP::NATIVE(message), message);
    ZEP::ScriptLines lines;
    lines.Add(Line(u"Juliet", bad));
    lines.Add(Line(u"Juliet", LineFile("juliet", 660)));
    WalkScene(lines);
    // from is 0 because no page has been shown before in this test.
    std::string const box = Box({ZEP::NATIVE(message), ZEP::FromStdUTF8(bad)}, 0);
    EXPECT_FALSE(box.empty()) << Log();
    ASSERT_TRUE(WaitForLoopEnd());
    // The unplayable line left no run, and the next line played.
    EXPECT_EQ(Heard(), std::vector<std::string>{"660"});
    t.UseLanguage("English", {});
    ZEP::CritSectionLock hold(&audio.lock);
    audio.sceneLines.pending = nullptr;
}

// ---- sound lost behind a recording chain held up

namespace {

// Holds the recording chain's analysis, once armed, as a computer too busy to take the
// microphone's sound would: each step waits until released, never longer than kLong.
struct ChainHold {
    // Arms the hold for the next analysis step. waiting is cleared so that a stale flag from an
    // earlier case does not count.
    void Arm()
    {
        std::lock_guard<std::mutex> hold(mutex);
        held = true;
        waiting = false;
    }
    // Releases any step waiting now. Later steps pass until Arm is called again.
    void Release()
    {
        std::lock_guard<std::mutex> hold(mutex);
        held = false;
        changed.notify_all();
    }
    bool Waiting()
    {
        std::lock_guard<std::mutex> hold(mutex);
        return waiting;
    }
    // Installed as the analyser's step hook. Unarmed, its predicate is already true and it returns
    // at once. Armed, it waits until Release or kLong.
    static void Step(void* argument)
    {
        auto& self = *static_cast<ChainHold*>(argument);
        std::unique_lock<std::mutex> hold(self.mutex);
        // Recorded under the same mutex that Waiting reads, so the test sees whether a step found
        // the chain held.
        self.waiting = self.held;
        self.changed.wait_for(hold, kLong, [&] { return !self.held; });
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool waiting = false;
};

// Outlives every chain task that may call it.
ChainHold chainHold;

// The devices at 20 times their pace: ten seconds of sound wait for the chain in half a second.
class LostSoundTest : public RehearsalAudioTest {
protected:
    // Devices at 20 times their pace, with the standard device list.
    LostSoundTest()
        : RehearsalAudioTest(StandardDevices(), 20.0)
    {
        // Every analysis step now passes through chainHold.
        ZEP::CaptureAnalyser::SetStepHook(&ChainHold::Step, &chainHold);
    }
    ~LostSoundTest() override
    {
        // Released before the hook is removed, so no step is left waiting for up to kLong during
        // teardown.
        chainHold.Release();
        ZEP::CaptureAnalyser::SetStepHook(nullptr, nullptr);
    }
};

} // namespace

// The chain is held behind the microphone past the ten seconds that wait for it: a take, and a
// line spoken in a scene, that lost sound are told in the user's language with the milliseconds
// lost; the take is kept, the run goes on once the box is answered.
TEST_F(LostSoundTest, ATakeOrASceneLineThatLostSoundIsToldWithTheMillisecondsLost)
{
    t.UseLanguage("German", {});
    // Manual playback, so the take is not played back after the box.
    SetProfile(u"RecordingPlayback", u"Manual");
    // The scene's only line is Romeo's, which is the user's line and so is recorded.
    SetProfile(u"PlayerCharacter", u"Romeo");
    struct Case {
        bool scene;
        char16_t const* lost;
        char16_t const* todo;
    } const cases[] = {
        {false, u"The take lost sound while the computer was too busy to record it:",
         u"Listen to it and record the line again if anything is missing."},
        {true, u"Your line lost sound while the computer was too busy to listen to it:",
         u"If the scene went on before you had finished, play it again."},
    };
    int run = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.scene ? "scene" : "take");
        Mic(++run, SpokenTake());
        // Armed before the run starts, so the run's first analysis step holds.
        chainHold.Arm();
        std::string const named = t.folder.Path("Zoë's take " + std::to_string(run) + ".wav");
        ZEP::ScriptLines lines;
        if (c.scene) {
            lines.Add(Line(u"Romeo", LineFile("romeo", 880)));
            // Scene case: the walk records the player's line as the microphone's next run.
            WalkScene(lines);
        } else {
            audio.namedTake = ZEP::FromStdUTF8(named);
            ASSERT_TRUE(audio.StartRecordingLoop(false));
        }
        // A second of sound lost behind the held chain, then the chain takes what waited.
        ASSERT_TRUE(WaitUntil([&] { return chainHold.Waiting(); }, kLong)) << Log();
        // MissingUs counts microseconds, so 1000000 is one second of sound lost.
        ASSERT_TRUE(WaitUntil([&] { return audio.captureManager.drops.MissingUs() >= 1000000; }, kLong));
        chainHold.Release();

        std::string const lost = ZEP::ToStdUTF8(ZEP::HtmlEscape(ZEP::NATIVE(c.lost)));
        ASSERT_NE(lost, ZEP::ToStdUTF8(c.lost)) << "the German text";
        std::string const box = t.Ui().WaitForTempPage(
            [&](std::string const& page) {
                return page.find("askbox_placeholder") != std::string::npos &&
                    page.find(lost) != std::string::npos;
            },
            0, kLong);
        ASSERT_FALSE(box.empty()) << Log();
        std::string const text = testsupport::ReadFile(box);
        // The number follows the translated text after a space, and atoi reads its leading digits.
        // For example, "… 1240 ms." gives 1240.
        size_t const at = text.find(lost) + lost.size();
        int const ms = std::atoi(text.c_str() + at);
        EXPECT_GE(ms, 1000) << text;
        // The whole form "<text> <ms> ms." must appear.
        EXPECT_NE(text.find(lost + " " + std::to_string(ms) + " ms."), std::string::npos) << text;
        EXPECT_NE(text.find(ZEP::ToStdUTF8(ZEP::HtmlEscape(ZEP::NATIVE(c.todo)))), std::string::npos) << text;
        EXPECT_TRUE(t.Ui().AnswerAskBox(true));
        ASSERT_TRUE(WaitForLoopEnd());
        // The named file is only used in the take case. A line spoken in a scene is never saved
        // there.
        EXPECT_EQ(fs::exists(named), !c.scene) << "a take is kept, a line spoken in a scene is not";
        EXPECT_NE(Log().find("The sound of the microphone Mic was lost for"), std::string::npos) << Log();
        ZEP::CritSectionLock hold(&audio.lock);
        audio.sceneLines.pending = nullptr;
        audio.sceneLines.played.DestroyAll();
    }
    t.UseLanguage("English", {});
}

TEST_F(RehearsalAudioTest, AfterSuspendAndResumeANewBackEndPlaysAndRecords)
{
    // Kept only to compare addresses with the new back end.
    ZEP::AudioManagerImp* const old = audio.BackEnd();
    t.app->OnSuspend();
    t.app->OnResume();
    ASSERT_NE(audio.BackEnd(), nullptr);
    EXPECT_NE(audio.BackEnd(), old);
    // The device manager and the hub use the same new back end.
    EXPECT_EQ(audio.deviceManager.GetBackEnd(), audio.BackEnd());
    // The back end changed, so the clock must attach to the new one's microphone.
    Count();
    SetProfile(u"RecordingPlayback", u"Manual");
    Mic(1, SpokenTake());
    ASSERT_TRUE(audio.StartRecordingLoop(false));
    // With Manual playback, run 2 is the bell for the next take, so the first take has already
    // been handled.
    ASSERT_TRUE(WaitUntil([&] { return RunExists(2); }, kLong));
    EXPECT_TRUE(audio.StopRecordingLoop());
    EXPECT_TRUE(fs::exists(TakePath(1)));
    EXPECT_EQ(Heard(), (std::vector<std::string>{"bell", "bell"}));
}

// The application goes while a take is being recorded: the loop and the devices stop first.
TEST_F(RehearsalAudioTest, DestroyingTheApplicationWhileRecordingStopsTheLoopAndTheDevices)
{
    // Four sentences joined, long enough that the application is destroyed while the take is still
    // recording.
    std::vector<float> longTake = SpokenTake();
    for (int i = 0; i < 3; ++i) {
        std::vector<float> const more = SpokenTake();
        longTake.insert(longTake.end(), more.begin(), more.end());
    }
    Mic(1, longTake);
    ASSERT_TRUE(audio.StartRecordingLoop(false));
    // More than 16000 frames is more than one second at 16 kHz, so the take is well under way.
    ASSERT_TRUE(WaitUntil([&] { return counting->frames.load() > 16000; }, kLong));
    t.Destroy();
    // The take was cut off by the end, and no file was kept.
    EXPECT_FALSE(fs::exists(TakePath(1))) << "a take cut off by the end is discarded";
}

// ---- the choice of the audio devices

namespace {

struct MissingDevice {
    char const* devices;
    char const* message;
};

} // namespace

class MissingDeviceTest : public RehearsalAudioTest, public ::testing::WithParamInterface<MissingDevice> {
protected:
    MissingDeviceTest()
        : RehearsalAudioTest(GetParam().devices)
    {
    }
};

TEST_P(MissingDeviceTest, TellsTheUserAndQuits)
{
    // Run on its own thread because StartAudioDevices does not return until the box is answered.
    auto started = std::async(std::launch::async, [&] { return audio.StartAudioDevices(); });
    std::string const message = GetParam().message;
    std::string const page = t.Ui().WaitForTempPage(
        [&](std::string const& text) { return text.find(message) != std::string::npos; }, 0, kLong);
    EXPECT_FALSE(page.empty()) << "no page told: " << message;
    EXPECT_TRUE(t.Ui().AnswerAskBox(true));
    // Returns once the box is answered.
    ASSERT_EQ(started.wait_for(kLong), std::future_status::ready);
    EXPECT_FALSE(started.get());
    // Drains the interface's queue before its posted messages are checked.
    EXPECT_TRUE(t.Ui().Drain());
    EXPECT_TRUE(Contains(t.Ui().Posted(), "QuitAppMessage"));
}

// One device list has no microphone and the other has no speakers. Each case expects its own
// message.
INSTANTIATE_TEST_SUITE_P(
    AudioDevices, MissingDeviceTest,
    ::testing::Values(
        MissingDevice{"[playback Speakers]\n",
                      "Problem finding any connected microphone device. Quillora needs to use a microphone."},
        MissingDevice{"[capture Mic]\n",
                      "Problem finding any connected audio output device. Quillora needs a "
                      "speaker or headphones."}));

class DeviceChoiceTest : public RehearsalAudioTest {
protected:
    // Two devices of each kind, so a page can show which one is selected.
    DeviceChoiceTest()
        : RehearsalAudioTest(
              "[capture Desk Mic]\n[capture Mic]\n[playback Headphones]\n[playback Speakers]\n")
    {
    }

    // The temporary pages shown from position from on whose text holds the select lists.
    std::string DevicesPage(size_t from)
    {
        // Waits with the helper's default timeout, and returns empty text when no such page comes.
        std::string const path = t.Ui().WaitForTempPage(
            [](std::string const& text) { return text.find("name=\"Microphones\"") != std::string::npos; },
            from);
        return path.empty() ? std::string() : testsupport::ReadFile(path);
    }
};

TEST_F(DeviceChoiceTest, RememberedDevicesOpenSilentlyAtStartUp)
{
    // Names cleared, so the devices must open from the remembered profile.
    audio.captureManager.SetDeviceName(u"");
    audio.outputManager.SetDeviceName(u"");
    SetProfile(u"AudioInputDevice", u"Desk Mic");
    SetProfile(u"AudioOutputDevice", u"Headphones");
    EXPECT_TRUE(audio.StartAudioDevices());
    EXPECT_TRUE(t.Ui().Drain());
    // No page was shown at start-up.
    EXPECT_TRUE(t.Ui().ShownTempPages().empty());
    EXPECT_EQ(audio.captureManager.GetDeviceName(), String(u"Desk Mic"));
    EXPECT_EQ(audio.outputManager.GetDeviceName(), String(u"Headphones"));
}

TEST_F(DeviceChoiceTest, StartUpWithoutBothDevicesRememberedShowsThePage)
{
    SetProfile(u"AudioInputDevice", u"Mic");
    SetProfile(u"AudioOutputDevice", u"");
    // Start-up without both devices remembered returns false and shows the page in mode 1.
    EXPECT_FALSE(audio.StartAudioDevices());
    EXPECT_EQ(audio.devicesPageMode, 1);
    std::string const page = DevicesPage(0);
    // Options appear in device file order, separated by \r\n. The remembered Mic is selected, and
    // with no speakers remembered the first one, Headphones, is selected.
    EXPECT_NE(page.find("<option>Desk Mic</option>\r\n<option selected>Mic</option>"), std::string::npos)
        << page;
    EXPECT_NE(page.find("<option selected>Headphones</option>\r\n<option>Speakers</option>"),
              std::string::npos)
        << page;
}

// From the menu the page is shown with both remembered devices selected; the choice is
// remembered and the customise page follows.
TEST_F(DeviceChoiceTest, PageFromTheMenuPreselectsTheRememberedDevicesAndKeepsTheChoice)
{
    SetProfile(u"AudioInputDevice", u"Mic");
    SetProfile(u"AudioOutputDevice", u"Speakers");
    struct Case {
        char16_t const* microphone;
        char16_t const* speaker;
    } const cases[] = {{u"Desk Mic", u"Headphones"}, {nullptr, nullptr}};
    // The first case chooses the other devices. The second sends no values, which clears both
    // choices, and its page shows the first case's choice selected.
    for (auto const& c : cases) {
        size_t const from = t.Ui().ShownTempPages().size();
        ZEP::WebFormHandler::StringMap menu("menu");
        menu.Add(String(u"Decision"), String(u"Audio Devices"));
        // Opened from the menu, the page shows in mode 0.
        EXPECT_EQ(t.app->actionForm.HandleForm(menu), nullptr);
        EXPECT_EQ(audio.devicesPageMode, 0);
        std::string const page = DevicesPage(from);
        EXPECT_NE(page.find("<option selected>" + Profile(u"AudioInputDevice") + "</option>"),
                  std::string::npos)
            << page;
        EXPECT_NE(page.find("<option selected>" + Profile(u"AudioOutputDevice") + "</option>"),
                  std::string::npos)
            << page;
        ZEP::WebFormHandler::StringMap values("values");
        if (c.microphone) {
            values.Add(String(u"Microphones"), String(c.microphone));
            values.Add(String(u"Speakers"), String(c.speaker));
        }
        // An empty form leaves both device names empty in the profile and in the managers.
        EXPECT_EQ(t.app->audioDevicesForm.HandleForm(values), nullptr);
        std::string const microphone = c.microphone ? ZEP::ToStdUTF8(c.microphone) : "";
        std::string const speaker = c.speaker ? ZEP::ToStdUTF8(c.speaker) : "";
        EXPECT_EQ(Profile(u"AudioInputDevice"), microphone);
        EXPECT_EQ(Profile(u"AudioOutputDevice"), speaker);
        EXPECT_EQ(ZEP::ToStdUTF8(audio.captureManager.GetDeviceName()), microphone);
        EXPECT_EQ(ZEP::ToStdUTF8(audio.outputManager.GetDeviceName()), speaker);
        // The customise page follows the choice.
        EXPECT_TRUE(t.Ui().WaitForCalls([](std::vector<std::string> const& calls) {
            return std::any_of(calls.begin(), calls.end(), [](std::string const& call) {
                return call.find("customise") != std::string::npos;
            });
        }));
    }
}

TEST_F(DeviceChoiceTest, ChoiceAtStartUpWithASecondRestartRequiredQuitsOnce)
{
    SetProfile(u"AudioInputDevice", u"");
    EXPECT_FALSE(audio.StartAudioDevices());
    ASSERT_FALSE(DevicesPage(0).empty());
    SetProfile(u"SecondRestartRequired", u"yes");
    ZEP::WebFormHandler::StringMap values("values");
    values.Add(String(u"Microphones"), String(u"Mic"));
    values.Add(String(u"Speakers"), String(u"Speakers"));
    // Run on its own thread because the form waits for the restart box to be answered.
    auto handled = std::async(std::launch::async, [&] { return t.app->audioDevicesForm.HandleForm(values); });
    std::string const page = t.Ui().WaitForTempPage(
        [](std::string const& text) { return text.find("Almost there!") != std::string::npos; }, 0, kLong);
    EXPECT_FALSE(page.empty());
    EXPECT_TRUE(t.Ui().AnswerAskBox(true));
    ASSERT_EQ(handled.wait_for(kLong), std::future_status::ready);
    EXPECT_EQ(handled.get(), nullptr);
    // The flag is cleared, so the restart is asked for only once.
    EXPECT_EQ(Profile(u"SecondRestartRequired"), "no");
    EXPECT_EQ(Profile(u"AudioInputDevice"), "Mic");
    EXPECT_TRUE(t.Ui().Drain());
    // Answering the restart box quits the application.
    EXPECT_TRUE(Contains(t.Ui().Posted(), "QuitAppMessage"));
}

TEST_F(DeviceChoiceTest, ChoiceAtStartUpGoesOnWithTheStartUpLoad)
{
    SetProfile(u"AudioOutputDevice", u"");
    EXPECT_FALSE(audio.StartAudioDevices());
    ASSERT_FALSE(DevicesPage(0).empty());
    // Set to -1 so a change shows that the start-up load ran after the choice.
    t.app->helpPages.currentHelpScreen = -1;
    ZEP::WebFormHandler::StringMap values("values");
    values.Add(String(u"Microphones"), String(u"Desk Mic"));
    values.Add(String(u"Speakers"), String(u"Headphones"));
    EXPECT_EQ(t.app->audioDevicesForm.HandleForm(values), nullptr);
    EXPECT_EQ(t.app->helpPages.currentHelpScreen, 11) << "the load went on";
    EXPECT_EQ(Profile(u"AudioOutputDevice"), "Headphones");
    EXPECT_EQ(audio.outputManager.GetDeviceName(), String(u"Headphones"));
    EXPECT_TRUE(t.Ui().Drain());
    // Without the restart flag, the choice does not quit the application.
    EXPECT_FALSE(Contains(t.Ui().Posted(), "QuitAppMessage"));
}
