// A folder of its own for one test, removed with its contents at the end.
#pragma once

#include <filesystem>
#include <string>

#include "testsupport/TempFolder.h"
#include "zepgen/String.h"

namespace ZEP::testing {

class TempFolder : public testsupport::TempFolder {
public:
    TempFolder()
        : testsupport::TempFolder("quillora-fw")
        , path(Root())
    {
    }

    std::string operator/(std::string const& name) const { return Path(name); }
    String Z(std::string const& name = "") const { return FromStdUTF8(name.empty() ? Root() : Path(name)); }

    std::filesystem::path const path;
};

inline std::string ReadBytes(std::string const& file) { return testsupport::ReadFile(file); }

inline void WriteBytes(std::string const& file, std::string const& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    testsupport::WriteFile(file, bytes);
}

} // namespace ZEP::testing
