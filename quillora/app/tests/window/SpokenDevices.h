// The simulated devices of a user's home for the tests of the program on the X server: a
// microphone that speaks the takes given, one a run, and then gives room noise (or silence), and
// speakers that record what the program plays.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "../SimulatedAudio.h"
#include "testsupport/TempFolder.h"

namespace windowtest {

// A device file home/<stem>.cfg: the microphone gives home/<stem>-mic<n>.wav (16 kHz, one per
// take), then after ("noise" or "silence"); the speakers write home/out/<stem>-<n>.wav.
inline std::filesystem::path SpokenDevices(std::filesystem::path const& home, std::string const& stem,
                                           std::vector<std::vector<float>> const& takes,
                                           std::string const& after = "noise")
{
    std::filesystem::create_directories(home / "out");
    std::string text = "speed = 4\n[capture Mic]\n";
    for (size_t i = 0; i < takes.size(); ++i) {
        std::string const wav = stem + "-mic" + std::to_string(i + 1) + ".wav";
        apptest::WriteMonoWav((home / wav).string(), 16000, takes[i]);
        text += "wav = " + wav + "\n";
    }
    text += "after = " + after + "\n[playback Speakers]\nrecord = out/" + stem + "\n";
    std::filesystem::path const file = home / (stem + ".cfg");
    testsupport::WriteFile(file.string(), text);
    return file;
}

} // namespace windowtest
