// Zip reading and writing over zlib: raw deflate streams and CRC-32.
#include "framework/ZipArchive.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace ZEP::zip {

namespace {

// The zip format's record signatures, compared with and written as little-endian 32-bit values by
// Get32 and Put32.
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kEndSignature = 0x06054b50;
// Fixed parts of the local header, central record and end record; each is followed by its variable
// name, extra field and comment, whose lengths it gives.
constexpr size_t kLocalHeaderSize = 30;
constexpr size_t kCentralHeaderSize = 46;
constexpr size_t kEndRecordSize = 22;
// A comment's length field has 16 bits, so the end record lies within the last 22 + 65535 bytes of
// an archive.
constexpr size_t kMaxCommentSize = 0xFFFF;
constexpr uint16_t kUtf8NameFlag = 0x0800;
constexpr uint16_t kEncryptedFlag = 0x0001;
constexpr uint16_t kVersionStored = 10;
constexpr uint16_t kVersionDeflated = 20;
// Compared with the high byte of madeBy, which names the host system whose attributes the entry
// carries.
constexpr unsigned kUnixHost = 3;
constexpr uint32_t kDosFolderAttribute = 0x10;
// The central directory is read whole; no archive of the program's comes near this.
constexpr uint64_t kMaxDirectorySize = 64u << 20;
// Size of the pieces read from an Input and of the zlib input and output buffers.
constexpr size_t kChunk = 64 * 1024;

// Reads little-endian, so the bytes 0x34 0x12 give 0x1234; the caller makes sure the two bytes are
// there.
uint16_t Get16(unsigned char const* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

uint32_t Get32(unsigned char const* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
        static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Appends v low byte first, the order Get16 reads back.
void Put16(std::string& out, uint16_t v)
{
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

void Put32(std::string& out, uint32_t v)
{
    Put16(out, static_cast<uint16_t>(v & 0xFFFF));
    Put16(out, static_cast<uint16_t>(v >> 16));
}

// The fields that the local header and the central record share, from the version needed to
// the name's length.
void PutSharedFields(std::string& header, Entry const& e)
{
    // Written entries have madeBy 10 or 20 with a zero host byte, so this is also a valid "version
    // needed" value.
    Put16(header, e.madeBy); // version needed: the same as the version made by
    Put16(header, e.flags);
    Put16(header, e.method);
    Put16(header, e.dosTime);
    Put16(header, e.dosDate);
    Put32(header, e.crc);
    Put32(header, e.compressedSize);
    Put32(header, e.size);
    Put16(header, static_cast<uint16_t>(e.name.size()));
}

// Packs local time into the DOS fields: the hour in the top 5 bits, the minute in 6 and the second
// halved in 5, so 14:30:45 gives 14<<11 | 30<<5 | 22 = 29654 and reads back as 14:30:44.
void DosTimeOf(time_t when, uint16_t& dosTime, uint16_t& dosDate)
{
    tm local{};
    // A 7-bit year counted from 1980 covers tm_year 80 to 207; a failed conversion takes the same
    // fallback.
    if (!localtime_r(&when, &local) || local.tm_year < 80 || local.tm_year > 207) {
        dosTime = 0;
        dosDate = (1 << 5) | 1; // 1980-01-01, for times the format cannot hold
        return;
    }
    dosTime = static_cast<uint16_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
    dosDate = static_cast<uint16_t>((local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
}

// Hands the bytes [from, from + count) of input to sink in pieces.
bool ForEachChunk(Input const& input, uint64_t from, uint64_t count, Sink const& sink)
{
    // Sized to min(count, kChunk), so a short read does not allocate a full chunk; with count 0
    // the loop never runs and the call succeeds.
    std::vector<char> buffer(static_cast<size_t>(std::min<uint64_t>(count, kChunk)));
    while (count > 0) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(count, kChunk));
        // The first failed read or refusing sink ends the walk with false.
        if (!input.ReadAt(from, buffer.data(), n) || !sink(buffer.data(), n))
            return false;
        from += n;
        count -= n;
    }
    return true;
}

// Gives the stream the next piece of [from, from + left) once it has used up the last one.
bool Refill(z_stream& stream, Input const& input, std::vector<char>& buffer, uint64_t& from, uint64_t& left)
{
    // Reads only once zlib has taken all of the last piece; leftover input must stay in place, and
    // with nothing left the stream keeps avail_in 0.
    if (stream.avail_in > 0 || left == 0)
        return true;
    // n is at most buffer.size(), so it fits the stream's uInt counter.
    size_t const n = static_cast<size_t>(std::min<uint64_t>(left, buffer.size()));
    if (!input.ReadAt(from, buffer.data(), n))
        return false;
    from += n;
    left -= n;
    stream.next_in = reinterpret_cast<Bytef*>(buffer.data());
    stream.avail_in = static_cast<uInt>(n);
    return true;
}

// Raw deflate (no zlib header) of the whole of source, handed to sink in pieces; crc takes in
// the source's bytes as they are read. The fastest level: what is zipped is compressed sound,
// which no level shrinks by more than a percent more.
bool Deflate(Input const& source, uLong& crc, Sink const& sink)
{
    z_stream stream{};
    // Negative window bits give raw deflate with no zlib header or trailer, which is what zip
    // entries hold.
    if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    // deflateEnd runs on every return path, including the early failures below.
    std::unique_ptr<z_stream, int (*)(z_stream*)> end(&stream, deflateEnd);
    std::vector<char> in(kChunk), out(kChunk);
    uint64_t from = 0, left = source.Size();
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        // Taken before Refill so that the checksum takes in each new piece once; leftover input
        // from an earlier round has already been counted.
        bool const empty = stream.avail_in == 0;
        if (!Refill(stream, source, in, from, left))
            return false;
        if (empty && stream.avail_in > 0)
            crc = crc32(crc, stream.next_in, stream.avail_in);
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = static_cast<uInt>(out.size());
        // Z_FINISH is asked for once the last piece is in; zlib may need several such calls to
        // flush, so the loop runs until Z_STREAM_END, and an empty source ends on the first call.
        status = deflate(&stream, left == 0 ? Z_FINISH : Z_NO_FLUSH);
        // Z_BUF_ERROR only means no progress this round and is not fatal in zlib.
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
            return false;
        size_t produced = out.size() - stream.avail_out;
        if (produced && !sink(out.data(), produced))
            return false;
    }
    return true;
}

// Unpacks exactly entry.size bytes from the raw deflate stream at [from, from + compressed).
bool Inflate(Input const& archive, uint64_t from, Entry const& entry, Sink const& sink, std::string& problem)
{
    z_stream stream{};
    // Raw inflate, matching the headerless streams zip stores.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
        problem = "cannot start decompression";
        return false;
    }
    std::unique_ptr<z_stream, int (*)(z_stream*)> end(&stream, inflateEnd);
    std::vector<char> in(kChunk), out(kChunk);
    // left counts compressed bytes not yet handed to zlib; produced counts output bytes given so
    // far.
    uint64_t left = entry.compressedSize, produced = 0;
    for (;;) {
        if (!Refill(stream, archive, in, from, left)) {
            problem = "entry data cannot be read";
            return false;
        }
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = static_cast<uInt>(out.size());
        int status = inflate(&stream, Z_NO_FLUSH);
        size_t n = out.size() - stream.avail_out;
        // A Z_BUF_ERROR is accepted only when it still yielded output; with none it is reported as
        // damage.
        if (status != Z_OK && status != Z_STREAM_END && !(status == Z_BUF_ERROR && n > 0)) {
            problem = "damaged compressed data";
            return false;
        }
        produced += n;
        // Checked before the sink is called, so the sink never receives more than entry.size bytes
        // in all.
        if (produced > entry.size) {
            problem = "more data than the entry declares";
            return false;
        }
        if (n && !sink(out.data(), n)) {
            // An empty problem tells the caller that its own sink refused, not that the archive is
            // bad.
            problem.clear();
            return false;
        }
        if (status == Z_STREAM_END)
            break;
        // No output, no buffered input and nothing left to read: the stream cannot reach its end.
        if (n == 0 && stream.avail_in == 0 && left == 0) {
            problem = "compressed data ends early";
            return false;
        }
    }
    // The stream ended before the declared size was reached.
    if (produced != entry.size) {
        problem = "less data than the entry declares";
        return false;
    }
    return true;
}

// Where the entry's data starts, from its local header.
bool DataStart(Input const& archive, Entry const& entry, uint64_t& start, std::string& problem)
{
    unsigned char header[kLocalHeaderSize];
    if (!archive.ReadAt(entry.localHeaderOffset, header, sizeof header) || Get32(header) != kLocalSignature) {
        problem = "no local header for the entry";
        return false;
    }
    // The local header has its own name and extra lengths at offsets 26 and 28, which may differ
    // from the central record's; a header at 100 with an 8-byte name and no extra gives 138.
    start = uint64_t(entry.localHeaderOffset) + kLocalHeaderSize + Get16(header + 26) + Get16(header + 28);
    // All terms are below 2^33, so the sum cannot overflow 64 bits.
    if (start + entry.compressedSize > archive.Size()) {
        problem = "entry data runs past the end of the archive";
        return false;
    }
    return true;
}

// Finds the end record in the last 22 + 65535 bytes; its offset, or false.
bool FindEndRecord(Input const& archive, uint64_t& at, unsigned char (&record)[kEndRecordSize])
{
    uint64_t const size = archive.Size();
    if (size < kEndRecordSize)
        return false;
    // Archives shorter than 22 + 65535 bytes are searched whole.
    uint64_t const span = std::min<uint64_t>(size, kEndRecordSize + kMaxCommentSize);
    std::vector<unsigned char> tail(static_cast<size_t>(span));
    if (!archive.ReadAt(size - span, tail.data(), tail.size()))
        return false;
    // Scans backwards from the last position where a whole record fits, so the record nearest the
    // end is taken first.
    for (size_t i = tail.size() - kEndRecordSize + 1; i-- > 0;) {
        if (Get32(&tail[i]) != kEndSignature)
            continue;
        // The comment length sits at offset 20; a candidate whose comment would run past the end
        // of the file is skipped.
        if (i + kEndRecordSize + Get16(&tail[i + 20]) > tail.size())
            continue; // a comment longer than what follows: not the record
        // Converts the index in tail back to an offset in the archive.
        at = size - span + i;
        std::memcpy(record, &tail[i], kEndRecordSize);
        return true;
    }
    return false;
}

} // namespace

bool MemoryInput::ReadAt(uint64_t offset, void* to, size_t n) const
{
    // Written as n > size - offset, so offset + n cannot overflow.
    if (offset > size || n > size - offset)
        return false;
    // Skipped for n 0, so memcpy is never handed pointers for an empty copy.
    if (n)
        std::memcpy(to, bytes + offset, n);
    return true;
}

FileInput::FileInput(int fd)
    : fd(fd)
{
    struct stat st;
    // When fstat fails or the file is empty, size keeps the value it had, and the file reads as
    // that long.
    if (fstat(fd, &st) == 0 && st.st_size > 0)
        size = static_cast<uint64_t>(st.st_size);
}

bool FileInput::ReadAt(uint64_t offset, void* to, size_t n) const
{
    if (offset > size || n > size - offset)
        return false;
    auto* p = static_cast<char*>(to);
    while (n > 0) {
        // pread may return fewer bytes than asked, so the loop continues from where it stopped;
        // EINTR is retried, and 0 means the file is shorter than size said.
        ssize_t got = pread(fd, p, n, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        p += got;
        n -= static_cast<size_t>(got);
        offset += static_cast<uint64_t>(got);
    }
    return true;
}

bool Entry::IsFolder() const
{
    // A name ending in either slash marks a folder whatever the host.
    if (!name.empty() && (name.back() == '/' || name.back() == '\\'))
        return true;
    if (UnixFileType() == S_IFDIR)
        return true;
    // On non-Unix hosts the low byte of the external attributes holds DOS attributes, whose folder
    // bit is checked here.
    return (madeBy >> 8) != kUnixHost && (externalAttributes & kDosFolderAttribute);
}

unsigned Entry::UnixFileType() const
{
    if ((madeBy >> 8) != kUnixHost)
        return 0;
    // Unix hosts keep st_mode in the upper 16 bits, so 0x41ED0000 gives 0x41ED & S_IFMT = S_IFDIR;
    // other hosts give 0.
    return (externalAttributes >> 16) & S_IFMT;
}

time_t Entry::ModifiedTime() const
{
    tm local{};
    local.tm_year = (dosDate >> 9) + 80;
    local.tm_mon = ((dosDate >> 5) & 0x0F) - 1;
    local.tm_mday = dosDate & 0x1F;
    local.tm_hour = dosTime >> 11;
    local.tm_min = (dosTime >> 5) & 0x3F;
    local.tm_sec = (dosTime & 0x1F) * 2;
    // The inverse of DosTimeOf in local time; -1 lets mktime work out daylight saving, and
    // out-of-range fields are normalised by mktime.
    local.tm_isdst = -1;
    return mktime(&local);
}

bool ReadDirectory(Input const& archive, std::vector<Entry>& entries, std::string& problem, bool& notArchive)
{
    entries.clear();
    // notArchive is set only when no end record exists, separating "not a zip" from a damaged one.
    notArchive = false;
    uint64_t endAt = 0;
    unsigned char end[kEndRecordSize];
    if (!FindEndRecord(archive, endAt, end)) {
        notArchive = true;
        problem = "no end record";
        return false;
    }
    uint16_t const count = Get16(end + 10);
    uint32_t const directorySize = Get32(end + 12);
    uint32_t const directoryAt = Get32(end + 16);
    // Disk numbers must be zero and this disk's entry count must equal the total.
    if (Get16(end + 4) != 0 || Get16(end + 6) != 0 || Get16(end + 8) != count) {
        problem = "archive spans several disks";
        return false;
    }
    // All-ones values are the markers of zip64 fields.
    if (count == 0xFFFF || directorySize == 0xFFFFFFFF || directoryAt == 0xFFFFFFFF) {
        problem = "zip64 archives are not supported";
        return false;
    }
    // The directory must end before the end record; widened to 64 bits so the sum cannot wrap.
    if (uint64_t(directoryAt) + directorySize > endAt || directorySize > kMaxDirectorySize) {
        problem = "central directory out of place";
        return false;
    }
    std::vector<unsigned char> directory(directorySize);
    if (!archive.ReadAt(directoryAt, directory.data(), directory.size())) {
        problem = "central directory cannot be read";
        return false;
    }
    size_t at = 0;
    for (uint16_t i = 0; i < count; ++i) {
        unsigned char const* h = directory.data() + at;
        // The remaining bytes are checked before any fixed field is read; at never passes the end,
        // as each record's full size was checked.
        if (directory.size() - at < kCentralHeaderSize || Get32(h) != kCentralSignature) {
            problem = "damaged central directory";
            return false;
        }
        size_t const nameLength = Get16(h + 28);
        // Fixed part plus name, extra field and comment.
        size_t const recordSize = kCentralHeaderSize + nameLength + Get16(h + 30) + Get16(h + 32);
        if (directory.size() - at < recordSize) {
            problem = "damaged central directory";
            return false;
        }
        Entry e;
        e.madeBy = Get16(h + 4);
        e.flags = Get16(h + 8);
        e.method = Get16(h + 10);
        e.dosTime = Get16(h + 12);
        e.dosDate = Get16(h + 14);
        e.crc = Get32(h + 16);
        e.compressedSize = Get32(h + 20);
        e.size = Get32(h + 24);
        e.externalAttributes = Get32(h + 38);
        e.localHeaderOffset = Get32(h + 42);
        e.name.assign(reinterpret_cast<char const*>(h + kCentralHeaderSize), nameLength);
        if (e.compressedSize == 0xFFFFFFFF || e.size == 0xFFFFFFFF || e.localHeaderOffset == 0xFFFFFFFF) {
            problem = "zip64 entries are not supported";
            return false;
        }
        // Only the local header's fixed part is bounded here; DataStart checks where the data end.
        if (uint64_t(e.localHeaderOffset) + kLocalHeaderSize > directoryAt) {
            problem = "entry out of place";
            return false;
        }
        entries.push_back(std::move(e));
        at += recordSize;
    }
    return true;
}

bool ReadEntry(Input const& archive, Entry const& entry, Sink const& sink, std::string& problem)
{
    // Cleared so that success leaves problem empty.
    problem.clear();
    // Bit 0 of the flags marks an encrypted entry.
    if (entry.flags & kEncryptedFlag) {
        problem = "encrypted entry";
        return false;
    }
    uint64_t start = 0;
    if (!DataStart(archive, entry, start, problem))
        return false;
    uLong crc = crc32(0, nullptr, 0);
    // Checksums the unpacked bytes as they pass to sink, so the check covers stored and deflated
    // entries alike.
    Sink checked = [&](char const* bytes, size_t n) {
        crc = crc32(crc, reinterpret_cast<Bytef const*>(bytes), static_cast<uInt>(n));
        return sink(bytes, n);
    };
    if (entry.method == static_cast<uint16_t>(Method::Stored)) {
        // A stored entry's data are its bytes unchanged, so both sizes must match.
        if (entry.compressedSize != entry.size) {
            problem = "stored entry with two sizes";
            return false;
        }
        if (!ForEachChunk(archive, start, entry.size, checked)) {
            problem = "entry data cannot be read";
            return false;
        }
    } else if (entry.method == static_cast<uint16_t>(Method::Deflated)) {
        if (!Inflate(archive, start, entry, checked, problem))
            return false;
    } else {
        problem = "unsupported compression method " + std::to_string(entry.method);
        return false;
    }
    // Compared only after all data went to sink; a caller must discard what it received when this
    // fails.
    if (crc != entry.crc) {
        problem = "checksum mismatch";
        return false;
    }
    return true;
}

Writer::Writer(Sink sink)
    : sink(std::move(sink))
{
}

// Latches failure: every later Put, Add and Finish refuses.
bool Writer::Fail()
{
    failed = true;
    return false;
}

// offset counts the bytes the sink accepted, and becomes the next entry's local header offset.
bool Writer::Put(std::string const& bytes)
{
    if (failed || !sink(bytes.data(), bytes.size()))
        return Fail();
    offset += bytes.size();
    return true;
}

bool Writer::Add(std::string const& name, Input const& source, Method method, time_t modified)
{
    // Sizes and offsets stop at 0xFFFFFFFE, since all-ones would read as a zip64 marker; names are
    // limited by the 16-bit length field.
    if (failed || source.Size() > 0xFFFFFFFEu || offset > 0xFFFFFFFEu || name.size() > 0xFFFF)
        return Fail();
    Entry e;
    e.name = name;
    // Marks the name as UTF-8.
    e.flags = kUtf8NameFlag;
    e.method = static_cast<uint16_t>(method);
    e.madeBy = method == Method::Stored ? kVersionStored : kVersionDeflated;
    DosTimeOf(modified, e.dosTime, e.dosDate);
    e.size = static_cast<uint32_t>(source.Size());
    // The local header will start at the current end of output.
    e.localHeaderOffset = static_cast<uint32_t>(offset);

    // One pass over the source for its checksum; a deflated entry's data are made in it and held
    // until the header that gives their size is out.
    uLong crc = crc32(0, nullptr, 0);
    std::string deflated;
    if (method == Method::Deflated)
        deflated.reserve(static_cast<size_t>(source.Size() + source.Size() / 64 + 64));
    bool const read = method == Method::Deflated
        ? Deflate(source, crc,
                  [&](char const* bytes, size_t n) {
                      deflated.append(bytes, n);
                      // Refuses once the deflated data reach 0xFFFFFFFF bytes, keeping
                      // compressedSize in 32 bits below the zip64 marker.
                      return deflated.size() < 0xFFFFFFFFu;
                  })
        : ForEachChunk(source, 0, source.Size(), [&](char const* bytes, size_t n) {
              crc = crc32(crc, reinterpret_cast<Bytef const*>(bytes), static_cast<uInt>(n));
              return true;
          });
    if (!read)
        return Fail();
    e.crc = static_cast<uint32_t>(crc);
    e.compressedSize = static_cast<uint32_t>(method == Method::Deflated ? deflated.size() : source.Size());

    std::string header;
    Put32(header, kLocalSignature);
    PutSharedFields(header, e);
    Put16(header, 0); // extra
    header += name;
    // Put has already latched the failure when the sink refuses.
    if (!Put(header))
        return false;

    // A stored entry's data are read again as they go out.
    uint64_t sent = 0;
    // Writes to sink directly rather than through Put, so offset is advanced by sent afterwards.
    Sink out = [&](char const* bytes, size_t n) {
        sent += n;
        return sink(bytes, n);
    };
    bool const copied = method == Method::Stored ? ForEachChunk(source, 0, source.Size(), out)
                                                 : out(deflated.data(), deflated.size());
    offset += sent;
    // A source whose size changed between the two passes of a stored entry sends a different count
    // and fails the writer.
    if (!copied || sent != e.compressedSize)
        return Fail();
    // Kept for the central directory that Finish writes.
    written.push_back(std::move(e));
    return true;
}

bool Writer::Record(Entry const& e)
{
    std::string header;
    Put32(header, kCentralSignature);
    // The central record carries both the version made by and the version needed, written with the
    // same value.
    Put16(header, e.madeBy);
    PutSharedFields(header, e);
    Put16(header, 0); // extra
    Put16(header, 0); // comment
    Put16(header, 0); // disk
    Put16(header, 0); // internal attributes
    Put32(header, e.externalAttributes);
    Put32(header, e.localHeaderOffset);
    header += e.name;
    return Put(header);
}

bool Writer::Finish()
{
    // 0xFFFF entries would read as the zip64 marker.
    if (failed || written.size() > 0xFFFE)
        return false;
    // The central directory follows the last entry's data directly.
    uint64_t const directoryAt = offset;
    for (Entry const& e : written)
        if (!Record(e))
            return false;
    uint64_t const directorySize = offset - directoryAt;
    // directoryAt is at most offset, so both fit the 32-bit fields once this holds.
    if (offset > 0xFFFFFFFEu)
        return false;
    std::string end;
    Put32(end, kEndSignature);
    // Disk numbers zero: a single-disk archive, as ReadDirectory requires.
    Put16(end, 0);
    Put16(end, 0);
    Put16(end, static_cast<uint16_t>(written.size()));
    Put16(end, static_cast<uint16_t>(written.size()));
    Put32(end, static_cast<uint32_t>(directorySize));
    Put32(end, static_cast<uint32_t>(directoryAt));
    // No archive comment.
    Put16(end, 0);
    return Put(end);
}

} // namespace ZEP::zip
