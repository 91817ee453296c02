// Devices of the simulated back end and of ALSA: lists, formats, faults, the handler thread's
// promises (no overlap, no call after Stop, at most one period a call) and the WAV files.
#include "platform/audio/SoundDevice.h"
#include "platform/audio/WavStream.h"

#include <testsupport/TempFolder.h>
#include <testsupport/ToneFit.h>
#include <testsupport/WaitUntil.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

using namespace platform::audio;

namespace {

// Each test gets its own temporary folder, which holds the device file and any WAV files it names,
// so their relative paths resolve inside it.
class SoundDeviceTest : public ::testing::Test {
protected:
    // A context over a device file with the given body, paced 50 times faster than real time.
    std::unique_ptr<SoundContext> Context(std::string const& body)
    {
        // folder.Write returns the path of the file it wrote, and that path becomes the context's
        // device file. Speed must come before the first section, so the speed line leads every
        // body.
        return std::make_unique<SoundContext>(folder.Write("devices.cfg", "speed = 50\n" + body));
    }

    // Frames are the sample count over channels, so 800 stereo samples make 400 frames. Finish is
    // asserted because it writes the sizes into the header.
    void WriteWav(std::string const& name, unsigned rate, unsigned channels,
                  std::vector<float> const& samples)
    {
        WavStreamWriter writer;
        std::string error;
        ASSERT_TRUE(writer.Open(folder.Path(name), rate, channels, error)) << error;
        writer.Append(samples.data(), samples.size() / channels);
        ASSERT_TRUE(writer.Finish());
    }

    testsupport::TempFolder folder{"sound-device"};
};

// A 10 ms period makes a device's period a hundredth of its rate: 441 frames at 44100 Hz, 160 at
// 16000 Hz and 480 at 48000 Hz.
StreamSettings Capture(std::string const& id, unsigned rate, unsigned channels, FrameHandler handler)
{
    StreamSettings settings;
    settings.kind = StreamKind::Capture;
    settings.deviceId = id;
    settings.rate = rate;
    settings.channels = channels;
    settings.periodMs = 10;
    settings.handler = std::move(handler);
    return settings;
}

} // namespace

TEST_F(SoundDeviceTest, ListsTheConfiguredDevicesByKind)
{
    // The two kinds are interleaved in the file, yet each list keeps the file order of its own
    // kind.
    auto context = Context("[capture Desk Mic]\n[playback Desk Speakers]\n[capture USB Mic]\n");
    ASSERT_TRUE(context->Ready()) << context->Problem();
    std::vector<DeviceEntry> capture, playback;
    std::string error;
    ASSERT_TRUE(context->ListDevices(capture, playback, error));
    ASSERT_EQ(capture.size(), 2u);
    EXPECT_EQ(capture[0].name, "Desk Mic");
    EXPECT_EQ(capture[1].name, "USB Mic");
    ASSERT_EQ(playback.size(), 1u);
    EXPECT_EQ(playback[0].name, "Desk Speakers");
}

TEST_F(SoundDeviceTest, AnEmptyDeviceFileListsNothing)
{
    // The file then holds only the speed line, which still makes a valid device file with no
    // devices.
    auto context = Context("");
    std::vector<DeviceEntry> capture, playback;
    std::string error;
    ASSERT_TRUE(context->ListDevices(capture, playback, error));
    EXPECT_TRUE(capture.empty());
    EXPECT_TRUE(playback.empty());
}

TEST_F(SoundDeviceTest, AnUnreadableDeviceFileLeavesTheContextNotReady)
{
    // A missing device file leaves the context not ready, with the path in Problem, and a device
    // of that context cannot open.
    SoundContext context(folder.Path("missing.cfg"));
    EXPECT_FALSE(context.Ready());
    EXPECT_NE(context.Problem().find("missing.cfg"), std::string::npos);
    SoundDevice device(context);
    std::string error;
    EXPECT_FALSE(device.Open(Capture("x", 0, 0, [](float*, unsigned) {}), error));
    EXPECT_FALSE(error.empty());
}

TEST_F(SoundDeviceTest, OpensOnlyTheAcceptedPairsAndTheOwnFormatForZero)
{
    auto context = Context("[capture Mic]\nformat = 44100/1\nformat = 16000/2\n");
    // Only the listed pairs open. 16000/1 is refused although 16000 Hz is listed with 2 channels,
    // and 44100/2 is refused although both values are listed. 0/0 takes the first listed format,
    // 44100/1.
    struct Case {
        unsigned rate, channels;
        bool opens;
        unsigned openRate, openChannels;
    } const cases[] = {
        {16000, 1, false, 0, 0}, {44100, 1, true, 44100, 1}, {16000, 2, true, 16000, 2},
        {44100, 2, false, 0, 0}, {0, 0, true, 44100, 1},
    };
    for (Case const& c : cases) {
        SoundDevice device(*context);
        std::string error;
        bool const opened = device.Open(Capture("Mic", c.rate, c.channels, [](float*, unsigned) {}), error);
        EXPECT_EQ(opened, c.opens) << c.rate << "/" << c.channels << " " << error;
        if (opened) {
            EXPECT_EQ(device.Rate(), c.openRate);
            EXPECT_EQ(device.Channels(), c.openChannels);
            EXPECT_EQ(device.PeriodFrames(), c.openRate / 100);
        }
    }
}

TEST_F(SoundDeviceTest, FaultSwitchesMakeOpenOrStartFail)
{
    // The init fault fails Open itself, while the start fault lets Open succeed and fails only
    // Start.
    auto context = Context("[capture Broken]\nfault = init\n[capture Stuck]\nfault = start\n");
    SoundDevice broken(*context);
    std::string error;
    EXPECT_FALSE(broken.Open(Capture("Broken", 0, 0, [](float*, unsigned) {}), error));
    EXPECT_FALSE(broken.IsOpen());

    SoundDevice stuck(*context);
    ASSERT_TRUE(stuck.Open(Capture("Stuck", 0, 0, [](float*, unsigned) {}), error)) << error;
    error.clear();
    EXPECT_FALSE(stuck.Start(error));
    EXPECT_FALSE(error.empty());
    // A failed Start leaves no thread, and IsRunning is thread.joinable(), so it reports false.
    EXPECT_FALSE(stuck.IsRunning());
}

TEST_F(SoundDeviceTest, ASilentDeviceNeverCallsAndStillStops)
{
    auto context = Context("[capture Quiet]\nfault = silent\n");
    std::atomic<int> calls{0};
    SoundDevice device(*context);
    std::string error;
    ASSERT_TRUE(device.Open(Capture("Quiet", 0, 0, [&](float*, unsigned) { ++calls; }), error));
    ASSERT_TRUE(device.Start(error));
    // At speed 50, 30 ms of real time is about 150 periods of 10 ms in device time, so a device
    // without the fault would have called by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // Stop still ends the thread, although the handler was never entered.
    EXPECT_TRUE(device.Stop());
    EXPECT_EQ(calls.load(), 0);
}

// A device pulled out while it runs ends its thread and says so in its words; each run of it
// gets its first period again.
TEST_F(SoundDeviceTest, AnUnpluggedDeviceEndsItsThreadAndTellsWhy)
{
    // Each run of the pulled device makes exactly one handler call before it fails, so calls
    // equals the run number. After Stop, Failed is false again, and a second device of the same
    // context keeps running.
    auto context = Context("[capture Pulled Mic]\nfault = unplug\n[capture Mic]\n");
    std::atomic<int> calls{0};
    SoundDevice device(*context);
    std::string error;
    ASSERT_TRUE(device.Open(Capture("Pulled Mic", 0, 0, [&](float*, unsigned) { ++calls; }), error));
    for (int run = 1; run <= 2; ++run) {
        ASSERT_TRUE(device.Start(error)) << error;
        std::string why;
        // Failed is polled from the test thread, as its comment requires, until the device's
        // thread has ended.
        ASSERT_TRUE(testsupport::WaitUntil([&] { return device.Failed(why); }));
        EXPECT_EQ(why, "Pulled Mic was unplugged");
        EXPECT_EQ(calls.load(), run);
        EXPECT_TRUE(device.Stop());
        EXPECT_FALSE(device.Failed(why));
    }
    SoundDevice working(*context);
    ASSERT_TRUE(working.Open(Capture("Mic", 0, 0, [](float*, unsigned) {}), error));
    ASSERT_TRUE(working.Start(error));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    std::string why;
    EXPECT_FALSE(working.Failed(why));
}

TEST_F(SoundDeviceTest, MicrophonePlaysOneWavPerRunThenSilence)
{
    WriteWav("one.wav", 16000, 1, std::vector<float>(400, 0.25f));
    WriteWav("two.wav", 16000, 2, std::vector<float>(800, -0.5f));
    // one.wav holds 400 mono frames and two.wav 400 stereo frames, and lead = 0 puts each file at
    // the first frame. Waiting for 640 frames, four periods of 160, lets the 240 frames after each
    // file's end be heard.
    auto context = Context("[capture Mic]\nformat = 16000/1\nwav = one.wav\nwav = two.wav\nlead = 0\n");
    std::vector<float> heard;
    std::mutex lock;
    SoundDevice device(*context);
    std::string error;
    ASSERT_TRUE(device.Open(Capture("Mic", 16000, 1,
                                    [&](float* frames, unsigned count) {
                                        std::lock_guard<std::mutex> hold(lock);
                                        heard.insert(heard.end(), frames, frames + count);
                                    }),
                            error));
    // Each run clears what was heard while the device is stopped, then records until at least 640
    // frames have come in.
    auto Run = [&] {
        heard.clear();
        ASSERT_TRUE(device.Start(error)) << error;
        ASSERT_TRUE(testsupport::WaitUntil([&] {
            std::lock_guard<std::mutex> hold(lock);
            return heard.size() >= 640;
        }));
        ASSERT_TRUE(device.Stop());
    };
    Run();
    EXPECT_EQ(heard[0], 0.25f);
    EXPECT_EQ(heard[399], 0.25f);
    // Frame 400 is the first after the file, and it is silence, not the next file, because each
    // run plays one file only.
    EXPECT_EQ(heard[400], 0.0f);
    Run();
    EXPECT_EQ(heard[0], -0.5f); // stereo file mixed down to the mono device
    EXPECT_EQ(heard[399], -0.5f);
    EXPECT_EQ(heard[400], 0.0f);
}

// Each file comes after the lead (a second unless told) of the after sound, as a speaker waits
// for the bell to end; a run past the list has no lead.
TEST_F(SoundDeviceTest, MicrophoneGivesTheLeadBeforeEachFile)
{
    WriteWav("one.wav", 16000, 1, std::vector<float>(400, 0.25f));
    // leadFrames is the lead counted in frames at 16000 Hz: the default 1000 ms gives 16000, and
    // 100 ms gives 1600.
    struct Case {
        char const* settings;
        size_t leadFrames;
    } const cases[] = {{"", 16000}, {"lead = 100\n", 1600}, {"lead = 100\nafter = noise\n", 1600}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.settings);
        auto context = Context(std::string("[capture Mic]\nformat = 16000/1\nwav = one.wav\n") + c.settings);
        std::vector<float> heard;
        std::mutex lock;
        SoundDevice device(*context);
        std::string error;
        ASSERT_TRUE(device.Open(Capture("Mic", 16000, 1,
                                        [&](float* frames, unsigned count) {
                                            std::lock_guard<std::mutex> hold(lock);
                                            heard.insert(heard.end(), frames, frames + count);
                                        }),
                                error));
        for (int run = 0; run < 2; ++run) {
            {
                std::lock_guard<std::mutex> hold(lock);
                heard.clear();
            }
            ASSERT_TRUE(device.Start(error)) << error;
            ASSERT_TRUE(testsupport::WaitUntil([&] {
                std::lock_guard<std::mutex> hold(lock);
                // The wait covers the lead, the 400-frame file and 400 frames past the file's end.
                return heard.size() >= c.leadFrames + 800;
            }));
            ASSERT_TRUE(device.Stop());
            std::lock_guard<std::mutex> hold(lock);
            // first stays heard.size() when no sample equals the file's value, and that is how the
            // second run shows it played no file.
            size_t first = heard.size();
            for (size_t i = 0; i < heard.size(); ++i)
                if (heard[i] == 0.25f) {
                    first = i;
                    break;
                }
            if (run == 0) {
                EXPECT_EQ(first, c.leadFrames);
                // The last lead frame is only checked to be below 0.01, which lets the noise
                // after-sound be heard there.
                EXPECT_LT(std::fabs(heard[c.leadFrames - 1]), 0.01f);
                EXPECT_EQ(heard[c.leadFrames + 399], 0.25f);
                EXPECT_LT(std::fabs(heard[c.leadFrames + 400]), 0.01f);
            } else {
                EXPECT_EQ(first, heard.size()) << "a run past the list plays no file";
            }
        }
    }
}

// A file at another rate than the device's is heard at the device's rate: a tone keeps its pitch
// and the file its length; a rate the converter cannot take refuses the run, naming the file.
TEST_F(SoundDeviceTest, MicrophonePlaysAFileOfAnyRateAtTheDeviceRate)
{
    // The file rates sit below and above the device's 16000 Hz, and one of the files is stereo.
    struct Case {
        unsigned fileRate;
        unsigned channels;
    } const cases[] = {{22050, 1}, {44100, 2}, {8000, 1}, {48000, 1}};
    constexpr double kHz = 440.0;
    constexpr double kSeconds = 0.5;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.fileRate);
        std::vector<float> tone;
        // The tone is half a second of a 440 Hz sine at amplitude 0.5, with the same value in each
        // channel; at 22050 Hz that is 11025 frames.
        for (size_t i = 0; i < static_cast<size_t>(kSeconds * c.fileRate); ++i)
            for (unsigned ch = 0; ch < c.channels; ++ch)
                tone.push_back(static_cast<float>(0.5 * std::sin(2 * M_PI * kHz * double(i) / c.fileRate)));
        std::string const name = "tone " + std::to_string(c.fileRate) + ".wav";
        WriteWav(name, c.fileRate, c.channels, tone);
        auto context = Context("[capture Mic]\nwav = " + name + "\nlead = 0\n");
        std::vector<double> heard;
        std::mutex lock;
        SoundDevice device(*context);
        std::string error;
        ASSERT_TRUE(device.Open(Capture("Mic", 16000, 1,
                                        [&](float* frames, unsigned count) {
                                            std::lock_guard<std::mutex> hold(lock);
                                            heard.insert(heard.end(), frames, frames + count);
                                        }),
                                error));
        ASSERT_TRUE(device.Start(error)) << error;
        ASSERT_TRUE(testsupport::WaitUntil([&] {
            std::lock_guard<std::mutex> hold(lock);
            // 16000 frames is one second at the device rate, twice the tone's 8000 frames, so the
            // silence after the tone's end is captured.
            return heard.size() >= 16000;
        }));
        ASSERT_TRUE(device.Stop());
        // The middle of the tone at 16 kHz; then silence from its end on.
        testsupport::ToneFit const fit = testsupport::FitTone(heard, kHz, 16000, 2000, 6000);
        EXPECT_NEAR(fit.amplitude, 0.5, 0.02);
        EXPECT_GT(fit.snrDb, 40.0);
        size_t last = 0;
        for (size_t i = 0; i < heard.size(); ++i)
            if (std::fabs(heard[i]) > 0.01)
                last = i;
        // The last frame above 0.01 must fall within 40 frames of 8000, which is half a second at
        // 16000 Hz, so the file kept its length through the rate change.
        EXPECT_NEAR(static_cast<double>(last), kSeconds * 16000, 40.0);
    }

    // Open succeeds for a 1 Hz file; it is Start that refuses the run, and its error must name
    // both the file and the rate.
    WriteWav("odd rate.wav", 1, 1, std::vector<float>(4, 0.25f));
    auto context = Context("[capture Mic]\nwav = odd rate.wav\n");
    SoundDevice device(*context);
    std::string error;
    ASSERT_TRUE(device.Open(Capture("Mic", 16000, 1, [](float*, unsigned) {}), error));
    EXPECT_FALSE(device.Start(error));
    EXPECT_NE(error.find("odd rate.wav"), std::string::npos) << error;
    EXPECT_NE(error.find("1 Hz"), std::string::npos) << error;
}

TEST_F(SoundDeviceTest, SpeakersWriteEachRunToTheNextNumberedWav)
{
    auto context = Context("[playback Out]\nformat = 48000/2\nrecord = out/take\n");
    // The test makes the record path's folder itself. Each run writes the next numbered file,
    // first take-1.wav and then take-2.wav.
    std::filesystem::create_directory(folder.Path("out"));
    std::atomic<int> calls{0};
    StreamSettings settings;
    settings.kind = StreamKind::Playback;
    settings.deviceId = "Out";
    settings.periodMs = 10;
    settings.handler = [&](float* frames, unsigned count) {
        // count frames of 2 channels each, so the handler fills count * 2 samples.
        for (unsigned i = 0; i < count * 2; ++i)
            frames[i] = 0.125f;
        ++calls;
    };
    SoundDevice device(*context);
    std::string error;
    ASSERT_TRUE(device.Open(settings, error)) << error;
    for (int run = 0; run < 2; ++run) {
        calls = 0;
        ASSERT_TRUE(device.Start(error)) << error;
        ASSERT_TRUE(testsupport::WaitUntil([&] { return calls.load() >= 3; }));
        ASSERT_TRUE(device.Stop());
    }
    for (char const* name : {"out/take-1.wav", "out/take-2.wav"}) {
        WavSamples wav;
        ASSERT_TRUE(ReadWavFile(folder.Path(name), wav, error)) << error;
        EXPECT_EQ(wav.rate, 48000u);
        EXPECT_EQ(wav.channels, 2u);
        // A 10 ms period at 48000 Hz stereo is 480 frames, or 960 samples. At least three calls
        // were made, and the file holds whole periods only, so its sample count is a multiple of
        // 960.
        ASSERT_GE(wav.samples.size(), 3u * 960);
        EXPECT_EQ(wav.samples.size() % 960, 0u);
        EXPECT_EQ(wav.samples.back(), 0.125f);
    }
}

// A speaker is filled as it starts; a microphone delivers once its first period is recorded.
TEST_F(SoundDeviceTest, SpeakersAskAtOnceMicrophonesAfterAPeriod)
{
    // This file has no speed line, so the devices run at real-time pace: a 1000 ms period lasts a
    // real second, which the 990 ms check below relies on.
    SoundContext context(folder.Write("paced.cfg", "[capture In]\n[playback Out]\n"));
    using Clock = std::chrono::steady_clock;
    std::atomic<bool> spoke{false}, heard{false}, heardBeforeSpeaking{false};
    StreamSettings speaker;
    speaker.kind = StreamKind::Playback;
    speaker.deviceId = "Out";
    speaker.periodMs = 1000;
    speaker.handler = [&](float*, unsigned) { spoke = true; };
    StreamSettings microphone = Capture("In", 0, 0, [&](float*, unsigned) {
        heardBeforeSpeaking = heardBeforeSpeaking || !spoke;
        heard = true;
    });
    microphone.periodMs = 1000;
    SoundDevice out(context), in(context);
    std::string error;
    ASSERT_TRUE(out.Open(speaker, error)) << error;
    ASSERT_TRUE(in.Open(microphone, error)) << error;
    auto const started = Clock::now();
    // The microphone starts first, yet the speaker has already been called by the microphone's
    // first call. The speaker's first call comes at Start, while the microphone's comes a period
    // later.
    ASSERT_TRUE(in.Start(error)) << error;
    ASSERT_TRUE(out.Start(error)) << error;
    ASSERT_TRUE(testsupport::WaitUntil([&] { return heard.load(); }));
    EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(990));
    EXPECT_TRUE(spoke);
    EXPECT_FALSE(heardBeforeSpeaking);
    EXPECT_TRUE(in.Stop());
    EXPECT_TRUE(out.Stop());
}

TEST_F(SoundDeviceTest, StopWaitsForTheCallInProgressAndNoneFollows)
{
    auto context = Context("[capture Mic]\n");
    std::atomic<bool> inCall{false};
    std::atomic<bool> overlapped{false};
    std::atomic<bool> tooMany{false};
    std::atomic<int> calls{0};
    SoundDevice device(*context);
    std::string error;
    ASSERT_TRUE(device.Open(Capture("Mic", 48000, 2,
                                    [&](float*, unsigned count) {
                                        if (inCall.exchange(true))
                                            overlapped = true;
                                        tooMany = tooMany || count > 480;
                                        ++calls;
                                        std::this_thread::sleep_for(std::chrono::milliseconds(50));
                                        inCall = false;
                                    }),
                            error));
    ASSERT_TRUE(device.Start(error));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return inCall.load(); }));
    // Stop is called while a call is in progress and must return only after that call ends, so
    // inCall is already false.
    EXPECT_TRUE(device.Stop());
    EXPECT_FALSE(inCall.load());
    int const atStop = calls.load();
    // 60 ms is longer than a whole handler call, so any call started after Stop would show up in
    // calls.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(calls.load(), atStop);
    EXPECT_FALSE(overlapped.load());
    EXPECT_FALSE(tooMany.load());
}

TEST_F(SoundDeviceTest, CloseOfARunningDeviceStopsIt)
{
    auto context = Context("[capture Mic]\n");
    std::atomic<int> calls{0};
    {
        SoundDevice device(*context);
        std::string error;
        ASSERT_TRUE(device.Open(Capture("Mic", 0, 0, [&](float*, unsigned) { ++calls; }), error));
        ASSERT_TRUE(device.Start(error));
        ASSERT_TRUE(testsupport::WaitUntil([&] { return calls.load() > 0; }));
    }
    int const atClose = calls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(calls.load(), atClose);
}

TEST(AlsaDevicesTest, WithoutSoundCardsNothingIsListedAndOpeningFails)
{
    // With an empty device file the context falls back to the process-wide file, then to the
    // environment variable. So ALSA is used only when neither names a file, and the test skips
    // otherwise, or when the machine has devices.
    SoundContext context{std::string()};
    if (context.BackendName() != "alsa")
        GTEST_SKIP() << "QUILLORA_AUDIO_DEVICES names a device file";
    std::vector<DeviceEntry> capture, playback;
    std::string error;
    context.ListDevices(capture, playback, error);
    if (!capture.empty() || !playback.empty())
        GTEST_SKIP() << "this machine has sound devices";
    SoundDevice device(context);
    // Without sound cards, opening an ALSA id fails with an error and leaves no stream.
    EXPECT_FALSE(device.Open(Capture("hw:0,0", 16000, 1, [](float*, unsigned) {}), error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(device.IsOpen());
}
