// The device file of the simulated back end: a few lines of text naming devices and how they act.
//
//   # comment
//   speed = 20                      pacing: 20 periods in the time of one (default 1)
//   [capture Desk Microphone]       a device: its kind and its name
//   format = 44100/1                a (rate, channels) pair it accepts; none: every pair
//   fault = init                    init (open fails), start, silent (never calls back),
//                                   unplug (fails after its first period, as one pulled out),
//                                   overrun 300 (capture: after its first period loses 300 ms
//                                   once per run, as a device that overran and was restarted)
//   slow = 50                       milliseconds added to each handler call
//   wav = takes/first.wav           one capture run each, in order (relative to the file)
//                                   16-bit PCM or 32-bit float, any rate (converted to the
//                                   device's rate), mono or up to 8 channels
//   lead = 1000                     milliseconds of the after sound before each file, as a
//                                   speaker waits for the bell to end (default 1000)
//   after = noise                   after the list: silence (default) or low noise
//   [playback Desk Speakers]
//   record = out/desk               each run written to out/desk-1.wav, out/desk-2.wav ...
#pragma once

#include "platform/audio/SoundDevice.h"

#include <string>
#include <utility>
#include <vector>

namespace platform::audio {

struct FileDevice {
    StreamKind kind = StreamKind::Capture;
    std::string name;
    std::vector<std::pair<unsigned, unsigned>> formats; // (rate, channels); the first is the own
    bool initFails = false;
    bool startFails = false;
    bool silent = false;
    bool unplugged = false; // fails after its first period of each run
    unsigned overrunMs = 0; // capture: lost once per run after its first period
    unsigned slowMs = 0;
    std::vector<std::string> wavs; // capture
    unsigned leadMs = 1000; // capture: the after sound before each file
    bool noiseAfter = false; // capture
    std::string record; // playback: path prefix of the numbered files; "" writes none
};

struct FileDeviceConfig {
    double speed = 1.0;
    std::vector<FileDevice> devices;
};

// Reads the text; relative paths are taken from folder. False, with "line N: reason", on the
// first bad line; config is then left as it was.
bool ParseFileDeviceConfig(std::string const& text, std::string const& folder, FileDeviceConfig& config,
                           std::string& error);
bool LoadFileDeviceConfig(std::string const& path, FileDeviceConfig& config, std::string& error);

// Called on a simulated device's thread as it hands a period to the program (true) and as the
// program gives it back (false): a test's window on everything the program does in a device's
// call. Null (the default) calls nothing.
using PeriodProbe = void (*)(bool entering);
void SetPeriodProbe(PeriodProbe probe);

} // namespace platform::audio
