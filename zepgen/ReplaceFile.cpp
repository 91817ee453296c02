#include "zepgen/ReplaceFile.h"

#include "FileInternals.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZEP {

namespace {

std::atomic<unsigned> temporaryCount{0};
ReplaceFileTestHook testHook;

String SystemText(int err) { return FromStdUTF8(std::strerror(err)); }

std::mutex listenersLock;
std::vector<SetAsideListener> listeners;

// Renames what is at target to the first free "<target>.damaged[-n]"; its new name, or empty
// with errno set.
std::string SetAside(std::string const& target)
{
    for (int n = 1; n <= 100; ++n) {
        std::string const aside =
            target + (n == 1 ? std::string(".damaged") : ".damaged-" + std::to_string(n));
        if (::renameat2(AT_FDCWD, target.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0)
            return aside;
        struct stat taken {};
        // A file system without the no-replace rename: the name is looked at first.
        if (errno == EINVAL && ::lstat(aside.c_str(), &taken) != 0 && errno == ENOENT)
            return ::rename(target.c_str(), aside.c_str()) == 0 ? aside : std::string();
        if (errno != EEXIST && errno != EINVAL)
            return std::string();
    }
    errno = EEXIST;
    return std::string();
}

void TellSetAside(String const& path, std::string const& aside)
{
    std::vector<SetAsideListener> told;
    {
        std::lock_guard<std::mutex> hold(listenersLock);
        told = listeners;
    }
    String const kept = FromStdUTF8(aside);
    for (SetAsideListener listener : told)
        listener(path, kept);
}

bool IsSymbolicLink(std::string const& target)
{
    struct stat st {};
    return ::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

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

std::string ExeOf(std::string const& process, int& err)
{
    char link[4096];
    ssize_t const n = ::readlink(("/proc/" + process + "/exe").c_str(), link, sizeof link);
    err = n < 0 ? errno : 0;
    return n < 0 ? std::string() : std::string(link, static_cast<size_t>(n));
}

// True unless the process is gone or is another program: a process of this program may be
// writing its file still, and one that cannot be looked at is taken to be writing.
bool MayBeWriting(pid_t pid)
{
    if (pid == ::getpid())
        return true;
    if (::kill(pid, 0) != 0 && errno == ESRCH)
        return false;
    int err = 0;
    std::string const self = ExeOf("self", err);
    if (err)
        return true; // no process can be looked at
    std::string const other = ExeOf(std::to_string(pid), err);
    if (err)
        return err != ENOENT; // a process that has ended and not yet been waited for has none
    return other == self;
}

// The process id of a name "<file>.~<pid>-<n>.tmp" that CreateBeside makes, with file; 0 when the
// name is no such file's.
pid_t TemporaryWriter(std::string const& name, std::string& file)
{
    size_t const mark = name.rfind(".~");
    size_t const dash = name.find('-', mark);
    if (mark == std::string::npos || mark == 0 || dash == std::string::npos || name.size() < 4 ||
        name.compare(name.size() - 4, 4, ".tmp") != 0)
        return 0;
    std::string const pid = name.substr(mark + 2, dash - mark - 2);
    std::string const count = name.substr(dash + 1, name.size() - 4 - dash - 1);
    auto digits = [](std::string const& text) {
        return !text.empty() && text.size() < 10 &&
            std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!digits(pid) || !digits(count))
        return 0;
    file = name.substr(0, mark);
    return static_cast<pid_t>(std::stol(pid));
}

// Removes the new files that writers killed before their rename left in folder, of the file
// named only when it is given.
void RemoveStale(std::string const& folder, std::string const& only)
{
    DIR* listing = ::opendir(folder.c_str());
    if (!listing)
        return;
    while (dirent const* entry = ::readdir(listing)) {
        std::string const name = entry->d_name;
        std::string file;
        if (!only.empty() && name.compare(0, only.size() + 2, only + ".~") != 0)
            continue;
        pid_t const pid = TemporaryWriter(name, file);
        if (pid > 0 && (only.empty() || file == only) && !MayBeWriting(pid))
            ::unlinkat(::dirfd(listing), name.c_str(), 0);
    }
    ::closedir(listing);
}

std::string FolderOf(std::string const& target)
{
    size_t const slash = target.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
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
    int const fd = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

ErrorInfo* ReplaceFile(String const& path, std::initializer_list<ByteRange> pieces)
{
    std::string const target = ToStdUTF8(path);
    RemoveStale(FolderOf(target), target.substr(target.find_last_of('/') + 1));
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
    // The rename would replace a link, not write through it; it is set aside all the same, to be
    // told like a damaged file.
    std::string aside;
    if (!failed && existed && S_ISLNK(before.st_mode) && (aside = SetAside(target)).empty())
        failed = errno;
    if (!failed && ::rename(temporary.c_str(), target.c_str()) != 0)
        failed = errno;
    if (failed) {
        ::unlink(temporary.c_str());
        return MakeError(u"Couldn't write file", path, SystemText(failed));
    }
    if ((!existed || !aside.empty()) && testHook.sync)
        SyncFolderOf(target);
    if (!aside.empty())
        TellSetAside(path, aside);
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

namespace {

constexpr off_t kLongestCutEntry = 1 << 20;

// A writer killed in the middle of its write can leave the start of an entry: the kernel stops
// copying at a page's end once a kill is pending. What follows the last byte that ends an entry
// is such a start, and is taken back; a tail with no entry end within reach is left as it is.
void TakeBackCutEntry(int fd, char end)
{
    struct stat st {};
    char last = end;
    if (::fstat(fd, &st) != 0 || st.st_size == 0 || ::pread(fd, &last, 1, st.st_size - 1) != 1 || last == end)
        return;
    off_t const span = std::min(st.st_size, kLongestCutEntry);
    std::string tail(static_cast<size_t>(span), '\0');
    if (::pread(fd, tail.data(), tail.size(), st.st_size - span) != static_cast<ssize_t>(tail.size()))
        return;
    size_t const ends = tail.find_last_of(end);
    if (ends == std::string::npos && span < st.st_size)
        return;
    off_t const kept = st.st_size - span + (ends == std::string::npos ? 0 : static_cast<off_t>(ends) + 1);
    (void)!::ftruncate(fd, kept);
}

// Opens the file to append, never through a link: one found is set aside first (aside names it).
int OpenToAppend(std::string const& target, std::string& aside)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        int const fd = ::open(target.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
        struct stat st {};
        bool const linked = fd < 0 ? errno == ELOOP && IsSymbolicLink(target)
                                   : ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink > 1;
        if (!linked)
            return fd;
        if (fd >= 0)
            ::close(fd);
        if ((aside = SetAside(target)).empty())
            return -1;
    }
    errno = ELOOP;
    return -1;
}

} // namespace

ErrorInfo* AppendWhole(String const& path, std::string_view entry)
{
    std::string aside;
    int const fd = OpenToAppend(ToStdUTF8(path), aside);
    if (fd < 0)
        return MakeError(u"Couldn't open to append", path, SystemText(errno));
    // Writers of this file in every process take their turn, so that none takes back what
    // another is still writing.
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    if (!entry.empty())
        TakeBackCutEntry(fd, entry.back());
    struct stat before {};
    bool const sized = ::fstat(fd, &before) == 0;
    ssize_t n = 0;
    do
        n = ::write(fd, entry.data(), entry.size());
    while (n < 0 && errno == EINTR);
    int const failed = n < 0 ? errno : static_cast<size_t>(n) < entry.size() ? ENOSPC : 0;
    struct stat after {};
    // Only a part was written: it is taken back unless another writer has appended since.
    if (n > 0 && failed && sized && ::fstat(fd, &after) == 0 && after.st_size == before.st_size + n)
        (void)!::ftruncate(fd, before.st_size);
    ::close(fd);
    if (!aside.empty())
        TellSetAside(path, aside);
    return failed ? MakeError(u"Couldn't write file", path, SystemText(failed)) : nullptr;
}

void RemoveStaleTemporaries(String const& folder) { RemoveStale(ToStdUTF8(folder), std::string()); }

void SetReplaceFileTestHook(ReplaceFileTestHook const& hook) { testHook = hook; }

void AddSetAsideListener(SetAsideListener listener)
{
    std::lock_guard<std::mutex> hold(listenersLock);
    if (listeners.size() < 8 && std::find(listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back(listener);
}

} // namespace ZEP
