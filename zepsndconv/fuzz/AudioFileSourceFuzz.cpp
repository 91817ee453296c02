// Feeds arbitrary bytes as a wave file to the file source and plays the whole of an accepted
// one into a chain of two formats.
#include "zepsndconv/AudioFileSource.h"

#include "FuzzFiles.h"

#include <cstdint>
#include <cstdlib>
#include <typeindex>

// Each run writes its bytes to the input file; a refused file must still give an error with text.
extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    static fuzzfiles::Files const files("audio_file_source_fuzz", ".wav", ".out");
    fuzzfiles::CleanUp const cleanUp{files};
    files.WriteInput(data, size);
    std::string const& path = files.in;

    // end is handed to the source, and the loop below takes it as the sign that the whole file has
    // been played.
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
    // For each format the source is set up afresh, then its buffers are read and released and it
    // is processed again, for at most 100000 rounds; if end is still not signalled after them, the
    // run aborts.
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
