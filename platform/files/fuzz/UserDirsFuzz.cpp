// Feeds arbitrary text as the user's folder list: a folder found is always absolute, and never
// carries a quote or a trailing slash.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/files/SystemFacts.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    std::string const text(reinterpret_cast<char const*>(data), size);
    for (char const* key : {"MUSIC", "PICTURES"}) {
        std::string folder;
        if (!platform::files::ParseUserDirsLine(text, key, "/home/user", folder))
            continue;
        if (folder.empty() || folder[0] != '/' || folder.find('"') != std::string::npos ||
            (folder.size() > 1 && folder.back() == '/'))
            std::abort();
    }
    return 0;
}
