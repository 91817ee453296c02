// The one durable write and the one set-aside of files.
#include "platform/files/DurableWrite.h"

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
#include <sys/stat.h>
#include <unistd.h>

namespace platform::files {

namespace {

std::atomic<unsigned> temporaryCount{0};
DurableWriteTestHook testHook;

bool IsSymbolicLink(std::string const& target)
{
    struct stat st {};
    return ::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Makes a new, empty file beside target, named after it; never opens one that is already there.
int CreateBeside(std::string const& target, std::string& created, mode_t mode)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        created =
            target + ".~" + std::to_string(::getpid()) + "-" + std::to_string(++temporaryCount) + ".tmp";
        int const fd = ::open(created.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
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

std::mutex onDiscLock;

// Puts what fd holds on disc, unless the test hook turns syncing off; 0 or the errno value.
int Sync(int fd)
{
    if (testHook.onDisc) {
        struct stat st {};
        std::lock_guard<std::mutex> hold(onDiscLock);
        if (::fstat(fd, &st) == 0)
            testHook.onDisc->emplace_back(st.st_dev, st.st_ino);
    }
    return testHook.sync && ::fsync(fd) != 0 ? errno : 0;
}

// Puts the folder's new entry on disc too; a failure here loses nothing already written.
void SyncFolderOf(std::string const& target)
{
    int const fd = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        Sync(fd);
        ::close(fd);
    }
}

// The one durable write: the pieces go to a new file (made beside target, or at temporary when it
// is given, whatever stood there removed first and never followed), which is put on disc and
// renamed over target. 0, or the errno value of the failure with the new file removed; stage says
// which step failed; aside names a link at target that was set aside.
// Renames from over target. The rename would replace a link, not write through it; a link is set
// aside all the same (aside names it), to be told like a damaged file. 0 or the errno value.
int RenameOver(std::string const& from, std::string const& target, std::string& aside)
{
    if (IsSymbolicLink(target) && (aside = SetAside(target)).empty())
        return errno;
    return ::rename(from.c_str(), target.c_str()) != 0 ? errno : 0;
}

int Replace(std::string const& target, std::string const* temporary, ByteRange const* pieces, size_t count,
            std::string& aside, char const*& stage, mode_t mode, bool sync = true)
{
    std::string created;
    int fd = -1;
    stage = "create";
    if (temporary) {
        created = *temporary;
        if (::unlink(created.c_str()) != 0 && errno != ENOENT)
            return errno;
        fd = ::open(created.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    } else {
        RemoveStale(FolderOf(target), target.substr(target.find_last_of('/') + 1));
        fd = CreateBeside(target, created, mode);
    }
    if (fd < 0)
        return errno;
    stage = "write";
    uint64_t written = 0;
    int failed = 0;
    for (size_t i = 0; !failed && i < count; ++i)
        failed = WriteAll(fd, pieces[i], written);
    if (!failed && sync)
        failed = Sync(fd);
    if (::close(fd) != 0 && !failed)
        failed = errno;
    struct stat before;
    bool const existed = ::lstat(target.c_str(), &before) == 0;
    if (!failed && testHook.beforePlacing)
        testHook.beforePlacing(target);
    if (!failed)
        failed = RenameOver(created, target, aside);
    if (failed) {
        ::unlink(created.c_str());
        return failed;
    }
    if ((!existed || !aside.empty() || temporary) && sync)
        SyncFolderOf(target);
    return 0;
}

} // namespace

std::string SetAside(std::string const& target, bool keepName)
{
    struct stat st {};
    bool const secondName =
        keepName && ::lstat(target.c_str(), &st) == 0 && !S_ISLNK(st.st_mode) && !S_ISDIR(st.st_mode);
    for (int n = 1; n <= 100; ++n) {
        std::string const aside =
            target + (n == 1 ? std::string(".damaged") : ".damaged-" + std::to_string(n));
        if (secondName) {
            if (::linkat(AT_FDCWD, target.c_str(), AT_FDCWD, aside.c_str(), 0) == 0)
                return aside;
            if (errno == EEXIST)
                continue;
            // A file system without second names: the file is renamed.
            if (errno != EPERM)
                return std::string();
        }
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

std::string WriteOutcome::Failure() const
{
    return err ? std::string("cannot ") + stage + " " + file + ": " + std::strerror(err) : std::string();
}

WriteOutcome ReplaceWhole(std::string const& path, ByteRange const* pieces, size_t count,
                          std::string const& temporary, unsigned mode)
{
    WriteOutcome outcome;
    outcome.err = Replace(path, temporary.empty() ? nullptr : &temporary, pieces, count, outcome.aside,
                          outcome.stage, static_cast<mode_t>(mode));
    outcome.file =
        outcome.err && std::string(outcome.stage) == "create" && !temporary.empty() ? temporary : path;
    return outcome;
}

WriteOutcome ReplaceWholeForLater(std::string const& path, ByteRange const* pieces, size_t count,
                                  std::string const& temporary)
{
    WriteOutcome outcome;
    outcome.err = Replace(path, temporary.empty() ? nullptr : &temporary, pieces, count, outcome.aside,
                          outcome.stage, 0666, false);
    outcome.file =
        outcome.err && std::string(outcome.stage) == "create" && !temporary.empty() ? temporary : path;
    return outcome;
}

int PutOnDisc(std::vector<std::string> const& files, std::string& failed)
{
    std::vector<std::string> folders;
    for (auto const& file : files) {
        int const fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT)
            continue;
        int const err = fd < 0 ? errno : Sync(fd);
        if (fd >= 0)
            ::close(fd);
        if (err) {
            failed = file;
            return err;
        }
        std::string folder = FolderOf(file);
        if (std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(std::move(folder));
    }
    for (auto const& folder : folders) {
        int const fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int const err = fd < 0 ? errno : Sync(fd);
        if (fd >= 0)
            ::close(fd);
        if (err) {
            failed = folder;
            return err;
        }
    }
    return 0;
}

int PutOnDisc(int fd) { return Sync(fd); }

WriteOutcome MoveWhole(std::string const& from, std::string const& path)
{
    WriteOutcome outcome;
    outcome.stage = "write";
    outcome.file = path;
    int const fd = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    outcome.err = fd < 0 ? errno : Sync(fd);
    if (fd >= 0)
        ::close(fd);
    if (!outcome.err)
        outcome.err = RenameOver(from, path, outcome.aside);
    if (!outcome.err)
        SyncFolderOf(path);
    return outcome;
}

WriteOutcome ReplaceWhole(std::string const& path, std::initializer_list<ByteRange> pieces,
                          std::string const& temporary, unsigned mode)
{
    return ReplaceWhole(path, pieces.begin(), pieces.size(), temporary, mode);
}

void RemoveStaleTemporaries(std::string const& folder, std::string const& only) { RemoveStale(folder, only); }

void SetDurableWriteTestHook(DurableWriteTestHook const& hook) { testHook = hook; }

int DurableWriteTestRoom(int fd, uint32_t& count)
{
    if (!testHook.openFiles || !testHook.failError)
        return 0;
    off_t const at = ::lseek(fd, 0, SEEK_CUR);
    uint64_t const position = at < 0 ? 0 : static_cast<uint64_t>(at);
    if (position + count <= testHook.failAfter)
        return 0;
    count = static_cast<uint32_t>(testHook.failAfter - std::min(position, testHook.failAfter));
    return testHook.failError;
}

} // namespace platform::files
