// Helpers of the speech tests: a folder of its own per test, the error log there, and
// reading WAV headers.
#pragma once

#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "testsupport/TempFolder.h"
#include "zepgen/String.h"
#include "zeputil/ErrorLog.h"

class SpeechTestFolder : public testsupport::TempFolder {
public:
    SpeechTestFolder()
        : testsupport::TempFolder("zepspeech")
    {
        ::mkdir(Path("logs").c_str(), 0700);
        ZEP::SetErrLogPath(ZEP::FromStdUTF8(Path("logs")));
    }

    ZEP::String ZPath(std::string const& name) const { return ZEP::FromStdUTF8(Path(name)); }

    static std::string Read(std::string const& path) { return testsupport::ReadFile(path); }
    bool Exists(std::string const& name) const { return ::access(Path(name).c_str(), F_OK) == 0; }

    // Everything the error log holds so far.
    std::string Log() const
    {
        std::string all;
        if (DIR* dir = ::opendir(Path("logs").c_str())) {
            while (dirent* entry = ::readdir(dir))
                if (entry->d_name[0] != '.')
                    all += Read(Path("logs/") + entry->d_name);
            ::closedir(dir);
        }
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
    std::string const bytes = SpeechTestFolder::Read(path);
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
