// The input and output files of a fuzz target: named once per process in /tmp, written with
// each input, and removed again at the end of every run (libFuzzer may end the process
// without running exit handlers).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace fuzzfiles {

inline std::string MakeTempPath(std::string const& name, char const* suffix)
{
    std::string pattern = "/tmp/" + name + "-XXXXXX";
    int fd = mkstemp(&pattern[0]);
    if (fd < 0)
        abort();
    close(fd);
    std::string path = pattern + suffix;
    rename(pattern.c_str(), path.c_str());
    return path;
}

struct Files {
    Files(char const* name, char const* inSuffix, char const* outSuffix)
        : in(MakeTempPath(name, inSuffix))
        , out(MakeTempPath(name, outSuffix))
    {
    }

    // Replaces the input file's contents with the run's bytes.
    void WriteInput(uint8_t const* data, size_t size) const
    {
        FILE* f = fopen(in.c_str(), "wb");
        if (!f)
            abort();
        if (size)
            fwrite(data, 1, size, f);
        fclose(f);
    }

    std::string const in, out;
};

// Removes both files when the run ends.
struct CleanUp {
    ~CleanUp()
    {
        unlink(files.in.c_str());
        unlink(files.out.c_str());
    }
    Files const& files;
};

} // namespace fuzzfiles
