// The service's one way of writing a whole file: a new file under a temporary name, synced,
// renamed into place, and the folder of the place synced, so that a crash or a power cut leaves
// the old file or the new one. Neither name is ever written through a link.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace service {

// Writes bytes to temporary (whatever stood there, a link included, is removed first, never
// followed), syncs it and renames it to path (a link at path is set aside as "<path>.damaged",
// what it leads to unchanged); empty, or what failed and why (the temporary removed).
std::string WriteDurably(std::string const& temporary, std::string const& path, std::string_view bytes);
// The same write, whole under path's name at once, on disc after PutOnDisc: for files that are
// written again from the database after a crash.
std::string WriteForLater(std::string const& temporary, std::string const& path, std::string_view bytes);
// Puts the files and their folders on disc; empty, or what failed and why.
std::string PutOnDisc(std::vector<std::string> const& paths);

} // namespace service
