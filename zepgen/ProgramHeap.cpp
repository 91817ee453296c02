/*
 * Tunes glibc malloc: 32 MiB mapping threshold, 64 MiB trim threshold.
 */
#include "zepgen/ProgramHeap.h"

#include <malloc.h>

namespace ZEP {

void SetProgramHeap()
{
    ::mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    ::mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
}

} // namespace ZEP
