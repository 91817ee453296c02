// Every bench program runs with the program's allocator settings, on both sides, from its start.
#include "zepgen/ProgramHeap.h"

namespace {

class ProgramHeapSettings {
public:
    ProgramHeapSettings() { ZEP::SetProgramHeap(); }
};

ProgramHeapSettings const settings;

} // namespace
