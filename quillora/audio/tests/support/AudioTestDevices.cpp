/*
 * Sets up a test's simulated sound devices and moves float WAV files in and out of the test's own
 * folder. The constructor writes a device file that puts the speed line before the given body and
 * passes its path to `SoundContext::UseDeviceFile`; the destructor passes an empty path.
 * `WriteWav` and `ReadWav` work on files in that same folder.
 */
#include "support/AudioTestDevices.h"

#include <platform/audio/SoundDevice.h>
#include <platform/audio/WavStream.h>

#include <stdexcept>

namespace audiotest {

AudioTestDevices::AudioTestDevices(std::string const& body, double speed)
{
    std::string const path = folder.Write("devices.cfg", "speed = " + std::to_string(speed) + "\n" + body);
    platform::audio::SoundContext::UseDeviceFile(path);
}

AudioTestDevices::~AudioTestDevices() { platform::audio::SoundContext::UseDeviceFile(std::string()); }

void AudioTestDevices::WriteWav(std::string const& name, unsigned rate, unsigned channels,
                                std::vector<float> const& samples) const
{
    platform::audio::WavStreamWriter writer;
    std::string error;
    // `Append` takes whole frames, so 800 interleaved floats in 2 channels go in as 400 frames.
    if (!writer.Open(folder.Path(name), rate, channels, error) ||
        !writer.Append(samples.data(), samples.size() / channels) || !writer.Finish())
        throw std::runtime_error("cannot write " + name + ": " + error);
}

std::vector<float> AudioTestDevices::ReadWav(std::string const& name, unsigned* rate,
                                             unsigned* channels) const
{
    platform::audio::WavSamples wav;
    std::string error;
    if (!platform::audio::ReadWavFile(folder.Path(name), wav, error))
        throw std::runtime_error(error);
    // Either out-parameter may be null, and is then skipped.
    if (rate)
        *rate = wav.rate;
    if (channels)
        *channels = wav.channels;
    return wav.samples;
}

} // namespace audiotest
