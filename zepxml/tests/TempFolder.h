// A folder of its own for one test, removed with everything in it afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

class TempFolder {
public:
    TempFolder()
    {
        // mkdtemp replaces the trailing XXXXXX in place, which is why it is given the string's own
        // buffer. If it fails, path is left empty.
        std::string pattern = (std::filesystem::temp_directory_path() / "zepxml-XXXXXX").string();
        path = mkdtemp(&pattern[0]) ? pattern : std::string();
    }
    ~TempFolder()
    {
        // The error_code overload reports failures through the code instead of throwing, so the
        // destructor never throws.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string File(std::string const& name) const { return path + "/" + name; }
    std::string Write(std::string const& name, std::string const& bytes) const
    {
        // The unnamed stream is flushed and closed at the end of this statement, before the path
        // is returned.
        std::ofstream(File(name), std::ios::binary) << bytes;
        return File(name);
    }
    static std::string Read(std::string const& file)
    {
        std::ifstream in(file, std::ios::binary);
        // The whole file as raw bytes; a file that cannot be opened gives an empty string.
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::string path;
};
