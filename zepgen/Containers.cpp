#include "zepgen/Containers.h"

#include <mutex>

namespace ZEP {

namespace {
std::recursive_mutex& GlobalBlock()
{
    // Made on first use (thread-safe) and never destroyed, so containers released at exit still find it.
    static std::recursive_mutex* block = new std::recursive_mutex;
    return *block;
}
} // namespace

void BlockOnCritSection() { GlobalBlock().lock(); }

void UnblockOnCritSection() { GlobalBlock().unlock(); }

template class VArray<String, String>;

} // namespace ZEP
