// Files with a path and a medium: exact reads and writes, whole text files by their mark.
#include "zepgen/Files.h"

#include <cstring>
#include <memory>

#include "FileInternals.h"
#include "zepgen/Encodings.h"

namespace ZEP {

// --- BaseFile --------------------------------------------------------------------------

BaseFile::BaseFile(String path, FileMedium* medium)
    : medium(medium ? medium : new DiscMedium)
    , path(path)
    , ownsMedium(medium == nullptr)
{
}

// The medium is deleted only when the constructor made its own DiscMedium because none was given.
// A medium passed in stays the caller's and must outlive this file.
BaseFile::~BaseFile()
{
    if (ownsMedium)
        delete medium;
}

ErrorInfo* BaseFile::Close() { return medium->Close(); }

bool BaseFile::Valid() const { return medium->Valid(); }

ErrorInfo* BaseFile::GetLastModTime(int& day, int& month, int& year, int& hour, int& minute)
{
    return medium->GetLastModTime(day, month, year, hour, minute);
}

uint64_t BaseFile::GetFileSize() { return medium->GetFileSize(); }

// The medium reports a 64-bit offset. position is narrowed to size_t and is left untouched when
// the medium returns an error.
ErrorInfo* BaseFile::GetFilePtr(size_t& position)
{
    uint64_t at = 0;
    ErrorInfo* error = medium->GetFilePtr(at);
    if (!error)
        position = static_cast<size_t>(at);
    return error;
}

ErrorInfo* BaseFile::SetFilePtr(size_t position) { return medium->SetFilePtr(position); }

String BaseFile::GetDirSeparator() { return String(u"/"); }

ErrorInfo* BaseFile::OpenToRead() { return medium->OpenToRead(path); }

ErrorInfo* BaseFile::OpenToWrite(bool append) { return medium->OpenToWrite(path, append); }

// count goes in as the bytes wanted and comes back as the bytes the medium reports. It is widened
// to 64 bits for the call and narrowed again after.
ErrorInfo* BaseFile::ReadOpenedFile(void* buffer, size_t& count, bool& endOfFile)
{
    uint64_t n = count;
    ErrorInfo* error = medium->ReadOpenedFile(buffer, n, endOfFile);
    count = static_cast<size_t>(n);
    return error;
}

ErrorInfo* BaseFile::WriteOpenedFile(void const* buffer, size_t& count)
{
    uint64_t n = count;
    ErrorInfo* error = medium->WriteOpenedFile(buffer, n);
    count = static_cast<size_t>(n);
    return error;
}

ErrorInfo* BaseFile::FlushOpenedFile() { return medium->FlushOpenedFile(); }

// Reads up to four bytes, so bytes must hold at least four. FF FE gives MarkFFFE, FE FF gives
// MarkFEFF and 00 00 FE FF gives Mark0000FEFF. Everything else, a lead EF included, counts as
// Utf8.
BaseFile::BOM BaseFile::GetBOM(char const* bytes)
{
    auto const* b = reinterpret_cast<unsigned char const*>(bytes);
    if (b[0] == 0xEF)
        return Utf8;
    if (b[0] == 0xFE)
        return b[1] == 0xFF ? MarkFEFF : Utf8;
    if (b[0] == 0xFF)
        return b[1] == 0xFE ? MarkFFFE : Utf8;
    if (b[0] == 0x00 && b[1] == 0x00 && b[2] == 0xFE && b[3] == 0xFF)
        return Mark0000FEFF;
    return Utf8;
}

// --- ReadableFile ----------------------------------------------------------------------

ReadableFile::ReadableFile(String path, FileMedium* medium)
    : BaseFile(path, medium)
{
}

ErrorInfo* ReadableFile::Open() { return OpenToRead(); }

ErrorInfo* ReadableFile::ReadFile(void* buffer, size_t& count, bool& endOfFile)
{
    return ReadOpenedFile(buffer, count, endOfFile);
}

// Demands exactly count bytes. A read that reports end of file fails first, even if all count
// bytes came; a short read without end of file fails second. Both failures name the path.
ErrorInfo* ReadableFile::ReadFile(void* buffer, size_t count)
{
    size_t n = count;
    bool endOfFile = false;
    if (ErrorInfo* error = ReadOpenedFile(buffer, n, endOfFile))
        return error;
    if (endOfFile)
        return MakeError(u"Unexpected end of file when reading from", path);
    if (n != count)
        return MakeError(u"Insufficient bytes read from file", path);
    return nullptr;
}

ErrorInfo* ReadableFile::ReadWholeTextFile(String path, String& text)
{
    // No medium is given, so the file makes and owns a DiscMedium, which is freed with in at the
    // end of this call.
    ReadableFile in(path, nullptr);
    ErrorInfo* error = in.Open();
    if (!error)
        error = in.ReadTextFile(text);
    return error;
}

ErrorInfo* ReadableFile::ReadTextFile(String& text)
{
    // ReadFile below wants all n bytes, so a file shorter than its reported size ends in an error
    // rather than in leftover buffer bytes being decoded.
    size_t n = static_cast<size_t>(GetFileSize());
    // Four zero bytes behind the data end every decoding below inside the buffer; the data
    // itself is read over, not cleared first.
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[n + 4]);
    std::memset(buffer.get() + n, 0, 4);
    if (ErrorInfo* error = ReadFile(buffer.get(), n))
        return error;
    unsigned char const* b = buffer.get();
    String decoded;
    switch (GetBOM(reinterpret_cast<char const*>(b))) {
    case MarkFFFE:
    case MarkFEFF: {
        std::u16string units;
        units.reserve(n / 2);
        // The two-byte mark is skipped, and both marks are read with the first byte of each pair
        // as the low byte. An odd last byte is dropped and a zero unit ends the text: FF FE 41 00
        // 42 00 gives "AB".
        for (size_t i = 2; i + 1 < n; i += 2) {
            char16_t unit = static_cast<char16_t>(b[i] | (b[i + 1] << 8));
            if (unit == 0)
                break;
            units.push_back(unit);
        }
        decoded = String(units.c_str());
        break;
    }
    case Mark0000FEFF: {
        std::u16string units;
        units.reserve(n / 4);
        for (size_t i = 4; i + 3 < n; i += 4) {
            // Four bytes, low first, make one value, and only its low 16 bits are kept, so 0x10041
            // becomes 0x0041. A zero value ends the text.
            uint32_t value = b[i] | (b[i + 1] << 8) | (b[i + 2] << 16) | (uint32_t(b[i + 3]) << 24);
            if (value == 0)
                break;
            units.push_back(static_cast<char16_t>(value & 0xFFFF));
        }
        decoded = String(units.c_str());
        break;
    }
    default:
        decoded = DecodeFromUTF8(reinterpret_cast<char const*>(b), false);
        break;
    }
    // text is set only on success; on a read error it keeps its old value.
    text = decoded;
    return nullptr;
}

// --- WriteableFile ---------------------------------------------------------------------

WriteableFile::WriteableFile(String path, FileMedium* medium)
    : BaseFile(path, medium)
{
}

ErrorInfo* WriteableFile::Open(bool append) { return OpenToWrite(append); }

ErrorInfo* WriteableFile::WritePrecise(void const* buffer, size_t count)
{
    size_t n = count;
    if (ErrorInfo* error = WriteOpenedFile(buffer, n))
        return error;
    if (n != count)
        return MakeError(u"Insufficient bytes written to file", path);
    return nullptr;
}

ErrorInfo* WriteableFile::Write(void const* buffer, size_t& count) { return WriteOpenedFile(buffer, count); }

ErrorInfo* WriteableFile::Flush() { return FlushOpenedFile(); }

// Utf8 gives the plain encoding with no mark, its trailing NUL byte dropped unless writeNul is
// set. The marks give the mark bytes and then each unit, low byte then high byte, in two or four
// bytes. The remaining bytes and the optional NUL unit are the zeros that resize fills in. For
// example, "A" with MarkFFFE and writeNul gives FF FE 41 00 00 00.
std::string EncodeText(String const& text, bool writeNul, int bom)
{
    std::string out;
    if (bom == BaseFile::Utf8) {
        // A first call with no output gives the needed size, NUL included.
        size_t const size = EncodeToUTF8(text, nullptr, false);
        out.resize(size);
        EncodeToUTF8(text, out.data(), false);
        if (!writeNul)
            out.pop_back();
        return out;
    }
    size_t const width = (bom == BaseFile::MarkFFFE || bom == BaseFile::MarkFEFF) ? 2 : 4;
    out = bom == BaseFile::MarkFFFE ? std::string("\xFF\xFE", 2)
        : bom == BaseFile::MarkFEFF ? std::string("\xFE\xFF", 2)
                                    : std::string("\0\0\xFE\xFF", 4);
    char16_t const* units = text.c_str();
    size_t const len = text.Len();
    size_t const mark = out.size();
    out.resize(mark + (len + (writeNul ? 1 : 0)) * width, '\0');
    for (size_t i = 0; i < len; ++i) {
        out[mark + i * width] = static_cast<char>(units[i] & 0xFF);
        out[mark + i * width + 1] = static_cast<char>(units[i] >> 8);
    }
    return out;
}

ErrorInfo* WriteableFile::WriteTextFile(String text, bool writeNul, BOM bom)
{
    // Encoding piece by piece keeps the scratch block near 96 KiB whatever the length of the text.
    // The mark-based forms are built whole by EncodeText.
    if (bom == Utf8) {
        // A piece at a time through one small block; a piece never ends between the two
        // surrogates of a pair.
        constexpr size_t kPiece = 32 * 1024;
        // Three bytes per unit, for a piece plus the one extra unit a surrogate pair can pull in,
        // and one more byte for the NUL.
        std::unique_ptr<char[]> bytes(new char[3 * (kPiece + 1) + 1]);
        char16_t const* const units = text;
        size_t const length = text.Len();
        for (size_t from = 0; from < length;) {
            size_t to = length - from > kPiece ? from + kPiece : length;
            // With 40000 units the first piece is units 0 to 32767. If unit 32767 is a high
            // surrogate and 32768 a low one, the piece takes 32769 units and the next piece starts
            // at 32769.
            if (to < length && units[to - 1] >= 0xD800 && units[to - 1] <= 0xDBFF && units[to] >= 0xDC00 &&
                units[to] <= 0xDFFF)
                ++to;
            size_t n = EncodeUTF8Units(units + from, to - from, bytes.get());
            // The NUL follows only the last piece.
            if (to == length && writeNul)
                bytes[n++] = '\0';
            if (ErrorInfo* error = WritePrecise(bytes.get(), n))
                return error;
            from = to;
        }
        // An empty text never enters the loop, so a requested NUL is written on its own here;
        // without writeNul nothing is written.
        if (length == 0 && writeNul) {
            bytes[0] = '\0';
            return WritePrecise(bytes.get(), 1);
        }
        return nullptr;
    }
    std::string const bytes = EncodeText(text, writeNul, bom);
    return bytes.empty() ? nullptr : WritePrecise(bytes.data(), bytes.size());
}

} // namespace ZEP
