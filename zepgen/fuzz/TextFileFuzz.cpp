// Feeds arbitrary bytes as a file to the text reader and the line reader: whatever the
// mark, length or content, reading stays inside the data and never fails on a whole file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "zepgen/Files.h"

namespace {

std::string const& ScratchPath()
{
    static std::string const path = [] {
        char const* tmp = std::getenv("TMPDIR");
        return std::string(tmp && *tmp ? tmp : "/tmp") + "/textfile_fuzz." + std::to_string(::getpid());
    }();
    return path;
}

// Removes the scratch file on every return.
struct ScratchFile {
    ~ScratchFile() { std::remove(ScratchPath().c_str()); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    std::string const& path = ScratchPath();
    ScratchFile const removed;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    ZEP::String const zpath = ZEP::FromStdUTF8(path);
    ZEP::ReadableFile file(zpath, nullptr);
    ZEP::String text;
    if (ZEP::ErrorInfo* e = file.Open()) {
        delete e;
        return 0;
    }
    if (ZEP::ErrorInfo* e = file.ReadTextFile(text)) {
        delete e;
        std::abort();
    }
    if (text.Len() > size)
        std::abort();

    ZEP::LineParsableFile lines(zpath, nullptr);
    if (ZEP::ErrorInfo* e = lines.Open()) {
        delete e;
        return 0;
    }
    ZEP::String line;
    ZEP::ErrorInfo* error = nullptr;
    int count = 0;
    while (lines.NextLine(line, error, 0) > 0) {
        if (line.Len() > text.Len())
            std::abort();
        ++count;
    }
    if (error || count > static_cast<int>(text.Len()) + 1)
        std::abort();
    if (count > 0 && lines.GetLine(line, count) != count)
        std::abort();
    return 0;
}
