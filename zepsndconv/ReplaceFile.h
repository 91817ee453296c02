// Writing a whole file so that it either replaces the old one completely or leaves it alone.
#pragma once

#include <zepgen/ErrorInfo.h>
#include <zepgen/String.h>

#include <cstddef>
#include <initializer_list>

namespace ZEP {
namespace SoundFile {

struct ByteRange {
    void const* data;
    size_t size;
};

// Writes the pieces in order to a new file in path's folder, puts them on disc and only then
// renames the new file over path. On any failure (a full disc, a write limit, a path that is a
// folder) the file at path stays as it was, the new file is removed and the error is returned.
ErrorInfo* ReplaceFile(String const& path, std::initializer_list<ByteRange> pieces);

} // namespace SoundFile
} // namespace ZEP
