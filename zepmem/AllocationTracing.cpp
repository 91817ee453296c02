/*
 * Keeps the process-wide tracing and leak-detection values in file-local variables that only these
 * functions read and write; nothing here locks, so callers serialise their own calls.
 */
#include "zepmem/AllocationTracing.h"

namespace ZEP {

namespace {

void* leakCritSection = nullptr;
const char* leakDetectionFile = nullptr;
const char* allocContext = "None";
uint32_t allocNo = 1;
MemInfoBlock* firstInfoBlock = nullptr;
MemInfoBlock* currInfoBlock = nullptr;
int tracedAllocations = 0;
int tracedDeallocations = 0;
int pauseCount = 0;

} // namespace

// Returns the slot itself, so callers store their lock's address by assigning through the
// reference.
void*& GetLeakCritSection() { return leakCritSection; }

const char* GetLeakDetectionFile() { return leakDetectionFile; }

void SetLeakDetectionFile(const char* fileName) { leakDetectionFile = fileName; }

const char* GetAllocContext() { return allocContext; }

void SetAllocContext(const char* context)
{
    allocContext = context;
    allocNo = 1;
}

// Post-increment: after SetAllocContext the calls return 1, 2, 3 in turn.
uint32_t GetAllocNo() { return allocNo++; }

MemInfoBlock* GetFirstInfoBlock() { return firstInfoBlock; }

void SetFirstInfoBlock(MemInfoBlock* block) { firstInfoBlock = block; }

MemInfoBlock* GetCurrInfoBlock() { return currInfoBlock; }

void SetCurrInfoBlock(MemInfoBlock* block) { currInfoBlock = block; }

int GetTracedAllocations() { return tracedAllocations; }

void SetTracedAllocations(int count) { tracedAllocations = count; }

int GetTracedDeallocations() { return tracedDeallocations; }

void SetTracedDeallocations(int count) { tracedDeallocations = count; }

void PauseLeakDetection()
{
    if (leakDetectionFile)
        ++pauseCount;
}

void ResumeLeakDetection()
{
    if (leakDetectionFile && pauseCount > 0)
        --pauseCount;
}

// Reads the count whatever the file name, so a pause taken before the name is cleared stays in
// force, since ResumeLeakDetection then changes nothing.
bool LeakDetectionPaused() { return pauseCount > 0; }

} // namespace ZEP
