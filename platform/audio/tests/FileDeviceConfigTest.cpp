// The device file of the simulated back end: what it reads and the lines it refuses.
#include "platform/audio/FileDeviceConfig.h"

#include <gtest/gtest.h>

using namespace platform::audio;

TEST(FileDeviceConfigTest, ReadsDevicesWithTheirSettings)
{
    // The text sets every setting at once: a file-wide speed before the first section, a capture
    // device with two formats, the start fault, slow, one relative and one absolute wav, lead and
    // after, then a playback device with the silent fault and a record path.
    std::string const text =
        "# devices\nspeed = 20\n\n[capture Desk Mic]\nformat = 44100/1\nformat = 16000/2\n"
        "fault = start\nslow = 50\nwav = a.wav\nwav = /abs/b.wav\nlead = 250\nafter = noise\n"
        "[playback Desk Speakers]\nfault = silent\nrecord = out/desk\n";
    FileDeviceConfig config;
    std::string error;
    // The second argument is the folder that relative paths are joined to: a.wav becomes
    // /cfg/a.wav and out/desk becomes /cfg/out/desk, while /abs/b.wav stays as written.
    ASSERT_TRUE(ParseFileDeviceConfig(text, "/cfg", config, error)) << error;
    EXPECT_EQ(config.speed, 20.0);
    ASSERT_EQ(config.devices.size(), 2u);
    FileDevice const& mic = config.devices[0];
    EXPECT_EQ(mic.kind, StreamKind::Capture);
    EXPECT_EQ(mic.name, "Desk Mic");
    ASSERT_EQ(mic.formats.size(), 2u);
    // Formats keep their file order, so index 1 is the second format line.
    EXPECT_EQ(mic.formats[1], std::make_pair(16000u, 2u));
    // fault = start sets only startFails, so Open can still succeed.
    EXPECT_TRUE(mic.startFails);
    EXPECT_FALSE(mic.initFails);
    EXPECT_EQ(mic.slowMs, 50u);
    EXPECT_EQ(mic.wavs, (std::vector<std::string>{"/cfg/a.wav", "/abs/b.wav"}));
    EXPECT_EQ(mic.leadMs, 250u);
    EXPECT_TRUE(mic.noiseAfter);
    FileDevice const& speakers = config.devices[1];
    EXPECT_EQ(speakers.kind, StreamKind::Playback);
    EXPECT_TRUE(speakers.silent);
    EXPECT_EQ(speakers.record, "/cfg/out/desk");

    // Without a lead the microphone waits a second before each file, as a speaker waits for the
    // bell to end.
    ASSERT_TRUE(ParseFileDeviceConfig("[capture Mic]\nwav = line1.wav\n", "", config, error)) << error;
    // The same config is parsed into again, and devices[0] is now the new Mic rather than Desk Mic
    // with its 250, so a good parse replaces the list. With no lead line the lead is 1000 ms, and
    // with no overrun fault overrunMs is 0.
    EXPECT_EQ(config.devices[0].leadMs, 1000u);
    EXPECT_EQ(config.devices[0].overrunMs, 0u);
    ASSERT_TRUE(ParseFileDeviceConfig("[capture Mic]\nfault = overrun 300\n", "", config, error)) << error;
    EXPECT_EQ(config.devices[0].overrunMs, 300u);
}

TEST(FileDeviceConfigTest, RefusesBadLinesByNumberAndKeepsTheOldConfig)
{
    // Each text pairs with its exact error, led by the 1-based line of the bad line. The cases pin
    // these ranges: speed as one plain number above 0 and at most 1000; format as two numbers,
    // channels above 0 and a rate within 32 bits (4294967297 is one past it); overrun only on
    // capture, from 1 to 60000; slow at most 10000; lead a whole number at most 60000; record only
    // on playback.
    struct Case {
        char const* text;
        char const* error;
    } const cases[] = {
        {"[capture]\n", "line 1: a device needs a name"},
        {"[speaker X]\n", "line 1: a section is [capture name] or [playback name]"},
        {"[capture X\n", "line 1: a section ends with ]"},
        {"[capture X]\n[capture X]\n", "line 2: device named twice: X"},
        {"format = 1/1\n", "line 1: unknown setting before the first device: format"},
        {"[capture X]\nspeed = 2\n", "line 2: speed comes before the first device"},
        {"speed = 0\n", "line 1: speed is a number above 0, at most 1000"},
        {"speed = 1e9\n", "line 1: speed is a number above 0, at most 1000"},
        {"speed = 1.2.3\n", "line 1: speed is a number above 0, at most 1000"},
        {"[capture X]\nformat = 48000\n", "line 2: format is rate/channels, such as 48000/2"},
        {"[capture X]\nformat = 48000/0\n", "line 2: format is rate/channels, such as 48000/2"},
        {"[capture X]\nformat = 4294967297/1\n", "line 2: format is rate/channels, such as 48000/2"},
        {"[capture X]\nformat = -1/2\n", "line 2: format is rate/channels, such as 48000/2"},
        {"[capture X]\nfault = sometimes\n",
         "line 2: fault is init, start, silent, unplug or overrun and milliseconds"},
        {"[playback X]\nfault = sometimes\n", "line 2: fault is init, start, silent or unplug"},
        {"[playback X]\nfault = overrun 300\n", "line 2: fault is init, start, silent or unplug"},
        {"[capture X]\nfault = overrun\n",
         "line 2: fault is init, start, silent, unplug or overrun and milliseconds"},
        {"[capture X]\nfault = overrun 0\n", "line 2: overrun is milliseconds, from 1 to 60000"},
        {"[capture X]\nfault = overrun 60001\n", "line 2: overrun is milliseconds, from 1 to 60000"},
        {"[capture X]\nslow = 10001\n", "line 2: slow is milliseconds, at most 10000"},
        {"[capture X]\nrecord = out\n", "line 2: unknown setting for this device: record"},
        {"[playback X]\nwav = a.wav\n", "line 2: unknown setting for this device: wav"},
        {"[capture X]\nafter = music\n", "line 2: after is noise or silence"},
        {"[capture X]\nlead = 60001\n", "line 2: lead is milliseconds, at most 60000"},
        {"[capture X]\nlead = 1.5\n", "line 2: lead is milliseconds, at most 60000"},
        {"[playback X]\nlead = 10\n", "line 2: unknown setting for this device: lead"},
        {"[capture X]\nwav =\n", "line 2: wav needs a file"},
        {"[capture X]\nnonsense\n", "line 2: expected name = value"},
    };
    for (Case const& c : cases) {
        FileDeviceConfig config;
        // Speed is set before each parse so the checks below show that a refused text leaves the
        // config as it was. The devices also stay empty when a good section came before the bad
        // line.
        config.speed = 3.0;
        std::string error;
        EXPECT_FALSE(ParseFileDeviceConfig(c.text, "", config, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        EXPECT_EQ(config.speed, 3.0);
        EXPECT_TRUE(config.devices.empty());
    }
}

TEST(FileDeviceConfigTest, AMissingFileIsNamedInTheError)
{
    FileDeviceConfig config;
    std::string error;
    // Only the path's presence in the error is checked, not the wording of the cause.
    EXPECT_FALSE(LoadFileDeviceConfig("/nonexistent/devices.cfg", config, error));
    EXPECT_NE(error.find("/nonexistent/devices.cfg"), std::string::npos);
}
