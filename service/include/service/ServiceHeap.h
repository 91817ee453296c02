// The service process's allocator settings.
#pragma once

namespace service {

// Bodies of a mebibyte or more are mapped on their own, so that their memory goes back to the
// system when they are freed, whatever came before. Below that, a worker's heap keeps up to a
// mebibyte free at its top: the scratch that SQLite frees after each query is not handed back to
// the system and faulted in again on every request.
void SetServiceHeap();

} // namespace service
