// Errors and paths of the program's own string type, for tests of every folder.
#pragma once

#include <zepgen/ErrorInfo.h>
#include <zepgen/String.h>

#include <memory>
#include <string>

namespace testsupport {

// Takes ownership of an error and gives its text; "" for none.
inline std::string ErrorText(ZEP::ErrorInfo* error)
{
    std::unique_ptr<ZEP::ErrorInfo> owned(error);
    return owned ? ZEP::ToStdUTF8(*owned) : std::string();
}

inline ZEP::String ZPath(std::string const& path) { return ZEP::FromStdUTF8(path); }

} // namespace testsupport
