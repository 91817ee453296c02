// The service's one way of writing a whole file: a new file under a temporary name, synced,
// renamed into place, and the folder of the place synced, so that a crash or a power cut leaves
// the old file or the new one. Neither name is ever written through a link.
#pragma once

#include <string>
#include <string_view>

namespace service {

// Writes bytes to temporary (whatever stood there, a link included, is removed first, never
// followed), syncs it and renames it to path (a link at path is set aside as "<path>.damaged",
// what it leads to unchanged); empty, or what failed and why (the temporary removed).
std::string WriteDurably(std::string const& temporary, std::string const& path, std::string_view bytes);

} // namespace service
