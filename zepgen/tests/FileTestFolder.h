// A temporary folder of its own for each test, removed with everything in it afterwards.
#pragma once

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <ftw.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zepgen/String.h"

class FileTestFolder {
public:
    FileTestFolder()
    {
        char const* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zepfiles-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        char* made = ::mkdtemp(buffer.data());
        if (!made)
            ADD_FAILURE() << "no temporary folder";
        root = made ? made : "/nonexistent";
    }
    ~FileTestFolder()
    {
        ::nftw(root.c_str(), Remove, 16, FTW_DEPTH | FTW_PHYS);
    }
    FileTestFolder(FileTestFolder const&) = delete;
    FileTestFolder& operator=(FileTestFolder const&) = delete;

    std::string Path(std::string const& name) const { return root + "/" + name; }
    ZEP::String ZPath(std::string const& name) const { return ZEP::FromStdUTF8(Path(name)); }

    std::string Write(std::string const& name, std::string const& bytes) const
    {
        std::ofstream(Path(name), std::ios::binary) << bytes;
        return Path(name);
    }
    std::string Read(std::string const& name) const
    {
        std::ifstream in(Path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool Exists(std::string const& name) const
    {
        struct stat st;
        return ::lstat(Path(name).c_str(), &st) == 0;
    }

    std::string root;

private:
    static int Remove(char const* path, struct stat const*, int, struct FTW*)
    {
        ::chmod(path, 0700);
        ::remove(path);
        return 0;
    }
};

inline std::string Bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out.push_back(static_cast<char>(v));
    return out;
}
