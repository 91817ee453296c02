// Feeds arbitrary bytes as a wave file to the library's file source and plays the whole of an
// accepted one into a chain of two formats.
#include "zepsndconv/AudioFileSource.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    static std::string const path = "/tmp/zepaudio-source-fuzz-" + std::to_string(getpid()) + ".wav";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    ZEP::Event end(true);
    ZEP::AudioPullFileSource source;
    ZEP::ErrorInfo* error = source.SetSourceFile(ZEP::FromStdUTF8(path), &end);
    if (error) {
        if (error->Text().IsEmpty())
            std::abort();
        delete error;
        return 0;
    }
    struct Format {
        std::type_index type;
        ZEP::AudioBuffersFormat layout;
        double rate;
    } const formats[] = {{typeid(float), ZEP::StereoInterleaved, 48000.0},
                         {typeid(short), ZEP::Mono, 16000.0}};
    for (Format const& f : formats) {
        source.Initialise(f.type, f.layout, f.rate, 60.0);
        for (int round = 0; round < 100000 && !ZEP::EventSignalled(end); ++round) {
            while (source.GetBuffers().BeginRead())
                source.GetBuffers().EndRead();
            source.ProcessData();
        }
        if (!ZEP::EventSignalled(end))
            std::abort();
    }
    return 0;
}
