// Files and folders below one folder, written relative to opened folder descriptors.
#include "UnpackFolder.h"

#include "FileDescriptor.h"

#include "platform/files/DurableWrite.h"
#include "zepgen/ReplaceFile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace ZEP {

namespace {

bool SetModifiedTime(int fd, time_t modified)
{
    timespec const times[2] = {{0, UTIME_OMIT}, {modified, 0}};
    return futimens(fd, times) == 0;
}

} // namespace

UnpackFolder::UnpackFolder(std::string const& rootPath)
    : root(rootPath)
{
    std::error_code ignored;
    std::filesystem::create_directories(root, ignored);
    rootFd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

UnpackFolder::~UnpackFolder()
{
    if (!committed)
        TakeBack();
    if (rootFd >= 0)
        close(rootFd);
}

std::string UnpackFolder::FullPath(Parts const& parts) const
{
    std::string path = root;
    for (std::string const& part : parts)
        path += "/" + part;
    return path;
}

int UnpackFolder::OpenFolder(Parts const& parts, size_t count, bool make)
{
    if (rootFd < 0)
        return -1;
    int fd = dup(rootFd);
    for (size_t i = 0; i < count && fd >= 0; ++i) {
        if (make) {
            if (mkdirat(fd, parts[i].c_str(), 0777) == 0)
                madeFolders.emplace_back(parts.begin(), parts.begin() + static_cast<long>(i) + 1);
            else if (errno != EEXIST) {
                close(fd);
                return -1;
            }
        }
        // O_NOFOLLOW: a link standing where a folder should be is refused, never followed.
        int next = openat(fd, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        close(fd);
        fd = next;
    }
    return fd;
}

bool UnpackFolder::MakeFolder(Parts const& parts)
{
    FileDescriptor folder(OpenFolder(parts, parts.size(), true));
    return folder.Get() >= 0;
}

bool UnpackFolder::WriteFile(Parts const& parts, std::function<bool(Writer const&)> const& fill,
                             time_t modified)
{
    if (parts.empty())
        return false;
    FileDescriptor folder(OpenFolder(parts, parts.size() - 1, true));
    if (folder.Get() < 0)
        return false;
    Staged staged{parts, std::string(), false};
    int fd = -1;
    while (fd < 0) {
        staged.temporary = ".unpacking-" + std::to_string(getpid()) + "-" + std::to_string(temporaryCount++);
        fd = openat(folder.Get(), staged.temporary.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    files.push_back(staged);
    FileDescriptor file(fd);
    bool written = fill([&](char const* bytes, size_t n) { return WriteAll(file.Get(), bytes, n); });
    // The time goes to the open file itself, never through a name; the file is on disc before
    // it gets its name.
    return written && SetModifiedTime(file.Get(), modified) && platform::files::PutOnDisc(file.Get()) == 0;
}

bool UnpackFolder::Commit(std::string& failedPath)
{
    for (Staged& staged : files) {
        FileDescriptor folder(OpenFolder(staged.parts, staged.parts.size() - 1, false));
        char const* name = staged.parts.back().c_str();
        struct stat there;
        // An empty folder of the same name gives way; rename replaces a file or a link itself.
        if (folder.Get() >= 0 && fstatat(folder.Get(), name, &there, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(there.st_mode))
            unlinkat(folder.Get(), name, AT_REMOVEDIR);
        if (folder.Get() < 0 || renameat(folder.Get(), staged.temporary.c_str(), folder.Get(), name) != 0) {
            failedPath = FullPath(staged.parts);
            TakeBack();
            return false;
        }
        staged.placed = true;
    }
    // The new names, and the folders made, go on disc in the folders that hold them; as with the
    // durable write, a failure there loses nothing already placed.
    std::vector<Parts> holders;
    for (Staged const& staged : files)
        holders.emplace_back(staged.parts.begin(), staged.parts.end() - 1);
    for (Parts const& made : madeFolders)
        holders.emplace_back(made.begin(), made.end() - 1);
    // The deepest first: a folder made is on disc before the entry that names it.
    std::sort(holders.begin(), holders.end(), [](Parts const& a, Parts const& b) {
        return a.size() != b.size() ? a.size() > b.size() : a < b;
    });
    holders.erase(std::unique(holders.begin(), holders.end()), holders.end());
    for (Parts const& holder : holders) {
        FileDescriptor folder(OpenFolder(holder, holder.size(), false));
        if (folder.Get() >= 0)
            platform::files::PutOnDisc(folder.Get());
    }
    committed = true;
    return true;
}

void UnpackFolder::TakeBack()
{
    for (auto it = files.rbegin(); it != files.rend(); ++it) {
        FileDescriptor folder(OpenFolder(it->parts, it->parts.size() - 1, false));
        if (folder.Get() >= 0)
            unlinkat(folder.Get(), it->placed ? it->parts.back().c_str() : it->temporary.c_str(), 0);
    }
    files.clear();
    for (auto it = madeFolders.rbegin(); it != madeFolders.rend(); ++it) {
        FileDescriptor folder(OpenFolder(*it, it->size() - 1, false));
        if (folder.Get() >= 0)
            unlinkat(folder.Get(), it->back().c_str(), AT_REMOVEDIR);
    }
    madeFolders.clear();
}

} // namespace ZEP
