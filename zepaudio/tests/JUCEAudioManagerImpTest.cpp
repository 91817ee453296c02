/*
 * Exercises JUCEAudioManagerImp against the rig's file-backed devices. The fixture registers five
 * devices, takes the back end from GetInstance, prepares it on a MessageThread and releases it on
 * that thread after each test. Device operations go through OnMessageThread, which runs them on
 * that thread and hands back their error item; Open repeats the managers' two-call opening. The
 * tests cover the rate and buffer choice, the device lists, when a device is opened and started,
 * repeated and idle starts and stops, failures on open and on silence, and closing then
 * initialising again.
 */
#include "support/AudioTestRig.h"

#include <testsupport/TempFolder.h>
#include <testsupport/WaitUntil.h>
#include <zepsndconv/WavFile.h>

#include <gtest/gtest.h>

#include <algorithm>

using namespace ZEP;
using namespace ZEP::zepaudio;
using namespace zepaudiotest;

namespace {

class JUCEAudioManagerImpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // MakeDevice takes a name and then input and output channel counts. Speakers has no inputs
        // and Mic no outputs.
        SetFileDevices({MakeDevice("Mic", 2, 0), MakeDevice("Speakers", 0, 2), MakeDevice("Quad", 4, 4),
                        MakeDevice("Broken", 2, 2), MakeDevice("Mute", 2, 2)});
        backEnd = JUCEAudioManagerImp::GetInstance();
        ASSERT_TRUE(PrepareBackEnd(thread, *backEnd));
    }
    void TearDown() override
    {
        // Release runs on the message thread, like the other device operations.
        thread.Call([&] { backEnd->Release(); });
    }
    SafeItem<ErrorInfo> OnMessageThread(std::function<SafeItem<ErrorInfo>()> const& step)
    {
        // Starts as an error, so a step that Call never ran is not taken for success.
        SafeItem<ErrorInfo> result(MakeError(u"not run"));
        EXPECT_TRUE(thread.Call([&] { result = step(); }));
        return result;
    }
    // Opens the two devices the way the managers do: the first call only names its device.
    void Open(String input, String output)
    {
        // Each call leaves the other side's name empty.
        ASSERT_EQ(OnMessageThread([&] { return backEnd->InitDevices(input, String()); }).GetItem(), nullptr);
        ASSERT_EQ(OnMessageThread([&] { return backEnd->InitDevices(String(), output); }).GetItem(), nullptr);
    }
    juce::AudioIODevice* Current() { return backEnd->GetDeviceManager().getCurrentAudioDevice(); }

    MessageThread thread;
    JUCEAudioManagerImp* backEnd = nullptr;
};

} // namespace

struct ChoiceCase {
    std::vector<double> offered;
    double minimum;
    double chosen;
};

// ChooseAtLeast gives the lowest offered value at or above the minimum, else the highest offered,
// and 0 for an empty list. So 50000 picks 96000, 200000 finds none and falls back to 96000, and
// 960 picks 1024.
TEST(JUCEAudioManagerImpChoiceTest, TheLowestQualifyingValueElseTheHighest)
{
    ChoiceCase const cases[] = {
        {{44100, 48000, 96000}, 48000, 48000},
        {{44100, 48000, 96000}, 50000, 96000},
        {{44100, 48000, 96000}, 200000, 96000},
        {{256, 480, 512, 1024, 2880}, 2880, 2880},
        {{256, 480, 512, 1024, 2880}, 960, 1024},
        {{256, 480, 512, 1024, 2880}, 0, 256},
        {{}, 48000, 0},
    };
    for (ChoiceCase const& c : cases)
        EXPECT_EQ(JUCEAudioManagerImp::ChooseAtLeast(c.offered, c.minimum), c.chosen) << c.minimum;
}

TEST_F(JUCEAudioManagerImpTest, ListsInputAndOutputNamesSortedOnce)
{
    // Speakers has no inputs and Mic no outputs, so each list holds four names, each once and in
    // alphabetical order.
    VArray<String, String> inputs = backEnd->GetDeviceNames(true);
    ASSERT_EQ(inputs.Size(), 4u);
    EXPECT_EQ(inputs[0], String(u"Broken"));
    EXPECT_EQ(inputs[3], String(u"Quad"));
    VArray<String, String> outputs = backEnd->GetDeviceNames(false);
    ASSERT_EQ(outputs.Size(), 4u);
    EXPECT_EQ(outputs[3], String(u"Speakers"));
}

TEST_F(JUCEAudioManagerImpTest, TheFirstInitDevicesOpensNothing)
{
    juce::AudioIODevice* before = Current();
    EXPECT_EQ(OnMessageThread([&] { return backEnd->InitDevices(u"Quad", String()); }).GetItem(), nullptr);
    // The input-only call leaves the current device as it was; the output-only call opens Quad.
    EXPECT_EQ(Current(), before);
    EXPECT_EQ(OnMessageThread([&] { return backEnd->InitDevices(String(), u"Quad"); }).GetItem(), nullptr);
    ASSERT_NE(Current(), nullptr);
    EXPECT_EQ(Current()->getName(), juce::String("Quad"));
}

struct StartCase {
    char16_t const* device;
    bool input;
    bool output;
    double packetMs;
    double rate;
    int frames;
    int inputChannels;
    int outputChannels;
};

// 60 ms at 48 kHz is 2880 frames, run as is. 20 ms is 960 frames, and the buffer chosen is 1024.
TEST_F(JUCEAudioManagerImpTest, StartChoosesRateBufferAndChannels)
{
    Open(u"Quad", u"Quad");
    StartCase const cases[] = {
        {u"Quad", true, false, 60.0, 48000, 2880, 1, 1},
        {u"Quad", true, false, 20.0, 48000, 1024, 1, 1},
        {u"Quad", false, true, 60.0, 48000, 2880, 1, 1},
    };
    for (StartCase const& c : cases) {
        // The same 48 kHz two-channel float format each round; only the packet length changes.
        backEnd->SetCaptureFormat(typeid(float), 48000.0, c.packetMs, 2);
        backEnd->SetPlaybackFormat(typeid(float), 48000.0, c.packetMs, 2);
        ASSERT_EQ(OnMessageThread([&] { return backEnd->StartAudioHardware(c.input, c.output); }).GetItem(),
                  nullptr);
        EXPECT_TRUE(backEnd->IsRunning());
        ASSERT_NE(Current(), nullptr);
        EXPECT_EQ(Current()->getCurrentSampleRate(), c.rate);
        EXPECT_EQ(Current()->getCurrentBufferSizeSamples(), c.frames);
        // Four channels: only channel 0 is opened in either direction.
        EXPECT_EQ(Current()->getActiveInputChannels().countNumberOfSetBits(), c.inputChannels);
        EXPECT_EQ(Current()->getActiveOutputChannels().countNumberOfSetBits(), c.outputChannels);
        // Each case stops the hardware before the next format is set.
        EXPECT_EQ(OnMessageThread([&] { return backEnd->StopAudioHardware(c.input, c.output); }).GetItem(),
                  nullptr);
        EXPECT_FALSE(backEnd->IsRunning());
    }
}

// The device manager only makes the devices: a device it started would run its periods through
// the manager's callback lock, which the message thread takes.
TEST_F(JUCEAudioManagerImpTest, OnlyAStartStartsADeviceAndWithTheBackEndsCallback)
{
    // Counts how often the current file device was started, or gives 0 when there is none or it is
    // not a file device.
    auto const started = [&] {
        auto* device = dynamic_cast<FileAudioDevice*>(Current());
        return device ? device->Starts() : 0;
    };
    EXPECT_EQ(started(), 0);
    Open(u"Mic", u"Speakers");
    ASSERT_NE(Current(), nullptr);
    // Opening makes the device current but does not start it.
    EXPECT_EQ(started(), 0);
    EXPECT_FALSE(Current()->isPlaying());
    backEnd->SetCaptureFormat(typeid(float), 48000.0, 60.0, 2);
    ASSERT_EQ(OnMessageThread([&] { return backEnd->StartAudioHardware(true, false); }).GetItem(), nullptr);
    // Exactly one start, made by StartAudioHardware.
    EXPECT_EQ(started(), 1);
    EXPECT_TRUE(Current()->isPlaying());
    OnMessageThread([&] { return backEnd->StopAudioHardware(true, false); });
}

TEST_F(JUCEAudioManagerImpTest, AStereoDeviceOpensBothChannelsForAStereoFormat)
{
    // Mic has two input channels, so unlike Quad both are opened for a two-channel format.
    Open(u"Mic", u"Speakers");
    backEnd->SetCaptureFormat(typeid(float), 48000.0, 60.0, 2);
    ASSERT_EQ(OnMessageThread([&] { return backEnd->StartAudioHardware(true, false); }).GetItem(), nullptr);
    EXPECT_EQ(Current()->getActiveInputChannels().countNumberOfSetBits(), 2);
    OnMessageThread([&] { return backEnd->StopAudioHardware(true, false); });
}

TEST_F(JUCEAudioManagerImpTest, StartWhileRunningReturnsAtOnceAndStopWhileIdleDoesNothing)
{
    Open(u"Mic", u"Speakers");
    // Stopping hardware that never started is not an error.
    EXPECT_EQ(OnMessageThread([&] { return backEnd->StopAudioHardware(true, true); }).GetItem(), nullptr);
    EXPECT_FALSE(backEnd->IsRunning());
    ASSERT_EQ(OnMessageThread([&] { return backEnd->StartAudioHardware(true, true); }).GetItem(), nullptr);
    juce::AudioIODevice* running = Current();
    auto* device = dynamic_cast<FileAudioDevice*>(running);
    ASSERT_NE(device, nullptr);
    // Waiting for blocks makes sure the device is calling back before the second start.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return device->Blocks() > 2; }, std::chrono::seconds(20)));
    // A start while running returns success at once and leaves the same device playing.
    EXPECT_EQ(OnMessageThread([&] { return backEnd->StartAudioHardware(true, true); }).GetItem(), nullptr);
    EXPECT_TRUE(backEnd->IsRunning());
    EXPECT_TRUE(device->isPlaying());
    OnMessageThread([&] { return backEnd->StopAudioHardware(true, true); });
    EXPECT_FALSE(device->isPlaying());
}

TEST_F(JUCEAudioManagerImpTest, AFailedOpenIsTheStartsErrorAndALaterStartTriesAgain)
{
    // Broken is opened while it still works, and then the registry is swapped for a copy that
    // fails to open.
    Open(u"Broken", u"Broken");
    auto broken = MakeDevice("Broken", 2, 2);
    broken.failOpen = true;
    SetFileDevices({broken});
    // The failure to open comes back as the start's error and leaves the back end stopped.
    SafeItem<ErrorInfo> result = OnMessageThread([&] { return backEnd->StartAudioHardware(true, true); });
    ASSERT_NE(result.GetItem(), nullptr);
    EXPECT_FALSE(backEnd->IsRunning());
    SetFileDevices({MakeDevice("Broken", 2, 2)});
    // With a working device back, the next start opens it again instead of keeping the earlier
    // failure.
    EXPECT_EQ(OnMessageThread([&] { return backEnd->StartAudioHardware(true, true); }).GetItem(), nullptr);
    EXPECT_TRUE(backEnd->IsRunning());
    OnMessageThread([&] { return backEnd->StopAudioHardware(true, true); });
}

TEST_F(JUCEAudioManagerImpTest, ADeviceThatNeverCallsBackIsAnError)
{
    auto mute = MakeDevice("Mute", 2, 2);
    // silent makes the device deliver no callbacks.
    mute.silent = true;
    SetFileDevices({MakeDevice("Mic", 2, 0), mute});
    Open(u"Mute", u"Mute");
    SafeItem<ErrorInfo> result = OnMessageThread([&] { return backEnd->StartAudioHardware(true, true); });
    // The start reports this as an error and the back end is not running.
    ASSERT_NE(result.GetItem(), nullptr);
    EXPECT_FALSE(backEnd->IsRunning());
}

TEST_F(JUCEAudioManagerImpTest, CloseMarksTheDeviceManagerNotInitialisedAndTheNextInitTriesAgain)
{
    Open(u"Mic", u"Speakers");
    OnMessageThread([&] {
        // CloseInputDevice keeps the device current but closes it.
        backEnd->CloseInputDevice();
        return SafeItem<ErrorInfo>();
    });
    ASSERT_NE(Current(), nullptr);
    EXPECT_FALSE(Current()->isOpen());
    Event done(true);
    // InitDeviceManager signals done, which is checked once Call has returned.
    thread.Call([&] { backEnd->InitDeviceManager(&done); });
    EXPECT_TRUE(EventSignalled(done));
}

TEST_F(JUCEAudioManagerImpTest, AfterACloseAndANewInitAStartRunsTheNewDeviceAndWritesSilenceWhereNothingPlays)
{
    testsupport::TempFolder folder;
    // The device manager's own choice, taken when it is initialised again, is not the one opened.
    auto chosen = MakeDevice("Default", 2, 2);
    // What Default's output side receives is recorded in this file.
    chosen.outputWav = folder.Root() + "/out.wav";
    // Default is listed ahead of Quad.
    SetFileDevices({chosen, MakeDevice("Quad", 2, 2)});
    Open(u"Quad", u"Quad");
    OnMessageThread([&] {
        backEnd->CloseInputDevice();
        return SafeItem<ErrorInfo>();
    });
    Event done(true);
    thread.Call([&] { backEnd->InitDeviceManager(&done); });
    ASSERT_TRUE(EventSignalled(done));
    auto* device = dynamic_cast<FileAudioDevice*>(Current());
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->getName(), "Default");
    // Only the microphone is wanted: the speakers' buffers get silence.
    ASSERT_EQ(OnMessageThread([&] { return backEnd->StartAudioHardware(true, false); }).GetItem(), nullptr);
    // The start runs the device that the new init chose.
    EXPECT_EQ(Current(), device);
    EXPECT_TRUE(device->isPlaying());
    EXPECT_TRUE(testsupport::WaitUntil([&] { return device->Blocks() > 2; }, std::chrono::seconds(20)));
    EXPECT_EQ(OnMessageThread([&] { return backEnd->StopAudioHardware(true, false); }).GetItem(), nullptr);
    EXPECT_FALSE(device->isPlaying());

    WavFile out;
    // The recording is read back as 16-bit samples, dataSize / 2 of them.
    ASSERT_EQ(out.Read(FromStdUTF8(chosen.outputWav)), nullptr);
    auto const* samples = reinterpret_cast<short const*>(out.data);
    size_t const count = out.dataSize / 2;
    ASSERT_GT(count, 0u);
    // Every recorded sample is 0.
    EXPECT_EQ(std::count(samples, samples + count, short(0)), static_cast<long>(count));
}
