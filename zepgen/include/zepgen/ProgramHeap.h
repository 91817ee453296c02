// The program's allocator settings.
#pragma once

namespace ZEP {

// Blocks under 32 MiB come from the heap, and up to 64 MiB freed at its top stay there for the
// next use. The pages, replies and lists the program builds run to megabytes: handing them back
// to the system after each use and faulting them in again costs more than building them.
void SetProgramHeap();

} // namespace ZEP
