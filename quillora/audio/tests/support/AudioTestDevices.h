// Simulated sound devices for the engine's tests: a device file in a folder of the test's own,
// made the process-wide choice while the object lives.
#pragma once

#include <testsupport/TempFolder.h>

#include <string>
#include <vector>

namespace audiotest {

class AudioTestDevices {
public:
    // body: the device file's device sections; the devices run 50 times faster than real time.
    explicit AudioTestDevices(std::string const& body, double speed = 50.0);
    ~AudioTestDevices();
    AudioTestDevices(AudioTestDevices const&) = delete;
    AudioTestDevices& operator=(AudioTestDevices const&) = delete;

    std::string Path(std::string const& name) const { return folder.Path(name); }
    // A 32-bit float WAV of the samples (interleaved).
    void WriteWav(std::string const& name, unsigned rate, unsigned channels,
                  std::vector<float> const& samples) const;
    std::vector<float> ReadWav(std::string const& name, unsigned* rate = nullptr,
                               unsigned* channels = nullptr) const;

private:
    testsupport::TempFolder folder{"audio-devices"};
};

} // namespace audiotest
