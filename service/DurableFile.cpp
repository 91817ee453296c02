#include "service/DurableFile.h"

#include "zepgen/ReplaceFile.h"

namespace service {

std::string WriteDurably(std::string const& temporary, std::string const& path, std::string_view bytes)
{
    return ZEP::ReplaceFileVia(temporary, path, bytes);
}

} // namespace service
