// Helpers of the speech tests: a folder of their own with the error log in it, reading
// WAV files, and whether the speech engine's library is loaded.
#pragma once

#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/TempFolder.h"
#include "zeputil/ErrorLog.h"

// A temporary folder whose "logs" folder receives the error log.
class SpeechTestFolder : public testsupport::TempFolder {
public:
    SpeechTestFolder()
        : testsupport::TempFolder("zepspeech")
    {
        std::filesystem::create_directory(Path("logs"));
        ZEP::SetErrLogPath(ZEP::FromStdUTF8(Path("logs")));
    }

    // Everything the error log holds so far.
    std::string Log() const
    {
        std::string all;
        for (auto const& entry : std::filesystem::directory_iterator(Path("logs")))
            all += testsupport::ReadFile(entry.path().string());
        return all;
    }
};

struct WavHeader {
    uint16_t format = 0, channels = 0, bits = 0, blockAlign = 0;
    uint32_t rate = 0, byteRate = 0, riffSize = 0, dataSize = 0;
    size_t fileSize = 0;
    std::vector<int16_t> samples;
};

inline WavHeader ReadWav(std::string const& path)
{
    std::string const bytes = testsupport::ReadFile(path);
    WavHeader h;
    h.fileSize = bytes.size();
    if (bytes.size() < 44)
        return h;
    auto u16 = [&](size_t at) {
        uint16_t v;
        std::memcpy(&v, bytes.data() + at, 2);
        return v;
    };
    auto u32 = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    EXPECT_EQ(bytes.compare(0, 4, "RIFF"), 0);
    EXPECT_EQ(bytes.compare(8, 8, "WAVEfmt "), 0);
    EXPECT_EQ(bytes.compare(36, 4, "data"), 0);
    h.riffSize = u32(4);
    h.format = u16(20);
    h.channels = u16(22);
    h.rate = u32(24);
    h.byteRate = u32(28);
    h.blockAlign = u16(32);
    h.bits = u16(34);
    h.dataSize = u32(40);
    h.samples.resize((bytes.size() - 44) / 2);
    std::memcpy(h.samples.data(), bytes.data() + 44, h.samples.size() * 2);
    return h;
}

// True while the speech engine's library is loaded in the process: the engine runs.
inline bool SpeechEngineLoaded()
{
    void* handle = ::dlopen("libespeak-ng.so.1", RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        ::dlclose(handle);
    return handle != nullptr;
}
