// Feeds arbitrary bytes to the WAV readers as a file, then runs every sample operation on
// what was read; none may read or write past the data.
#include <zepsndconv/WavFile.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

std::string MakeTempPath(char const* suffix) {
    char pattern[] = "/tmp/wav_read_fuzz-XXXXXX";
    int fd = mkstemp(pattern);
    if (fd < 0)
        abort();
    close(fd);
    std::string path = std::string(pattern) + suffix;
    rename(pattern, path.c_str());
    return path;
}

std::string const& InPath() {
    static std::string const path = MakeTempPath(".wav");
    return path;
}

std::string const& OutPath() {
    static std::string const path = MakeTempPath(".adp");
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
    FILE* f = fopen(InPath().c_str(), "wb");
    if (!f)
        abort();
    if (size)
        fwrite(data, 1, size, f);
    fclose(f);
    ZEP::String const in = ZEP::FromStdUTF8(InPath());
    ZEP::String const out = ZEP::FromStdUTF8(OutPath());

    ZEP::WavFile::IsCorrupt(in);
    ZEP::WavFile::GetMeanSoundLevelPercentage(in);
    delete ZEP::WavFile::Compress(in, out);

    ZEP::WavFile wav;
    if (ZEP::ErrorInfo* error = wav.Read(in)) {
        delete error;
        return 0;
    }
    uint8_t const knob = size ? data[size - 1] : 0;
    wav.ApplyFadeIn(static_cast<size_t>(knob) * 7);
    wav.ApplyFadeOut(knob % 50, knob % 13);
    wav.Normalise();
    wav.DiscardTrailingSilence(knob % 100);
    return 0;
}
