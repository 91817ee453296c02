// A temporary folder of its own for each test, removed with everything in it afterwards.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>

#include <sys/stat.h>

#include "testsupport/TempFolder.h"
#include "zepgen/ErrorInfo.h"
#include "zepgen/String.h"

class FileTestFolder : public testsupport::TempFolder {
public:
    FileTestFolder()
        : testsupport::TempFolder("zepfiles")
    {
    }

    ZEP::String ZPath(std::string const& name) const { return ZEP::FromStdUTF8(Path(name)); }

    std::string Write(std::string const& name, std::string const& bytes) const
    {
        testsupport::WriteFile(Path(name), bytes);
        return Path(name);
    }
    std::string Read(std::string const& name) const { return testsupport::ReadFile(Path(name)); }
    bool Exists(std::string const& name) const
    {
        struct stat st;
        return ::lstat(Path(name).c_str(), &st) == 0;
    }
};

inline std::string Bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out.push_back(static_cast<char>(v));
    return out;
}

// Takes ownership of an error and gives its text; "" for none.
inline std::string Text(ZEP::ErrorInfo* error)
{
    std::unique_ptr<ZEP::ErrorInfo> owned(error);
    return owned ? ZEP::ToStdUTF8(*owned) : std::string();
}
