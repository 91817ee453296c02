// A production mix as a job keeps it once downloaded: the playback description of one scene and
// a tone for each of its lines, in the job's Playbacks folder.
#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testsupport/TempFolder.h"

namespace apptest {

// A mono 16-bit WAV of a tone.
inline void WriteTone(std::filesystem::path const& path, double hz, double seconds)
{
    unsigned const rate = 48000;
    std::vector<int16_t> samples(static_cast<size_t>(seconds * rate));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(12000 * std::sin(2 * M_PI * hz * double(i) / rate));
    uint32_t const bytes = static_cast<uint32_t>(samples.size() * 2);
    std::ofstream out(path, std::ios::binary);
    auto put = [&](uint32_t value, int size) { out.write(reinterpret_cast<char const*>(&value), size); };
    out.write("RIFF", 4);
    put(36 + bytes, 4);
    out.write("WAVEfmt ", 8);
    put(16, 4);
    put(1, 2);
    put(1, 2);
    put(rate, 4);
    put(rate * 2, 4);
    put(2, 2);
    put(16, 2);
    out.write("data", 4);
    put(bytes, 4);
    out.write(reinterpret_cast<char const*>(samples.data()), bytes);
}

// The mix of the production of that code as downloaded into the user data folder data: the
// scene's lines of the characters in turn, each a second's tone.
inline void WriteDownloadedMix(std::filesystem::path const& data, std::string const& code,
                               std::string const& scene, std::vector<std::string> const& characters)
{
    std::filesystem::path const playbacks = data / "Playbacks" / code;
    std::filesystem::create_directories(playbacks);
    std::string text =
        "<?xml version=\"1.0\"?>\r\n<" + code + "_mix>\r\n<Scenes>\r\n<Scene Name=\"" + scene + "\">\r\n";
    int number = 0;
    for (std::string const& character : characters) {
        ++number;
        text += "<Line Character=\"" + character + "\" File=\"" + std::to_string(number) + "\"/>\r\n";
        WriteTone(playbacks / (code + "_" + character + "_" + std::to_string(number) + ".wav"),
                  400.0 + 100 * number, 1.0);
    }
    testsupport::WriteFile((playbacks / (code + ".xml")).string(),
                           text + "</Scene>\r\n</Scenes>\r\n</" + code + "_mix>\r\n");
}

} // namespace apptest
