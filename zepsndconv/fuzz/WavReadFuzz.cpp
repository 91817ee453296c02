// Feeds arbitrary bytes to the WAV readers as a file, then runs every sample operation on
// what was read; none may read or write past the data.
#include <zepsndconv/WavFile.h>

#include "FuzzFiles.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

fuzzfiles::Files const& Paths()
{
    static fuzzfiles::Files const files("wav_read_fuzz", ".wav", ".adp");
    return files;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    fuzzfiles::Files const& files = Paths();
    fuzzfiles::CleanUp const cleanUp{files};
    files.WriteInput(data, size);
    ZEP::String const in = ZEP::FromStdUTF8(files.in);
    ZEP::String const out = ZEP::FromStdUTF8(files.out);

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
