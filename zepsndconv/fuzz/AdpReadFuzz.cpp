// Feeds arbitrary bytes to the "adp " reader, in memory and as a file; a usable file must
// expand to exactly the WAV its headers describe, and nothing may run past the data.
#include <zepsndconv/WavFile.h>

#include "FuzzFiles.h"

#include "../SoundFileLayout.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

fuzzfiles::Files const& Paths()
{
    static fuzzfiles::Files const files("adp_read_fuzz", ".adp", ".wav");
    return files;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    fuzzfiles::Files const& files = Paths();
    fuzzfiles::CleanUp const cleanUp{files};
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
        if (CompressImage(wav.data(), wav.size(), again) == Fault::None &&
            again.size() != 76 + layout.codeBytes)
            abort();
    }

    files.WriteInput(data, size);
    ZEP::ErrorInfo* error = ZEP::WavFile::Decompress(ZEP::FromStdUTF8(files.in), ZEP::FromStdUTF8(files.out));
    if ((error == nullptr) != (fault == Fault::None))
        abort();
    delete error;
    return 0;
}
