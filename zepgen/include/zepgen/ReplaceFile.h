// Writing a whole file so that it either replaces the old one completely or leaves it alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zepgen/ErrorInfo.h"
#include "zepgen/Files.h"
#include "zepgen/String.h"

namespace ZEP {

struct ByteRange {
    void const* data;
    size_t size;
};

// Writes the pieces in order to a new file in path's folder, puts them on disc and only then
// renames the new file over path; a file that was not there before has its folder put on disc
// too. On any failure (a full disc, a write limit, a path that is a folder) the file at path
// stays as it was, the new file is removed and the error, naming path, is returned.
[[nodiscard]] ErrorInfo* ReplaceFile(String const& path, std::initializer_list<ByteRange> pieces);
[[nodiscard]] ErrorInfo* ReplaceFile(String const& path, std::string_view bytes);
// A file written whole and closed at from (a staging name in path's file system) placed at path as
// ReplaceFile places its new file: put on disc, renamed over path (a link there set aside and the
// listeners told), path's folder put on disc. On failure path stays as it was; the error names it.
[[nodiscard]] ErrorInfo* MoveFileIntoPlace(String const& from, String const& path);
// The text encoded as WriteableFile::WriteTextFile writes it, whole or not at all; an empty
// text gives an empty file, as FormatableTextFile writes it.
[[nodiscard]] ErrorInfo* ReplaceTextFile(String const& path, String const& text, bool writeNul,
                                         BaseFile::BOM bom);

// Neither ReplaceFile nor AppendWhole writes through a link: a symbolic link at path, or for
// AppendWhole a file with other names too (a hard link), is set aside as "<path>.damaged" (or
// "<path>.damaged-<n>", the first free of 2 to 100) and the file written anew in its place, the
// file the link leads to unchanged. Each listener is then told path and the name it is kept as,
// on the writer's thread and after the write (so a listener may write files itself). A link that
// cannot be set aside is an error naming path, and nothing is written.
using SetAsideListener = void (*)(String const& path, String const& keptAs);
// Adds a listener (at most 8; the same one once).
void AddSetAsideListener(SetAsideListener listener);

// A symbolic link at folder (to a folder or to anything else) is set aside as
// platform::files::SetAside does and the listeners told, so that nothing is written where it leads; keptAs is
// its new name. A real folder, or nothing, is left as it is and keptAs made empty. An error names folder and
// the cause.
[[nodiscard]] ErrorInfo* SetAsideLinkedFolder(String const& folder, String& keptAs);

// Appends entry to the file (made when missing) with one write at its end, writers in every
// process taking turns, so that none writes over another. The last byte of an entry ends every
// entry: what a writer killed during its write left after the last such byte is taken back first.
// A write that finds no room for the whole entry is taken back and the error, naming path,
// returned.
[[nodiscard]] ErrorInfo* AppendWhole(String const& path, std::string_view entry);

// Removes from folder the new files "<file>.~<pid>-<n>.tmp" that writers killed before their
// rename left, those of a process of this program that is still running excepted. ReplaceFile
// does so for its own file before each write.
void RemoveStaleTemporaries(String const& folder);

} // namespace ZEP
