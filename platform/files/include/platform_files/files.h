// Files and folders over POSIX, with the error codes and behaviour the file classes expect.
// Paths are UTF-8. Nothing here changes the working directory except ChangeDirectory and
// the retry in RemoveDirectory.
#pragma once

#include <cstdint>
#include <string>

namespace pfiles {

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

// Folders.
bool IsDirectory(const std::string& path);
Status MakeDirectory(const std::string& path);
// On a busy folder, steps to the parent folder and tries once more.
Status RemoveDirectory(const std::string& path);
Status ChangeDirectory(const std::string& path);
Status CurrentDirectory(std::string& path);
Status DeleteFile(const std::string& path);
// Gives the owner write permission (clears the read-only state).
Status MakeWriteable(const std::string& path);

// Wildcard match of a file name: '*' any run, '?' one character, letters A-Z match
// either case, "*.*" matches every name and a trailing ".*" also matches no extension.
bool WildcardMatch(const std::string& pattern, const std::string& name);

struct FoundEntry {
    std::string name;
    bool folder = false; // a symbolic link is not a folder
    uint64_t size = 0;
    int64_t lastWrite = 0; // seconds since the epoch
};

// A running search of one folder for the names matching a pattern, "folder/pattern".
class Search {
public:
    Search() = default;
    ~Search();
    Search(const Search&) = delete;
    Search& operator=(const Search&) = delete;

    // The first match; kFileNotFound when nothing matches, kPathNotFound when the folder is missing.
    Status First(const std::string& searchText, FoundEntry& entry);
    // The next match; kNoMoreFiles at the end.
    Status Next(FoundEntry& entry);
    void Close();
    bool IsOpen() const { return dir_ != nullptr; }

private:
    void* dir_ = nullptr;
    std::string pattern_;
};

} // namespace pfiles
