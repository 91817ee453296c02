// Feeds arbitrary text to the device file reader; a refused text leaves the config untouched.
#include "platform/audio/FileDeviceConfig.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    platform::audio::FileDeviceConfig config;
    // 7.0 marks an untouched config: a refused text must keep it and the empty device list and
    // give an error. An accepted one must keep speed in (0, 1000] and formats nonzero with at most
    // 8 channels.
    config.speed = 7.0;
    std::string error;
    std::string const text(reinterpret_cast<char const*>(data), size);
    if (!platform::audio::ParseFileDeviceConfig(text, "folder", config, error)) {
        if (error.empty() || config.speed != 7.0 || !config.devices.empty())
            std::abort();
        return 0;
    }
    if (!(config.speed > 0.0) || config.speed > 1000.0)
        std::abort();
    for (auto const& device : config.devices)
        for (auto const& format : device.formats)
            if (format.first == 0 || format.second == 0 || format.second > 8)
                std::abort();
    return 0;
}
