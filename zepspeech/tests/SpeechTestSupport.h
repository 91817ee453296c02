// Helpers of the speech tests: a folder of its own per test, the error log there, and
// reading WAV headers.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <ftw.h>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "zepgen/String.h"
#include "zeputil/ErrorLog.h"

class SpeechTestFolder {
public:
    SpeechTestFolder() {
        char const* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zepspeech-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        char* made = ::mkdtemp(buffer.data());
        if (!made)
            ADD_FAILURE() << "no temporary folder";
        root = made ? made : "/nonexistent";
        ::mkdir((root + "/logs").c_str(), 0700);
        ZEP::SetErrLogPath(ZEP::FromStdUTF8(root + "/logs"));
    }
    ~SpeechTestFolder() { ::nftw(root.c_str(), Remove, 16, FTW_DEPTH | FTW_PHYS); }
    SpeechTestFolder(SpeechTestFolder const&) = delete;
    SpeechTestFolder& operator=(SpeechTestFolder const&) = delete;

    std::string Path(std::string const& name) const { return root + "/" + name; }
    ZEP::String ZPath(std::string const& name) const { return ZEP::FromStdUTF8(Path(name)); }

    static std::string Read(std::string const& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool Exists(std::string const& name) const { return ::access(Path(name).c_str(), F_OK) == 0; }

    // Everything the error log holds so far.
    std::string Log() const {
        std::string all;
        if (DIR* dir = ::opendir((root + "/logs").c_str())) {
            while (dirent* entry = ::readdir(dir))
                if (entry->d_name[0] != '.')
                    all += Read(root + "/logs/" + entry->d_name);
            ::closedir(dir);
        }
        return all;
    }

private:
    static int Remove(char const* path, struct stat const*, int, FTW*) { return ::remove(path); }
    std::string root;
};

struct WavHeader {
    uint16_t format = 0, channels = 0, bits = 0, blockAlign = 0;
    uint32_t rate = 0, byteRate = 0, riffSize = 0, dataSize = 0;
    size_t fileSize = 0;
    std::vector<int16_t> samples;
};

inline WavHeader ReadWav(std::string const& path) {
    std::string const bytes = SpeechTestFolder::Read(path);
    WavHeader h;
    h.fileSize = bytes.size();
    if (bytes.size() < 44)
        return h;
    auto u16 = [&](size_t at) { uint16_t v; std::memcpy(&v, bytes.data() + at, 2); return v; };
    auto u32 = [&](size_t at) { uint32_t v; std::memcpy(&v, bytes.data() + at, 4); return v; };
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
