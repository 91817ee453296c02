// The device wrapper over simulated devices: lists, selection messages and the fallback order of
// formats when a device refuses the requested one.
#include "audio/MiniAudioWrapper.h"

#include "support/AudioTestDevices.h"

#include <testsupport/TempFolder.h>
#include <testsupport/ZepText.h>

#include <gtest/gtest.h>

using namespace ZEP;

namespace {

std::string Text(SafeItem<ErrorInfo> const& error)
{
    return error.GetItem() ? ToStdUTF8(error.GetItem()->Text()) : std::string();
}

// Holds the process-wide wrapper for one test; the last release deletes it, so each test reads
// its own device file.
class WrapperHold {
public:
    WrapperHold()
        : wrapper(MiniAudioWrapper::GetInstance())
    {
    }
    ~WrapperHold() { MiniAudioWrapper::ReleaseInstance(); }
    MiniAudioWrapper* operator->() const { return wrapper; }

private:
    MiniAudioWrapper* wrapper;
};

struct Opened {
    std::string error;
    double rate = 0.0;
    unsigned frames = 0;
    int channels = 0;
    AudioBuffersFormat format = StereoBlocks;
};

// Starts the microphone with the requested format and reads the format it opened with.
Opened OpenMicrophone(WrapperHold& wrapper, std::string const& name, double rate, int channels)
{
    Opened opened;
    wrapper->SetCaptureFormat(typeid(short), rate, 60.0, channels);
    SafeItem<ErrorInfo> result = wrapper->SelectCaptureDevice(FromStdUTF8(name));
    if (!result.GetItem()) {
        wrapper->SetCaptureDataFunction(nullptr, [&] {
            wrapper->GetCaptureFormat(opened.format, opened.rate, opened.frames, opened.channels);
        });
        wrapper->StartCapture(std::make_shared<Event>(true), result, true);
        SafeItem<ErrorInfo> stopped;
        wrapper->StartCapture(std::make_shared<Event>(true), stopped, false);
    }
    opened.error = Text(result);
    return opened;
}

} // namespace

TEST(MiniAudioWrapperTest, ListsDevicesInNameOrder)
{
    audiotest::AudioTestDevices devices("[capture USB Mic]\n[capture Desk Mic]\n[playback Speakers]\n");
    WrapperHold wrapper;
    VArray<String, String> capture = wrapper->GetCaptureDeviceNames();
    ASSERT_EQ(capture.Size(), 2u);
    EXPECT_EQ(ToStdUTF8(capture[0]), "Desk Mic");
    EXPECT_EQ(ToStdUTF8(capture[1]), "USB Mic");
    VArray<String, String> playback = wrapper->GetPlaybackDeviceNames();
    ASSERT_EQ(playback.Size(), 1u);
    EXPECT_EQ(ToStdUTF8(playback[0]), "Speakers");
}

TEST(MiniAudioWrapperTest, UnknownNamesAreRefusedWithTheirMessages)
{
    audiotest::AudioTestDevices devices("[capture Mic]\n[playback Speakers]\n");
    WrapperHold wrapper;
    EXPECT_EQ(Text(wrapper->SelectCaptureDevice(u"Ghost")), "Cannot find microphone Ghost");
    EXPECT_EQ(Text(wrapper->SelectPlaybackDevice(u"Ghost")), "Cannot find headphone-speaker Ghost");
    // Speakers never selected: the set-up itself refuses, and the start event is set at once.
    auto started = std::make_shared<Event>(true);
    SafeItem<ErrorInfo> result;
    wrapper->StartPlayback(started, result, true);
    EXPECT_EQ(Text(result), "Cannot find speaker - headphones ");
    EXPECT_TRUE(EventSignalled(*started));
}

TEST(MiniAudioWrapperTest, RefusedFormatsFallBackInOrder)
{
    audiotest::AudioTestDevices devices("[capture Mono44]\nformat = 44100/1\n"
                                        "[capture Stereo16]\nformat = 16000/2\n"
                                        "[capture Either]\nformat = 32000/1\nformat = 44100/1\n"
                                        "[capture Odd]\nformat = 8000/3\n"
                                        "[capture Broken]\nfault = init\n");
    WrapperHold wrapper;
    struct Case {
        char const* device;
        double rate;
        int channels;
        double openRate;
        unsigned frames;
        int openChannels;
        AudioBuffersFormat format;
    } const cases[] = {
        {"Mono44", 16000, 1, 44100, 2646, 1, Mono}, {"Stereo16", 16000, 1, 16000, 960, 2, StereoInterleaved},
        {"Either", 32000, 1, 32000, 1920, 1, Mono}, // the requested rate comes first
        {"Either", 48000, 1, 44100, 2646, 1, Mono}, // then 44100 before 32000
        {"Odd", 16000, 1, 8000, 480, 3, Mono}, // at last the device's own format
    };
    for (Case const& c : cases) {
        Opened const opened = OpenMicrophone(wrapper, c.device, c.rate, c.channels);
        EXPECT_EQ(opened.error, "") << c.device;
        EXPECT_EQ(opened.rate, c.openRate) << c.device;
        EXPECT_EQ(opened.frames, c.frames) << c.device;
        EXPECT_EQ(opened.channels, c.openChannels) << c.device;
        EXPECT_EQ(opened.format, c.format) << c.device;
    }
    EXPECT_EQ(OpenMicrophone(wrapper, "Broken", 16000, 1).error,
              "Could not set up microphone Broken: Simulated open failure of Broken");
}

TEST(MiniAudioWrapperTest, WithoutDevicesEverythingIsRefusedAtOnce)
{
    audiotest::AudioTestDevices devices("");
    WrapperHold wrapper;
    EXPECT_EQ(wrapper->GetCaptureDeviceNames().Size(), 0u);
    EXPECT_EQ(wrapper->GetPlaybackDeviceNames().Size(), 0u);
    EXPECT_EQ(OpenMicrophone(wrapper, "Mic", 16000, 1).error, "Cannot find microphone Mic");
}

// A device that refuses to start says why, in its own words, after the wrapper's: a
// microphone file it cannot play is named with its fault.
TEST(MiniAudioWrapperTest, ARefusalKeepsTheDevicesOwnReason)
{
    audiotest::AudioTestDevices devices("[capture Deep]\nwav = Zoë's mic 24-bit.wav\n"
                                        "[capture Gone]\nwav = no such take.wav\n"
                                        "[capture Stuck]\nfault = start\n");
    // A 24-bit PCM file of one second of silence, as a studio microphone records it.
    std::string wav = "RIFF";
    auto put = [&](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            wav += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    uint32_t const data = 48000 * 3;
    put(36 + data, 4);
    wav += "WAVEfmt ";
    put(16, 4), put(1, 2), put(1, 2), put(48000, 4), put(48000 * 3, 4), put(3, 2), put(24, 2);
    wav += "data";
    put(data, 4);
    wav += std::string(data, '\0');
    testsupport::WriteFile(devices.Path("Zoë's mic 24-bit.wav"), wav);
    WrapperHold wrapper;
    struct Case {
        char const* device;
        std::string said;
    } const cases[] = {
        {"Deep",
         "Failed to start microphone: Only 16-bit and 32-bit PCM and 32-bit float WAV files of 1 to 8 "
         "channels: " +
             devices.Path("Zoë's mic 24-bit.wav")},
        {"Gone",
         "Failed to start microphone: Cannot open " + devices.Path("no such take.wav") +
             ": No such file or directory"},
        {"Stuck", "Failed to start microphone: Simulated start failure of Stuck"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(OpenMicrophone(wrapper, c.device, 16000, 1).error, c.said) << c.device;
}
