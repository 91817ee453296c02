// A ring of fixed-size byte buffers handed from one producer thread to one consumer thread
// without locks. Buffers change hands by index; swaps and replaces move them without copying.
#pragma once

#include <zepgen/String.h>
#include <zepgen/Sync.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace ZEP {

class RotatingFixedBuffers {
public:
    RotatingFixedBuffers();
    RotatingFixedBuffers(int count, size_t size);
    ~RotatingFixedBuffers();
    RotatingFixedBuffers(RotatingFixedBuffers const&) = delete;
    RotatingFixedBuffers& operator=(RotatingFixedBuffers const&) = delete;

    // Frees every buffer, then makes count buffers of size bytes (contents not cleared); empties the ring.
    void SetProperties(int count, size_t size);
    // Empties the ring and clears every partial size; the buffers stay.
    void ClearFlags();

    size_t FixedBufferSize() const { return bufferSize; }
    int BufferCount() const { return count; }
    unsigned char** InternalBuffers() { return buffers; }
    String GetTraceName() const { return traceName; }
    void SetTraceName(String name) { traceName = name; }

    void SetEndReadNotifyRequired(CountingSemaphore* notify) { endReadNotify = notify; }
    void SetEndWriteNotifyRequired(CountingSemaphore* notify) { endWriteNotify = notify; }

    // Producer side: the slot at the write index.
    bool TestWrite() const;
    unsigned char** BeginWrite();
    unsigned char* ForOverWrite() { return buffers[writeIndex]; }
    void WriteSwap(unsigned char** buffer);
    void PartialWriteSwap(unsigned char** buffer, size_t* size);
    // The ring takes the buffer (allocated with new[], at least the fixed size) and frees the slot's.
    void WriteReplace(unsigned char* buffer);
    void PartialWriteReplace(unsigned char* buffer, size_t size);
    void EndWrite();
    void PartialEndWrite(size_t size);

    // Consumer side: the slot at the read index.
    bool TestRead() const;
    unsigned char** BeginRead();
    unsigned char** BeginPartialRead(size_t& size);
    unsigned char* ForPeekRead() { return buffers[readIndex]; }
    unsigned char* ForPartialPeekRead(size_t& size);
    void ReadSwap(unsigned char** buffer);
    void PartialReadSwap(unsigned char** buffer, size_t* size);
    // With an end-read notify object set, only signals it: ForceEndRead then completes the read.
    void EndRead();
    void ForceEndRead();
    // Reads ended so far.
    uint64_t ReadsEnded() const { return readsEnded.load(std::memory_order_relaxed); }

    // Moves the packet being read into the write slot of another ring without copying and ends
    // both; false, moving and ending nothing, when this ring has nothing to read or to no room.
    bool MoveReadInto(RotatingFixedBuffers& to);
    // With a packet to read: moves it into to, or drops it when to has no room.
    void MoveReadOrDrop(RotatingFixedBuffers& to);

private:
    void FreeAll();
    void AdvanceRead();

    unsigned char** buffers;
    // A slot's partial size: 0 for a full buffer, else the valid bytes.
    std::atomic<uint64_t>* partialSizes;
    int32_t count;
    uint64_t bufferSize;
    int32_t readIndex;
    int32_t writeIndex;
    std::atomic<uint64_t> readsEnded{0};
    std::atomic<int32_t> publishedRead;
    std::atomic<int32_t> publishedWrite;
    CountingSemaphore* endReadNotify;
    CountingSemaphore* endWriteNotify;
    std::atomic<bool> forcing;
    String traceName;
};

} // namespace ZEP
