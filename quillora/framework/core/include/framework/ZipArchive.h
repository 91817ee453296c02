// Zip archives in the standard format (PKWARE's application note) over zlib: a writer of
// stored and deflated entries, and a reader of the central directory and of each entry's
// bytes, size and CRC checked. No zip64, no encryption, no spanning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace ZEP::zip {

// Random access to the bytes of an archive or of an entry's source.
class Input {
public:
    virtual ~Input() {}
    virtual uint64_t Size() const = 0;
    // Reads exactly n bytes at offset; false when they cannot all be read.
    virtual bool ReadAt(uint64_t offset, void* to, size_t n) const = 0;
};

// Bytes in memory, not copied.
class MemoryInput : public Input {
public:
    MemoryInput(void const* bytes, size_t size)
        : bytes(static_cast<unsigned char const*>(bytes))
        , size(size)
    {
    }
    uint64_t Size() const override { return size; }
    bool ReadAt(uint64_t offset, void* to, size_t n) const override;

private:
    unsigned char const* bytes;
    size_t size;
};

// An open file, read with pread; the descriptor stays the caller's.
class FileInput : public Input {
public:
    explicit FileInput(int fd);
    uint64_t Size() const override { return size; }
    bool ReadAt(uint64_t offset, void* to, size_t n) const override;

private:
    int fd;
    uint64_t size = 0;
};

enum class Method : uint16_t { Stored = 0, Deflated = 8 };

// One entry of the central directory, as stored.
struct Entry {
    std::string name; // bytes as stored; UTF-8 for the program's own archives
    uint16_t madeBy = 0;
    uint16_t flags = 0;
    uint16_t method = 0;
    uint16_t dosTime = 0;
    uint16_t dosDate = 0;
    uint32_t crc = 0;
    uint32_t compressedSize = 0;
    uint32_t size = 0;
    uint32_t externalAttributes = 0;
    uint32_t localHeaderOffset = 0;

    // A name ending in a slash or backslash, or folder attributes.
    bool IsFolder() const;
    // The Unix file type bits (S_IFMT) of an entry made on Unix; 0 when it carries none.
    unsigned UnixFileType() const;
    // The entry's time, read as local time.
    time_t ModifiedTime() const;
};

// Receives an entry's bytes in pieces; false stops the reading.
using Sink = std::function<bool(char const* bytes, size_t n)>;

// Reads the central directory. False with a short English reason when the bytes are not an
// archive this reader understands; notArchive is set when no end record was found at all.
bool ReadDirectory(Input const& archive, std::vector<Entry>& entries, std::string& problem, bool& notArchive);

// Hands the entry's unpacked bytes to sink. False with a reason when the data is damaged, runs
// past its declared size or fails its CRC, when the method is not stored or deflated, or when
// sink refuses (reason "").
bool ReadEntry(Input const& archive, Entry const& entry, Sink const& sink, std::string& problem);

// Writes an archive to sink: the entries' local headers and data, then the central directory
// and the end record (no comment). Names are flagged UTF-8.
class Writer {
public:
    explicit Writer(Sink sink);
    // Adds one entry with the bytes of source (a folder: a name ending in a slash, no bytes);
    // false when source cannot be read, is 4 GiB or more, or sink refuses.
    bool Add(std::string const& name, Input const& source, Method method, time_t modified);
    // Writes the central directory and the end record.
    bool Finish();

private:
    bool Fail();
    bool Put(std::string const& bytes);
    bool Record(Entry const& entry);

    Sink sink;
    uint64_t offset = 0;
    std::vector<Entry> written;
    bool failed = false;
};

} // namespace ZEP::zip
