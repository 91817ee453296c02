// The process-wide state of allocation tracing and leak detection. The library only keeps
// the values: it allocates nothing, writes no file and locks nothing. Callers that trace from
// several threads serialise through the lock whose address they keep in the lock slot.
#pragma once

#include <cstdint>

namespace ZEP {

// An allocation record of the tracing chain; its layout belongs to the recording code.
struct MemInfoBlock;

// The slot where the caller keeps the address of its own lock object (null at load).
void*& GetLeakCritSection();

// The leak-detection file name (null at load); the caller keeps the text alive.
const char* GetLeakDetectionFile();
void SetLeakDetectionFile(const char* fileName);

// The allocation context ("None" at load); the caller keeps the text alive. Setting it
// starts the allocation numbers at 1 again.
const char* GetAllocContext();
void SetAllocContext(const char* context);
// The allocation number (1 at load and after each SetAllocContext), then counts up by one.
uint32_t GetAllocNo();

MemInfoBlock* GetFirstInfoBlock();
void SetFirstInfoBlock(MemInfoBlock* block);
MemInfoBlock* GetCurrInfoBlock();
void SetCurrInfoBlock(MemInfoBlock* block);

int GetTracedAllocations();
void SetTracedAllocations(int count);
int GetTracedDeallocations();
void SetTracedDeallocations(int count);

// Pausing nests: each pause needs its resume. Both change nothing while no leak-detection
// file name is set, and a resume without a pause leaves the count at zero.
void PauseLeakDetection();
void ResumeLeakDetection();
bool LeakDetectionPaused();

} // namespace ZEP
