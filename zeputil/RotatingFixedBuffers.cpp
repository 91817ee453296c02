/*
 * Lets a writer and a reader pass fixed-size byte buffers around a ring. The writer fills the slot
 * at writeIndex and publishes it with EndWrite; the reader takes slots until it reaches
 * publishedWrite and frees them with EndRead. One slot always stays free, so n buffers carry at
 * most n - 1 at a time. Buffers change hands by swapping pointers, and partialSizes carries an
 * optional byte count for each slot. With endReadNotify set, EndRead only signals, and
 * ForceEndRead does the advance.
 */
#include "zeputil/RotatingFixedBuffers.h"

#include <utility>

namespace ZEP {

RotatingFixedBuffers::RotatingFixedBuffers()
    : buffers(nullptr)
    , partialSizes(nullptr)
    , count(0)
    , bufferSize(0)
    , readIndex(0)
    , writeIndex(0)
    , publishedRead(0)
    , publishedWrite(0)
    , endReadNotify(nullptr)
    , endWriteNotify(nullptr)
    , forcing(false)
{
}

RotatingFixedBuffers::RotatingFixedBuffers(int n, size_t size)
    : RotatingFixedBuffers()
{
    SetProperties(n, size);
}

RotatingFixedBuffers::~RotatingFixedBuffers() { FreeAll(); }

void RotatingFixedBuffers::FreeAll()
{
    // Indexes are not reset here; SetProperties and ClearFlags do that.
    if (buffers) {
        for (int32_t i = 0; i < count; ++i)
            delete[] buffers[i];
        delete[] buffers;
    }
    delete[] partialSizes;
    buffers = nullptr;
    partialSizes = nullptr;
    count = 0;
    bufferSize = 0;
}

void RotatingFixedBuffers::SetProperties(int n, size_t size)
{
    FreeAll();
    // With n of zero or less the ring stays empty, and count 0 makes TestRead and TestWrite false.
    if (n > 0) {
        buffers = new unsigned char*[n];
        partialSizes = new std::atomic<uint64_t>[n];
        for (int i = 0; i < n; ++i) {
            buffers[i] = new unsigned char[size];
            partialSizes[i].store(0, std::memory_order_relaxed);
        }
        count = n;
        bufferSize = size;
    }
    readIndex = writeIndex = 0;
    publishedRead.store(0);
    publishedWrite.store(0);
}

void RotatingFixedBuffers::ClearFlags()
{
    for (int32_t i = 0; i < count; ++i)
        partialSizes[i].store(0, std::memory_order_relaxed);
    readIndex = writeIndex = 0;
    publishedRead.store(0);
    publishedWrite.store(0);
}

bool RotatingFixedBuffers::TestWrite() const
{
    if (count == 0)
        return false;
    // With count 4, writeIndex 3 and publishedRead 0, next is 0, so the ring is full.
    int32_t const next = writeIndex + 1 == count ? 0 : writeIndex + 1;
    return next != publishedRead.load(std::memory_order_acquire);
}

unsigned char** RotatingFixedBuffers::BeginWrite() { return TestWrite() ? &buffers[writeIndex] : nullptr; }

// The caller's buffer takes the slot and the caller receives the slot's old buffer; nothing is
// copied.
void RotatingFixedBuffers::WriteSwap(unsigned char** buffer) { std::swap(buffers[writeIndex], *buffer); }

void RotatingFixedBuffers::PartialWriteSwap(unsigned char** buffer, size_t* size)
{
    uint64_t const old = partialSizes[writeIndex].load(std::memory_order_relaxed);
    partialSizes[writeIndex].store(*size, std::memory_order_relaxed);
    *size = static_cast<size_t>(old);
    std::swap(buffers[writeIndex], *buffer);
}

void RotatingFixedBuffers::WriteReplace(unsigned char* buffer)
{
    // The slot takes ownership of buffer, which FreeAll later releases with delete[].
    delete[] buffers[writeIndex];
    buffers[writeIndex] = buffer;
}

void RotatingFixedBuffers::PartialWriteReplace(unsigned char* buffer, size_t size)
{
    WriteReplace(buffer);
    partialSizes[writeIndex].store(size, std::memory_order_relaxed);
}

void RotatingFixedBuffers::EndWrite()
{
    writeIndex = writeIndex + 1 == count ? 0 : writeIndex + 1;
    // The release store makes the slot's bytes and partial size visible to a reader whose TestRead
    // acquires publishedWrite.
    publishedWrite.store(writeIndex, std::memory_order_release);
    if (endWriteNotify)
        endWriteNotify->Set();
}

void RotatingFixedBuffers::PartialEndWrite(size_t size)
{
    partialSizes[writeIndex].store(size, std::memory_order_relaxed);
    EndWrite();
}

bool RotatingFixedBuffers::TestRead() const
{
    return count != 0 && readIndex != publishedWrite.load(std::memory_order_acquire);
}

unsigned char** RotatingFixedBuffers::BeginRead() { return TestRead() ? &buffers[readIndex] : nullptr; }

unsigned char** RotatingFixedBuffers::BeginPartialRead(size_t& size)
{
    // The test comes first: its acquire makes the producer's partial size visible.
    unsigned char** slot = BeginRead();
    size = count ? static_cast<size_t>(partialSizes[readIndex].load(std::memory_order_relaxed)) : 0;
    return slot;
}

// No readability test is made; the caller must already know that the slot is readable.
unsigned char* RotatingFixedBuffers::ForPartialPeekRead(size_t& size)
{
    size = static_cast<size_t>(partialSizes[readIndex].load(std::memory_order_relaxed));
    return buffers[readIndex];
}

void RotatingFixedBuffers::ReadSwap(unsigned char** buffer) { std::swap(buffers[readIndex], *buffer); }

void RotatingFixedBuffers::PartialReadSwap(unsigned char** buffer, size_t* size)
{
    uint64_t const old = partialSizes[readIndex].load(std::memory_order_relaxed);
    partialSizes[readIndex].store(*size, std::memory_order_relaxed);
    *size = static_cast<size_t>(old);
    std::swap(buffers[readIndex], *buffer);
}

void RotatingFixedBuffers::AdvanceRead()
{
    // The size is cleared so a reused slot starts at zero.
    partialSizes[readIndex].store(0, std::memory_order_relaxed);
    readIndex = readIndex + 1 == count ? 0 : readIndex + 1;
    readsEnded.fetch_add(1, std::memory_order_relaxed);
    // publishedRead is stored last, so the writer cannot reuse the slot before its size is
    // cleared.
    publishedRead.store(readIndex, std::memory_order_release);
}

void RotatingFixedBuffers::EndRead()
{
    // With a notify event set, EndRead only signals; the slot stays held until ForceEndRead
    // advances it.
    if (endReadNotify && !forcing.load(std::memory_order_relaxed)) {
        endReadNotify->Set();
        return;
    }
    AdvanceRead();
}

void RotatingFixedBuffers::ForceEndRead()
{
    forcing.store(true, std::memory_order_relaxed);
    AdvanceRead();
    forcing.store(false, std::memory_order_relaxed);
}

bool RotatingFixedBuffers::MoveReadInto(RotatingFixedBuffers& to)
{
    unsigned char** in = BeginRead();
    // Nothing moves unless the source has a readable slot and the target has a free one.
    if (!in || !to.BeginWrite())
        return false;
    to.WriteSwap(in);
    to.EndWrite();
    EndRead();
    return true;
}

void RotatingFixedBuffers::MoveReadOrDrop(RotatingFixedBuffers& to)
{
    // When the target has no free slot, the source's buffer is ended without being moved.
    if (!MoveReadInto(to))
        EndRead();
}

} // namespace ZEP
