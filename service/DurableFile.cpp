/*
 * Passes straight through to ZEP file routines: two replace the file at path with bytes by way of
 * a temporary file, and one takes a list of paths. Each returns the string its routine gives.
 */
#include "service/DurableFile.h"

#include "zepgen/ReplaceFile.h"

namespace service {

std::string WriteDurably(std::string const& temporary, std::string const& path, std::string_view bytes)
{
    return ZEP::ReplaceFileVia(temporary, path, bytes);
}

std::string WriteForLater(std::string const& temporary, std::string const& path, std::string_view bytes)
{
    return ZEP::ReplaceFileForLater(temporary, path, bytes);
}

std::string PutOnDisc(std::vector<std::string> const& paths) { return ZEP::PutFilesOnDisc(paths); }

} // namespace service
