// Feeds arbitrary bytes to the "adp " reader, in memory and as a file; a usable file must
// expand to exactly the WAV its headers describe, and nothing may run past the data.
#include <zepsndconv/WavFile.h>

#include "../SoundFileLayout.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string MakeTempPath(char const* suffix) {
    char pattern[] = "/tmp/adp_read_fuzz-XXXXXX";
    int fd = mkstemp(pattern);
    if (fd < 0)
        abort();
    close(fd);
    std::string path = std::string(pattern) + suffix;
    rename(pattern, path.c_str());
    return path;
}

std::string const& InPath() {
    static std::string const path = MakeTempPath(".adp");
    return path;
}

std::string const& OutPath() {
    static std::string const path = MakeTempPath(".wav");
    return path;
}

// libFuzzer may end the process without running exit handlers, so every run cleans up.
struct CleanUp {
    ~CleanUp() {
        unlink(InPath().c_str());
        unlink(OutPath().c_str());
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    CleanUp const cleanUp;
    using namespace ZEP::SoundFile;
    std::vector<unsigned char> const input(data, data + size);
    AdpLayout layout;
    std::vector<unsigned char> wav;
    Fault const fault = DecompressImage(input.data(), input.size(), wav);
    if (fault == Fault::None) {
        ParseAdp(input.data(), input.size(), layout);
        if (wav.size() != kWavHeaderSize + layout.wavDataSize)
            abort();
        // What decompresses compresses again to the same codes' count.
        std::vector<unsigned char> again;
        if (CompressImage(wav.data(), wav.size(), again) == Fault::None && again.size() != 76 + layout.codeBytes)
            abort();
    }

    FILE* f = fopen(InPath().c_str(), "wb");
    if (!f)
        abort();
    if (size)
        fwrite(data, 1, size, f);
    fclose(f);
    ZEP::ErrorInfo* error = ZEP::WavFile::Decompress(ZEP::FromStdUTF8(InPath()), ZEP::FromStdUTF8(OutPath()));
    if ((error == nullptr) != (fault == Fault::None))
        abort();
    delete error;
    return 0;
}
