// Open files over POSIX, with the error codes and behaviour the file classes expect.
// Paths are UTF-8.
#pragma once

#include <cstdint>
#include <string>

namespace platform::files {

// Error codes the callers branch on, numbered as on the system the file classes were written for.
enum Code : uint32_t {
    kSuccess = 0,
    kFileNotFound = 2,
    kPathNotFound = 3,
    kTooManyOpenFiles = 4,
    kAccessDenied = 5,
    kInvalidHandle = 6,
    kNotEnoughMemory = 8,
    kNoMoreFiles = 18,
    kSharingViolation = 32,
    kInvalidParameter = 87,
    kDiskFull = 112,
    kNegativeSeek = 131,
    kDirNotEmpty = 145,
    kAlreadyExists = 183,
    kFilenameTooLong = 206,
};
// Any other errno value e is reported as kErrnoCode | e.
constexpr uint32_t kErrnoCode = 0x20000000u;

// Outcome of a call: code 0 is success; err is the errno behind a failure (0 when none).
struct Status {
    uint32_t code = kSuccess;
    int err = 0;
    bool ok() const { return code == kSuccess; }
};

uint32_t CodeFromErrno(int err);
Status StatusFromErrno(int err);
// The system's message for an errno value (strerror_r), without a line end.
std::string ErrnoMessage(int err);
// The system's message for a code; false when there is none.
bool MessageForCode(uint32_t code, std::string& message);

// Open files. An fd of -1 is no file.
constexpr int kNoFile = -1;
// An existing plain file, for reading, at position 0.
Status OpenToRead(const std::string& path, int& fd);
// Read and write; append false creates or empties the file, true opens or creates it at its end.
// A link at path is refused (ELOOP), never followed, but for one to the null or the full device.
Status OpenToWrite(const std::string& path, bool append, int& fd);
// Reads until count bytes or the end of the file; got is the number read.
Status Read(int fd, void* buffer, uint32_t count, uint32_t& got);
// Writes all count bytes unless an error stops it; written is the number written.
Status Write(int fd, const void* buffer, uint32_t count, uint32_t& written);
Status Flush(int fd);
void Close(int fd);
Status FileSize(int fd, uint64_t& size);
Status Position(int fd, uint64_t& position);
Status SetPosition(int fd, uint64_t position);
Status LastWriteTime(int fd, int64_t& secondsSinceEpoch);

struct TimeFields {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
bool UtcFields(int64_t secondsSinceEpoch, TimeFields& out);
bool LocalFields(int64_t secondsSinceEpoch, TimeFields& out);

} // namespace platform::files
