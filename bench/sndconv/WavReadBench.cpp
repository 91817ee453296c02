// Reading a take from a cached file: WavFile::Read of 1, 10 and 30 minutes of 16 kHz mono (the
// file read whole into a block of its size, its header parsed, the samples used where they were
// read) against read(2) of the same file into a new block of its size. Prints ours ÷ peer,
// medians of interleaved rounds. Both sides run with the allocator's settings as the program sets
// them (SetProgramHeap).
#include <zepsndconv/WavFile.h>

#include "SpeechSignal.h"

#include <testsupport/BenchRounds.h>
#include <testsupport/TempFolder.h>
#include <testsupport/ZepText.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Sizes the system calls read the file with.
size_t ReadAll(std::string const& path, std::unique_ptr<unsigned char[]>& image)
{
    int const fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    ::fstat(fd, &st);
    size_t const size = static_cast<size_t>(st.st_size);
    image.reset(new unsigned char[size]);
    for (size_t done = 0; done < size;) {
        ssize_t const n = ::read(fd, image.get() + done, size - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    return size;
}

} // namespace

int main()
{
    testsupport::TempFolder folder("wav-read-bench");
    std::vector<short> const minute = sndbench::SpeechSignal(60.0);
    int const rounds = 7;
    std::printf("WAV read of a cached 16 kHz mono take\n");
    for (int minutes : {1, 10, 30}) {
        std::string const path = folder.Path("take" + std::to_string(minutes) + ".wav");
        {
            ZEP::WavFile wav(1, 16000);
            for (int m = 0; m < minutes; ++m)
                wav.AppendAudio(minute.data(), minute.size() * 2);
            if (ZEP::ErrorInfo* error = wav.WriteOut(testsupport::ZPath(path))) {
                delete error;
                std::printf("cannot write %s\n", path.c_str());
                return 1;
            }
        }
        ZEP::String const zpath = testsupport::ZPath(path);
        size_t sink = 0;
        auto ours = [&] {
            ZEP::WavFile wav;
            if (ZEP::ErrorInfo* error = wav.Read(zpath))
                delete error;
            sink += wav.dataSize + wav.data[wav.dataSize / 2];
        };
        auto plain = [&] {
            std::unique_ptr<unsigned char[]> image;
            size_t const size = ReadAll(path, image);
            sink += size + image[size / 2];
        };
        plain(); // the file in the page cache
        char size[32];
        std::snprintf(size, sizeof size, "%d min", minutes);
        testsupport::PrintRatio("WavFile::Read vs read(2)", size,
                                testsupport::InterleavedRounds(rounds, ours, plain), rounds);
        if (sink == 1)
            std::printf(" ");
    }
}
