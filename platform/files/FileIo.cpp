// Open files over POSIX descriptors.
#include "platform/files/FileIo.h"

#include "platform/files/DurableWrite.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform::files {

namespace {

// glibc offers either strerror_r form depending on feature macros; take whichever it is.
[[maybe_unused]] const char* PickMessage(int result, const char* buffer)
{
    // The XSI form returns 0 on success and leaves the text in buffer; any other result counts as
    // no message, which ErrnoMessage turns into an empty string.
    return result == 0 ? buffer : nullptr;
}
// The GNU form returns the text itself, which need not lie in the buffer.
[[maybe_unused]] const char* PickMessage(const char* result, const char*) { return result; }

// One row of the errno-to-code table; several errno values can share a code, and one errno can
// appear under two codes.
struct CodeMap {
    int err;
    uint32_t code;
};

// errno to code; the first row for a code is also the errno whose message describes it.
constexpr CodeMap kCodes[] = {
    {ENOENT, kFileNotFound},      {ENOENT, kPathNotFound},     {ENOTDIR, kPathNotFound},
    {ELOOP, kPathNotFound},       {EMFILE, kTooManyOpenFiles}, {ENFILE, kTooManyOpenFiles},
    {EACCES, kAccessDenied},      {EPERM, kAccessDenied},      {EISDIR, kAccessDenied},
    {EBADF, kInvalidHandle},      {ENOMEM, kNotEnoughMemory},  {EBUSY, kSharingViolation},
    {ETXTBSY, kSharingViolation}, {EINVAL, kInvalidParameter}, {EOVERFLOW, kInvalidParameter},
    {ENOSPC, kDiskFull},          {EDQUOT, kDiskFull},         {EINVAL, kNegativeSeek},
    {ENOTEMPTY, kDirNotEmpty},    {EEXIST, kAlreadyExists},    {ENAMETOOLONG, kFilenameTooLong},
};

} // namespace

// Gives the code of the first row holding err, so ENOENT gives kFileNotFound and EINVAL gives
// kInvalidParameter. An errno with no row is folded into the high range, e.g. EIO becomes
// kErrnoCode | EIO.
uint32_t CodeFromErrno(int err)
{
    if (err == 0)
        return kSuccess;
    if (err == ENOENT)
        return kFileNotFound;
    for (const CodeMap& row : kCodes)
        if (row.err == err)
            return row.code;
    return kErrnoCode | static_cast<uint32_t>(err);
}

Status StatusFromErrno(int err) { return Status{CodeFromErrno(err), err}; }

std::string ErrnoMessage(int err)
{
    char buffer[256];
    buffer[0] = '\0';
    // Clearing the buffer first keeps the text defined if the XSI form fails without writing.
    const char* text = PickMessage(strerror_r(err, buffer, sizeof buffer), buffer);
    return text ? std::string(text) : std::string();
}

// Reverses CodeFromErrno: a code built on kErrnoCode gives back its errno, a table code takes the
// message of its first row (kNegativeSeek shows the EINVAL text), and success shows the message
// for errno 0.
bool MessageForCode(uint32_t code, std::string& message)
{
    if (code == kSuccess) {
        message = ErrnoMessage(0);
        return true;
    }
    // The top four bits mark the range; masking off kErrnoCode restores the errno, e.g. kErrnoCode
    // | EIO gives EIO.
    if ((code & 0xF0000000u) == kErrnoCode) {
        message = ErrnoMessage(static_cast<int>(code & ~kErrnoCode));
        return true;
    }
    for (const CodeMap& row : kCodes) {
        if (row.code == code) {
            message = ErrnoMessage(row.err);
            return true;
        }
    }
    return false;
}

Status OpenToRead(const std::string& path, int& fd)
{
    // fd is set to kNoFile first so that every failure leaves the caller with no file.
    fd = kNoFile;
    int handle;
    // open is retried when a signal interrupts it, as read and write are below.
    do {
        handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (handle < 0 && errno == EINTR);
    if (handle < 0)
        return StatusFromErrno(errno);
    struct stat st;
    if (::fstat(handle, &st) != 0) {
        // errno is saved before close, which may change it.
        int err = errno;
        ::close(handle);
        return StatusFromErrno(err);
    }
    // open succeeds on a folder for reading, so folders are refused here; EISDIR reports as
    // kAccessDenied.
    if (S_ISDIR(st.st_mode)) {
        ::close(handle);
        return StatusFromErrno(EISDIR);
    }
    fd = handle;
    return Status{};
}

Status OpenToWrite(const std::string& path, bool append, int& fd)
{
    fd = kNoFile;
    // Never through a link: what it leads to may lie outside the program's folders.
    int const flags = O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (append ? 0 : O_TRUNC);
    int handle;
    do
        handle = ::open(path.c_str(), flags, 0666);
    while (handle < 0 && errno == EINTR);
    // A link at path fails here with ELOOP, which reports as kPathNotFound; a new file gets 0666
    // less the umask.
    if (handle < 0)
        return StatusFromErrno(errno);
    // Without O_APPEND the position is put at the end only once, here; later writes go wherever
    // SetPosition moves it.
    if (append && ::lseek(handle, 0, SEEK_END) < 0) {
        int err = errno;
        ::close(handle);
        return StatusFromErrno(err);
    }
    fd = handle;
    return Status{};
}

// A short got with success means the end of the file was reached; an error after some bytes
// returns the error with got holding the bytes already read.
Status Read(int fd, void* buffer, uint32_t count, uint32_t& got)
{
    got = 0;
    // kNoFile reports as kInvalidHandle through EBADF.
    if (fd == kNoFile)
        return StatusFromErrno(EBADF);
    char* at = static_cast<char*>(buffer);
    while (got < count) {
        ssize_t n = ::read(fd, at + got, count - got);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return StatusFromErrno(errno);
        }
        if (n == 0)
            break;
        got += static_cast<uint32_t>(n);
    }
    return Status{};
}

Status Write(int fd, const void* buffer, uint32_t count, uint32_t& written)
{
    written = 0;
    if (fd == kNoFile)
        return StatusFromErrno(EBADF);
    const char* at = static_cast<const char*>(buffer);
    // The test hook may shrink count to what fits before its simulated full disc; the loop writes
    // only that much and the saved error is returned afterwards, so written shows the bytes that
    // fit. Without the hook full is 0 and count is unchanged.
    int const full = DurableWriteTestRoom(fd, count);
    while (written < count) {
        ssize_t n = ::write(fd, at + written, count - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return StatusFromErrno(errno);
        }
        // A write that takes nothing is treated as a full disc, which ends the loop instead of
        // letting it spin.
        if (n == 0)
            return StatusFromErrno(ENOSPC);
        written += static_cast<uint32_t>(n);
    }
    return full ? StatusFromErrno(full) : Status{};
}

Status Flush(int fd)
{
    // fdatasync puts the data and the metadata needed to read it on disc, not necessarily the
    // times.
    if (::fdatasync(fd) != 0)
        return StatusFromErrno(errno);
    return Status{};
}

void Close(int fd)
{
    // Closing kNoFile does nothing, so the result of a failed open can be closed without a check.
    if (fd != kNoFile)
        ::close(fd);
}

Status FileSize(int fd, uint64_t& size)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return StatusFromErrno(errno);
    size = static_cast<uint64_t>(st.st_size);
    return Status{};
}

Status Position(int fd, uint64_t& position)
{
    off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (at < 0)
        return StatusFromErrno(errno);
    position = static_cast<uint64_t>(at);
    return Status{};
}

Status SetPosition(int fd, uint64_t position)
{
    if (::lseek(fd, static_cast<off_t>(position), SEEK_SET) < 0)
        return StatusFromErrno(errno);
    return Status{};
}

Status LastWriteTime(int fd, int64_t& secondsSinceEpoch)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return StatusFromErrno(errno);
    // Only whole seconds are kept; the nanoseconds of st_mtim are dropped.
    secondsSinceEpoch = static_cast<int64_t>(st.st_mtim.tv_sec);
    return Status{};
}

namespace {
// struct tm counts years from 1900 and months from 0; e.g. second 0 in UTC gives year 1970, month
// 1, day 1.
bool Fields(const struct tm& t, TimeFields& out)
{
    out.year = t.tm_year + 1900;
    out.month = t.tm_mon + 1;
    out.day = t.tm_mday;
    out.hour = t.tm_hour;
    out.minute = t.tm_min;
    out.second = t.tm_sec;
    return true;
}
} // namespace

bool UtcFields(int64_t secondsSinceEpoch, TimeFields& out)
{
    time_t t = static_cast<time_t>(secondsSinceEpoch);
    struct tm parts;
    if (!::gmtime_r(&t, &parts))
        return false;
    return Fields(parts, out);
}

// Uses the process's time zone, so the same seconds can give different fields under another zone.
bool LocalFields(int64_t secondsSinceEpoch, TimeFields& out)
{
    time_t t = static_cast<time_t>(secondsSinceEpoch);
    struct tm parts;
    if (!::localtime_r(&t, &parts))
        return false;
    return Fields(parts, out);
}

} // namespace platform::files
