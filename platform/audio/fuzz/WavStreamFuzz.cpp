// Feeds arbitrary bytes to the WAV reader of the simulated microphone.
#include "platform/audio/WavStream.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    platform::audio::WavSamples wav;
    std::string error;
    if (!platform::audio::DecodeWav(data, size, wav, error)) {
        if (error.empty())
            std::abort();
        return 0;
    }
    if (wav.channels == 0 || wav.channels > 8 || wav.samples.size() % wav.channels != 0 ||
        wav.samples.size() * 2 > size)
        std::abort();
    return 0;
}
