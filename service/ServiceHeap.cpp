/*
 * Tunes malloc so blocks of 1 MiB or more are mapped, and the heap is trimmed only when 1 MiB is
 * free.
 */
#include "service/ServiceHeap.h"

#include <malloc.h>

namespace service {

void SetServiceHeap()
{
    ::mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
    ::mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
}

} // namespace service
