#include "zepgen/ReplaceFile.h"

#include "FileInternals.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZEP {

namespace {

std::atomic<unsigned> temporaryCount{0};
ReplaceFileTestHook testHook;

String SystemText(int err) { return FromStdUTF8(std::strerror(err)); }

// Makes a new, empty file beside target, named after it; never opens one that is already there.
int CreateBeside(std::string const& target, std::string& created)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        created =
            target + ".~" + std::to_string(::getpid()) + "-" + std::to_string(++temporaryCount) + ".tmp";
        int const fd = ::open(created.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// Writes all bytes; 0 or the error number.
int WriteAll(int fd, ByteRange piece, uint64_t& written)
{
    char const* at = static_cast<char const*>(piece.data);
    size_t left = piece.size;
    while (left > 0) {
        size_t step = testHook.chunk ? std::min(left, testHook.chunk) : left;
        if (testHook.failError && written + step > testHook.failAfter) {
            step = static_cast<size_t>(testHook.failAfter - std::min(written, testHook.failAfter));
            if (step == 0)
                return testHook.failError;
        }
        ssize_t const n = ::write(fd, at, step);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : ENOSPC;
        at += n;
        left -= static_cast<size_t>(n);
        written += static_cast<uint64_t>(n);
        if (testHook.pauseMicroseconds)
            ::usleep(testHook.pauseMicroseconds);
    }
    return 0;
}

// Puts the folder's new entry on disc too; a failure here loses nothing already written.
void SyncFolderOf(std::string const& target)
{
    size_t const slash = target.find_last_of('/');
    std::string const folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    int const fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

ErrorInfo* ReplaceFile(String const& path, std::initializer_list<ByteRange> pieces)
{
    std::string const target = ToStdUTF8(path);
    std::string temporary;
    int const fd = CreateBeside(target, temporary);
    if (fd < 0)
        return MakeError(u"Couldn't create a file beside", path, SystemText(errno));
    uint64_t written = 0;
    int failed = 0;
    for (auto it = pieces.begin(); !failed && it != pieces.end(); ++it)
        failed = WriteAll(fd, *it, written);
    if (!failed && testHook.sync && ::fsync(fd) != 0)
        failed = errno;
    if (::close(fd) != 0 && !failed)
        failed = errno;
    struct stat before;
    bool const existed = ::lstat(target.c_str(), &before) == 0;
    if (!failed && ::rename(temporary.c_str(), target.c_str()) != 0)
        failed = errno;
    if (failed) {
        ::unlink(temporary.c_str());
        return MakeError(u"Couldn't write file", path, SystemText(failed));
    }
    if (!existed && testHook.sync)
        SyncFolderOf(target);
    return nullptr;
}

ErrorInfo* ReplaceFile(String const& path, std::string_view bytes)
{
    return ReplaceFile(path, {{bytes.data(), bytes.size()}});
}

ErrorInfo* ReplaceTextFile(String const& path, String const& text, bool writeNul, BaseFile::BOM bom)
{
    return ReplaceFile(path, text.IsEmpty() ? std::string() : EncodeText(text, writeNul, bom));
}

void SetReplaceFileTestHook(ReplaceFileTestHook const& hook) { testHook = hook; }

} // namespace ZEP
