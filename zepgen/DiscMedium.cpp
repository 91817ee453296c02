// The disc medium: one open file over the platform layer.
#include "zepgen/Files.h"

#include <cerrno>
#include <cstring>

#include "FileInternals.h"
#include "platform/files/FileIo.h"
#include "zepgen/Encodings.h"

namespace ZEP {

// Builds "Error code = <code>" and appends the platform's message for err when that message is not
// empty.
String SystemErrorText(uint32_t code, int err)
{
    String text(u"Error code = ");
    text << static_cast<unsigned long long>(code);
    std::string message = platform::files::ErrnoMessage(err);
    if (!message.empty())
        text << u" " << FromStdUTF8(message);
    return text;
}

// Platform calls take paths as UTF-8.
std::string PlatformPath(String const& path) { return ToStdUTF8(path); }

// Makes two passes: the first, with no output, gives the size to allocate, and the second fills
// it. The caller owns out and frees it with delete[].
void NewUTF8Copy(char16_t const* text, char*& out, bool escape)
{
    String source(text);
    out = new char[ZEP::EncodeToUTF8(source, nullptr, escape)];
    ZEP::EncodeToUTF8(source, out, escape);
}

char16_t* NewUTF16Copy(char const* text, bool escaped)
{
    String decoded = ZEP::DecodeFromUTF8(text, escaped);
    char16_t* copy = new char16_t[decoded.Len() + 1];
    // The copy includes the terminating zero; the caller frees it with delete[].
    std::memcpy(copy, decoded.c_str(), (decoded.Len() + 1) * sizeof(char16_t));
    return copy;
}

void FileMedium::EncodeToUTF8(char16_t const* text, char*& out, bool escape)
{
    NewUTF8Copy(text, out, escape);
}

char16_t* FileMedium::DecodeFromUTF8(char const* text, bool escaped) { return NewUTF16Copy(text, escaped); }

// --- DiscMediumImp ---------------------------------------------------------------------

DiscMediumImp::DiscMediumImp(DiscMedium* owner)
    : DiscMediumImpInterface(owner)
    , handle(platform::files::kNoFile)
{
}

DiscMediumImp::~DiscMediumImp() { Close(); }

bool DiscMediumImp::Valid() const { return handle != platform::files::kNoFile; }

// Closes any open file first; path is stored even when opening fails, so later messages name it.
String DiscMediumImp::OpenToRead(String newPath)
{
    Close();
    path = newPath;
    platform::files::Status status = platform::files::OpenToRead(PlatformPath(path), handle);
    if (!status.ok())
        return String(u"Couldn't open to read, file ") + path;
    return String();
}

String DiscMediumImp::OpenToWrite(String newPath, bool append)
{
    Close();
    path = newPath;
    platform::files::Status status = platform::files::OpenToWrite(PlatformPath(path), append, handle);
    if (!status.ok())
        return String(u"Couldn't open to write, file  ") + path + u" " +
            SystemErrorText(status.code, status.err);
    return String();
}

String DiscMediumImp::ReadOpenedFile(void* buffer, uint64_t& count, bool& endOfFile)
{
    if (!Valid())
        return String(u"Can't read unopened file ") + path;
    endOfFile = false;
    // Reads at most 32 bits' worth of the request; a short read means end of file, so asking for
    // 100 bytes and getting 40 sets endOfFile and count to 40.
    uint32_t asked = static_cast<uint32_t>(count);
    uint32_t got = 0;
    if (!platform::files::Read(handle, buffer, asked, got).ok())
        return String(u"Failure while reading file ") + path;
    endOfFile = got < asked;
    count = got;
    return String();
}

String DiscMediumImp::WriteOpenedFile(void const* buffer, uint64_t& count)
{
    if (!Valid())
        return String(u"Can't write unopened file ") + path;
    uint32_t asked = static_cast<uint32_t>(count);
    uint32_t written = 0;
    platform::files::Status const status = platform::files::Write(handle, buffer, asked, written);
    if (!status.ok())
        return String(u"Problem writing to file ") + path + u" " + SystemErrorText(status.code, status.err);
    // A short write is an error and leaves count as it was.
    if (written != count)
        return String(u"Problem writing to file ") + path;
    count = written;
    return String();
}

String DiscMediumImp::FlushOpenedFile()
{
    if (!Valid())
        return String(u"Can't flush unopened file ") + path;
    platform::files::Status const status = platform::files::Flush(handle);
    if (!status.ok())
        return String(u"Problem trying to flush file ") + path + u" " +
            SystemErrorText(status.code, status.err);
    return String();
}

String DiscMediumImp::GetLastModTime(int& day, int& month, int& year, int& hour, int& minute)
{
    if (!Valid())
        return String(u"Must open file before getting last mod time. File was ") + path;
    int64_t seconds = 0;
    if (!platform::files::LastWriteTime(handle, seconds).ok())
        return String(u"Couldn't get last modification time for file ") + path;
    platform::files::TimeFields utc;
    // Fields are in UTC, unlike the local-time fields that directory listings use.
    if (!platform::files::UtcFields(seconds, utc))
        return String(u"Error getting last file mod time for ") + path + u" " +
            SystemErrorText(platform::files::kInvalidParameter, EOVERFLOW);
    day = utc.day;
    month = utc.month;
    year = utc.year;
    hour = utc.hour;
    minute = utc.minute;
    return String();
}

uint64_t DiscMediumImp::GetFileSize()
{
    // Returns 0 both for a file that is not open and for a failed query.
    if (!Valid())
        return 0;
    uint64_t size = 0;
    if (!platform::files::FileSize(handle, size).ok())
        return 0;
    // Keeps the low 32 bits only; for example, a size of 4 GiB plus 5 bytes gives 5.
    return size & 0xFFFFFFFFu;
}

String DiscMediumImp::GetFilePtr(uint64_t& position)
{
    uint64_t at = 0;
    platform::files::Status status = platform::files::Position(handle, at);
    // A position at or beyond 0xFFFFFFFF is reported as an overflow, and position is left
    // unchanged.
    if (status.ok() && at >= 0xFFFFFFFFu)
        status = platform::files::Status{platform::files::kInvalidParameter, EOVERFLOW};
    if (!status.ok())
        return SystemErrorText(status.code, status.err);
    position = at;
    return String();
}

String DiscMediumImp::SetFilePtr(uint64_t position)
{
    // The low 32 bits as a signed distance from the start: 2 GiB and beyond is negative.
    int32_t distance = static_cast<int32_t>(static_cast<uint32_t>(position));
    platform::files::Status status;
    // For example, 0x80000000 gives a negative-seek error, and 0x100000005 seeks to 5.
    if (distance < 0)
        status = platform::files::Status{platform::files::kNegativeSeek, EINVAL};
    else
        status = platform::files::SetPosition(handle, static_cast<uint64_t>(distance));
    if (!status.ok())
        return SystemErrorText(status.code, status.err);
    return String();
}

String DiscMediumImp::Close()
{
    // Safe to call more than once; it always returns empty text, so closing never fails.
    if (handle != platform::files::kNoFile) {
        platform::files::Close(handle);
        handle = platform::files::kNoFile;
    }
    return String();
}

// --- DiscMedium ------------------------------------------------------------------------

namespace {

[[nodiscard]] ErrorInfo* ToError(String const& text) { return text.IsEmpty() ? nullptr : MakeError(text); }

} // namespace

DiscMedium::DiscMedium()
    : imp(new DiscMediumImp(this))
{
}

DiscMedium::~DiscMedium()
{
    // Closes before deleting.
    imp->Close();
    delete imp;
}

bool DiscMedium::Valid() const { return imp->Valid(); }

ErrorInfo* DiscMedium::GetLastModTime(int& day, int& month, int& year, int& hour, int& minute)
{
    return ToError(imp->GetLastModTime(day, month, year, hour, minute));
}

uint64_t DiscMedium::GetFileSize() { return imp->GetFileSize(); }

ErrorInfo* DiscMedium::GetFilePtr(uint64_t& position) { return ToError(imp->GetFilePtr(position)); }

ErrorInfo* DiscMedium::SetFilePtr(uint64_t position) { return ToError(imp->SetFilePtr(position)); }

ErrorInfo* DiscMedium::OpenToRead(String path) { return ToError(imp->OpenToRead(path)); }

ErrorInfo* DiscMedium::OpenToWrite(String path, bool append)
{
    return ToError(imp->OpenToWrite(path, append));
}

ErrorInfo* DiscMedium::ReadOpenedFile(void* buffer, uint64_t& count, bool& endOfFile)
{
    return ToError(imp->ReadOpenedFile(buffer, count, endOfFile));
}

ErrorInfo* DiscMedium::WriteOpenedFile(void const* buffer, uint64_t& count)
{
    return ToError(imp->WriteOpenedFile(buffer, count));
}

ErrorInfo* DiscMedium::FlushOpenedFile() { return ToError(imp->FlushOpenedFile()); }

ErrorInfo* DiscMedium::Close() { return ToError(imp->Close()); }

} // namespace ZEP
