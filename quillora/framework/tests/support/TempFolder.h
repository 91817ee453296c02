// A folder of its own for one test, removed with its contents at the end.
#pragma once

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "zepgen/String.h"

namespace ZEP::testing {

class TempFolder {
public:
    TempFolder()
    {
        // The process id and a per-process counter make each name unique across parallel test
        // processes and within one process.
        static std::atomic<int> counter{0};
        path = std::filesystem::temp_directory_path() /
               ("quillora-fw-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
        // Clears anything left under the same name by an earlier process that had the same id.
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TempFolder()
    {
        std::error_code ignored;
        // The error_code overload keeps the destructor from throwing when removal fails.
        std::filesystem::remove_all(path, ignored);
    }
    TempFolder(TempFolder const&) = delete;
    TempFolder& operator=(TempFolder const&) = delete;

    std::string operator/(std::string const& name) const { return (path / name).string(); }
    // With no name given it returns the folder itself, in the program's String type.
    String Z(std::string const& name = "") const
    {
        return FromStdUTF8(name.empty() ? path.string() : (path / name).string());
    }

    std::filesystem::path path;
};

inline std::string ReadBytes(std::string const& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteBytes(std::string const& file, std::string const& bytes)
{
    // Creates any missing parent folders and truncates an existing file, so the file holds exactly
    // these bytes.
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

}  // namespace ZEP::testing
