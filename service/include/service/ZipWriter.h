// A zip archive of one file, its entry compressed with deflate.
#pragma once

#include <string>

namespace service {

std::string ZipOneFile(std::string const& entryName, std::string const& data);

} // namespace service
