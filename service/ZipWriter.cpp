/*
 * Builds in memory a zip archive holding one deflated file. RawDeflate compresses the data in a
 * single zlib call, and ZipOneFile then writes the local header, the name and data, one central
 * directory entry and the end record. Every number is written little-endian through Put16 and
 * Put32. One lambda writes the fields that both headers share, so the two cannot disagree.
 */
#include "service/ZipWriter.h"

#include <zlib.h>

#include <cstdint>
#include <stdexcept>

namespace service {

namespace {

// Low byte first; 0x0800 becomes bytes 00 08, and bits above 16 are dropped.
void Put16(std::string& out, uint32_t value)
{
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

void Put32(std::string& out, uint32_t value)
{
    // 0x04034b50 becomes 50 4B 03 04, the bytes "PK\3\4".
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

std::string RawDeflate(std::string const& data)
{
    z_stream stream{};
    // Negative window bits give raw deflate with no zlib header or trailer, as zip entries need.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflate cannot start");
    // deflateBound is enough room for one Z_FINISH call to finish, so no loop is needed.
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    int const result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        throw std::runtime_error("deflate did not finish");
    return out;
}

} // namespace

std::string ZipOneFile(std::string const& entryName, std::string const& data)
{
    // These bounds keep the sizes within the 32-bit fields and the name length within its 16-bit
    // field.
    if (data.size() > 0x7FFFFFFF || entryName.size() > 0xFFFF)
        throw std::runtime_error("too large for a zip archive");
    std::string const packed = RawDeflate(data);
    uint32_t const crc = crc32(crc32(0, nullptr, 0), reinterpret_cast<Bytef const*>(data.data()),
                               static_cast<uInt>(data.size()));
    uint32_t const nameSize = static_cast<uint32_t>(entryName.size());
    // A DOS date holds the day in bits 0-4 and the month in bits 5-8, with year 0 meaning 1980, so
    // (1<<5)|1 = 33.
    uint32_t const dosTime = 0, dosDate = (1 << 5) | 1; // 1980-01-01 00:00

    // The fields that the local header and the directory entry share, from "version needed" on.
    auto entryFields = [&](std::string& out) {
        Put16(out, 20);
        Put16(out, 0x0800); // names in UTF-8
        Put16(out, 8); // deflate
        Put16(out, dosTime);
        Put16(out, dosDate);
        Put32(out, crc);
        Put32(out, static_cast<uint32_t>(packed.size()));
        Put32(out, static_cast<uint32_t>(data.size()));
        Put16(out, nameSize);
        Put16(out, 0); // extra
    };

    std::string zip;
    Put32(zip, 0x04034b50); // local file header
    entryFields(zip);
    zip += entryName;
    zip += packed;

    uint32_t const directoryStart = static_cast<uint32_t>(zip.size());
    Put32(zip, 0x02014b50); // central directory entry
    Put16(zip, 20); // made by
    entryFields(zip);
    Put16(zip, 0); // comment
    Put16(zip, 0); // disk
    Put16(zip, 0); // internal attributes
    Put32(zip, 0); // external attributes
    // The only entry starts the archive.
    Put32(zip, 0); // local header offset
    zip += entryName;
    uint32_t const directorySize = static_cast<uint32_t>(zip.size()) - directoryStart;

    Put32(zip, 0x06054b50); // end of central directory
    Put16(zip, 0);
    Put16(zip, 0);
    // This disk's entries and the total entries are both 1.
    Put16(zip, 1);
    Put16(zip, 1);
    Put32(zip, directorySize);
    Put32(zip, directoryStart);
    Put16(zip, 0);
    return zip;
}

} // namespace service
