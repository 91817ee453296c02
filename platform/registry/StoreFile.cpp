// One root of the settings store: its folder, its file and the lock that orders writers.
#include "StoreFile.h"

#include "SettingsText.h"
#include "platform/files/DurableWrite.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform::registry {

namespace {

constexpr char kLockFileName[] = "registry.lock";
constexpr char kTemporarySuffix[] = ".tmp"; // earlier versions added "." and the process id

FileId Identify(std::string const& path)
{
    FileId id;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
        id.error = errno;
        return id;
    }
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.size = st.st_size;
    id.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return id;
}

// Reads the store file into text. ERROR_FILE_NOT_FOUND when there is none; otherwise a failure
// comes with what is wrong, for the message.
Status ReadStoreFile(std::string const& path, std::string& text, std::string& problem)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        int error = errno;
        if (error == ENOENT)
            return ERROR_FILE_NOT_FOUND;
        problem =
            error == ELOOP ? "is a symbolic link" : std::string("cannot be opened: ") + std::strerror(error);
        return error == EACCES || error == EPERM ? ERROR_ACCESS_DENIED : ERROR_BADDB;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        problem = "is not a regular file";
        return ERROR_BADDB;
    }
    std::string const tooLarge = "is larger than " + std::to_string(kMaxStoreFileSize >> 20) + " MiB";
    if (static_cast<uint64_t>(st.st_size) > kMaxStoreFileSize) {
        problem = tooLarge;
        return ERROR_FILE_TOO_LARGE;
    }
    text.clear();
    text.reserve(static_cast<size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            problem = std::string("cannot be read: ") + std::strerror(errno);
            return errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_BADDB;
        }
        if (n == 0)
            return ERROR_SUCCESS;
        text.append(buffer, static_cast<size_t>(n));
        if (text.size() > kMaxStoreFileSize) { // it grew while being read
            problem = tooLarge;
            return ERROR_FILE_TOO_LARGE;
        }
    }
}

bool MakeFolders(std::string const& folder)
{
    std::string partial;
    size_t pos = 0;
    while (pos <= folder.size()) {
        size_t next = folder.find('/', pos);
        if (next == std::string::npos)
            next = folder.size();
        partial = folder.substr(0, next);
        if (!partial.empty() && ::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        pos = next + 1;
    }
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode))
        errno = ENOTDIR;
    return S_ISDIR(st.st_mode);
}

std::string DefaultFolder(bool machine)
{
    if (machine) {
        if (char const* e = std::getenv("QUILLORA_REGISTRY_MACHINE_DIR"); e && *e)
            return e;
        return "/etc/xdg/Quillora";
    }
    if (char const* e = std::getenv("QUILLORA_REGISTRY_USER_DIR"); e && *e)
        return e;
    if (char const* x = std::getenv("XDG_CONFIG_HOME"); x && *x)
        return std::string(x) + "/Quillora";
    char const* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.config/Quillora";
}

uint64_t FreshCounter()
{
    std::random_device source;
    return (static_cast<uint64_t>(source()) << 32) ^ source();
}

} // namespace

bool FileId::operator==(FileId const& o) const
{
    return error == o.error && dev == o.dev && ino == o.ino && size == o.size && mtimeNs == o.mtimeNs;
}

Status WriteStatus(int err)
{
    switch (err) {
    case 0:
        return ERROR_SUCCESS;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case EACCES:
    case EPERM:
        return ERROR_ACCESS_DENIED;
    case ELOOP: // a link where a file of the store should be, never followed
        return ERROR_CANTWRITE;
    default:
        return kSystemError | err;
    }
}

Status WriteNewFile(std::string const& path, std::string const& text)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno == EEXIST ? ERROR_ALREADY_EXISTS : WriteStatus(errno);
    int err = ::fchmod(fd, 0600) == 0 ? 0 : errno;
    for (size_t done = 0; !err && done < text.size();) {
        ssize_t const n = ::write(fd, text.data() + done, text.size() - done);
        if (n > 0)
            done += static_cast<size_t>(n);
        else if (n == 0 || errno != EINTR)
            err = n == 0 ? ENOSPC : errno;
    }
    if (::close(fd) != 0 && !err)
        err = errno;
    if (err)
        ::unlink(path.c_str());
    return WriteStatus(err);
}

Store::Store(bool machine)
    : machine_(machine)
{
}

Store::~Store() { CloseLock(); }

void Store::SetFolder(std::string const& folder)
{
    CloseLock();
    explicitFolder_ = folder;
    resolved_ = false;
    folderReady_ = false;
    temporariesRemoved_ = false;
    loaded_ = false;
}

std::string Store::Folder()
{
    Resolve();
    return folder_;
}

std::string Store::DataPath() const { return folder_ + "/" + kStoreFileName; }
std::string Store::LockPath() const { return folder_ + "/" + kLockFileName; }

void Store::Resolve()
{
    if (resolved_)
        return;
    folder_ = explicitFolder_.empty() ? DefaultFolder(machine_) : explicitFolder_;
    while (folder_.size() > 1 && folder_.back() == '/')
        folder_.pop_back();
    resolved_ = true;
}

// Whether the tree in memory is the one in the file: the counter did not move (and a file that
// could not be used was not replaced), or, without a counter, the file is the same.
bool Store::UpToDate(std::optional<uint64_t> counter)
{
    if (!loaded_)
        return false;
    if (counter && (counter != loadedCounter_))
        return false;
    return (counter && loadStatus_ == ERROR_SUCCESS) || Identify(DataPath()) == loadedId_;
}

Node* Store::Read(Status& status)
{
    Resolve();
    if (!machine_)
        OpenLock(false);
    std::optional<uint64_t> counter = ReadCounter();
    if (!UpToDate(counter))
        Load(counter, false);
    status = loadStatus_;
    return loadStatus_ == ERROR_SUCCESS ? &root_ : nullptr;
}

Status Store::Write(std::function<Status(Node&, bool&)> const& change)
{
    Resolve();
    if (machine_)
        return ERROR_ACCESS_DENIED;
    if (Status st = PrepareFolder(); st != ERROR_SUCCESS)
        return st;
    if (!OpenLock(true))
        return lockError_ ? WriteStatus(lockError_) : ERROR_CANTWRITE;
    while (::flock(lockFd_, LOCK_EX) != 0)
        if (errno != EINTR)
            return ERROR_CANTWRITE;
    std::optional<uint64_t> counter = ReadCounter();
    if (!UpToDate(counter) || !(Identify(DataPath()) == loadedId_)) {
        Load(counter, true);
        counter = ReadCounter(); // moved when a damaged file was set aside
    }
    Status result = loadStatus_;
    if (result == ERROR_SUCCESS) {
        bool changed = false;
        result = change(root_, changed);
        if (changed) {
            Status saved = Save(counter);
            if (saved != ERROR_SUCCESS) {
                loaded_ = false; // drop the change that was not written
                result = saved;
            }
        }
    }
    ::flock(lockFd_, LOCK_UN);
    return result;
}

// The folder is made with mode 0700; one that exists must be the user's and closed to others.
Status Store::PrepareFolder()
{
    if (folderReady_)
        return ERROR_SUCCESS;
    if (!MakeFolders(folder_))
        return WriteStatus(errno);
    struct stat st;
    if (::stat(folder_.c_str(), &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        std::fprintf(stderr,
                     "Settings store folder %s must belong to the user and be closed to others "
                     "(mode 0700); nothing is written.\n",
                     folder_.c_str());
        return ERROR_ACCESS_DENIED;
    }
    folderReady_ = true;
    return ERROR_SUCCESS;
}

bool Store::OpenLock(bool create)
{
    if (lockFd_ >= 0 && lockPid_ != ::getpid())
        CloseLock(); // a forked child needs a lock of its own
    if (lockFd_ >= 0)
        return true;
    int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (create ? O_CREAT : 0);
    int fd = ::open(LockPath().c_str(), flags, 0600);
    lockError_ = fd < 0 ? errno : 0;
    if (fd < 0) {
        if (create)
            std::fprintf(stderr, "Settings store lock %s cannot be opened (%s); nothing is written.\n",
                         LockPath().c_str(), std::strerror(errno));
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        lockError_ = 0;
        if (create)
            std::fprintf(stderr, "Settings store lock %s is not a regular file; nothing is written.\n",
                         LockPath().c_str());
        return false;
    }
    lockFd_ = fd;
    lockPid_ = ::getpid();
    return true;
}

void Store::CloseLock()
{
    if (lockFd_ >= 0)
        ::close(lockFd_);
    lockFd_ = -1;
}

// The counter in the first 8 bytes of the lock file; none without a lock file or with one cut short.
std::optional<uint64_t> Store::ReadCounter() const
{
    uint64_t value = 0;
    if (lockFd_ < 0 || ::pread(lockFd_, &value, sizeof value, 0) != static_cast<ssize_t>(sizeof value))
        return std::nullopt;
    return value;
}

void Store::Load(std::optional<uint64_t> counter, bool locked, bool again)
{
    Clear(root_);
    FileId before = Identify(DataPath());
    std::string text, problem;
    loadStatus_ = ReadStoreFile(DataPath(), text, problem);
    if (loadStatus_ == ERROR_FILE_NOT_FOUND) {
        loadStatus_ = ERROR_SUCCESS;
    } else if (loadStatus_ == ERROR_SUCCESS && !Parse(text, root_, problem)) {
        Clear(root_);
        loadStatus_ = ERROR_BADDB;
        problem = "is damaged (" + problem + ")";
    }
    if (loadStatus_ != ERROR_SUCCESS && !machine_) {
        SetAsideResult const result = SetAside(before, text, problem, locked);
        if (result == SetAsideResult::Done)
            return;
        if (result == SetAsideResult::Changed && !again)
            return Load(ReadCounter(), locked, true);
    }
    if (loadStatus_ != ERROR_SUCCESS)
        std::fprintf(stderr, "Settings store %s %s; it is left as it is.\n", DataPath().c_str(),
                     problem.c_str());
    Finish(before, counter);
}

void Store::Finish(FileId const& id, std::optional<uint64_t> counter)
{
    // The software key is always there, as on the system the program was made for.
    std::u16string soft = machine_ ? u"SOFTWARE" : u"Software";
    Node& s = root_.keys[Fold(soft)];
    if (s.name.empty())
        s.name = soft;
    loadedId_ = id;
    loadedCounter_ = counter;
    loaded_ = true;
}

// Keeps the file that could not be used under the first free name of "<file>.damaged",
// "<file>.damaged-2", ... and writes what it holds whole as the new store file in its place, under the lock
// of every writer and only when the file is still the one that was read (seen).
Store::SetAsideResult Store::SetAside(FileId const& seen, std::string const& text, std::string const& problem,
                                      bool locked)
{
    if (PrepareFolder() != ERROR_SUCCESS || !OpenLock(true))
        return SetAsideResult::Failed;
    if (!locked)
        while (::flock(lockFd_, LOCK_EX) != 0)
            if (errno != EINTR)
                return SetAsideResult::Failed;
    struct Unlocker {
        int fd;
        bool locked;
        ~Unlocker()
        {
            if (!locked)
                ::flock(fd, LOCK_UN);
        }
    } unlocker{lockFd_, locked};
    if (!(Identify(DataPath()) == seen))
        return SetAsideResult::Changed; // set aside or replaced by another process
    // A second name, so that a kill before the new store is written leaves the damaged file where
    // the next start finds it again.
    std::string const keptAs = platform::files::SetAside(DataPath(), true);
    if (keptAs.empty()) {
        std::fprintf(stderr, "Settings store %s %s and cannot be set aside (%s).\n", DataPath().c_str(),
                     problem.c_str(), std::strerror(errno));
        return SetAsideResult::Failed;
    }
    std::fprintf(stderr, "Settings store %s %s; it is kept as %s and the settings it holds whole are kept.\n",
                 DataPath().c_str(), problem.c_str(), keptAs.c_str());
    setAside_.push_back({DataPath(), keptAs, problem});
    Clear(root_);
    ParseWholeLines(text, root_);
    Finish(Identify(DataPath()), ReadCounter());
    loadStatus_ = ERROR_SUCCESS;
    if (Save(ReadCounter()) != ERROR_SUCCESS) {
        // The damaged file is kept under its new name: its old one goes, or it would be set aside
        // again at the next reading.
        ::unlink(DataPath().c_str());
        loadedId_ = Identify(DataPath());
        std::fprintf(stderr, "Settings store %s cannot be written; the settings kept stay in memory.\n",
                     DataPath().c_str());
    }
    return SetAsideResult::Done;
}

std::vector<SetAsideFile> Store::TakeSetAside() { return std::exchange(setAside_, {}); }

// Writes the tree to a new temporary file and renames it over the store file; then moves the
// counter on. Called with the lock held.
Status Store::Save(std::optional<uint64_t> counter)
{
    std::string text;
    if (!Serialise(root_, kMaxStoreFileSize, text))
        return ERROR_FILE_TOO_LARGE;
    if (!temporariesRemoved_) {
        RemoveTemporaries(); // of earlier versions; the writer removes its own
        temporariesRemoved_ = true;
    }
    files::WriteOutcome const outcome =
        files::ReplaceWhole(DataPath(), {{text.data(), text.size()}}, std::string(), 0600);
    if (outcome.err)
        return WriteStatus(outcome.err);
    if (!outcome.aside.empty())
        setAside_.push_back({DataPath(), outcome.aside, "is a symbolic link"});
    // A counter that was lost (a lock file new or cut short) starts anew where no reader can have
    // seen it.
    uint64_t next = counter ? *counter + 1 : FreshCounter();
    bool counted = ::pwrite(lockFd_, &next, sizeof next, 0) == static_cast<ssize_t>(sizeof next);
    loadedCounter_ = counted ? std::optional<uint64_t>(next) : std::nullopt;
    loadedId_ = Identify(DataPath());
    return ERROR_SUCCESS;
}

// Temporary files left by writers that were killed, under the names of this and earlier versions;
// called with the lock held, when no other writer has one open.
void Store::RemoveTemporaries() const
{
    DIR* folder = ::opendir(folder_.c_str());
    if (!folder)
        return;
    std::string const prefix = std::string(kStoreFileName) + kTemporarySuffix;
    while (dirent* entry = ::readdir(folder))
        if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0)
            ::unlinkat(::dirfd(folder), entry->d_name, 0);
    ::closedir(folder);
}

} // namespace platform::registry
