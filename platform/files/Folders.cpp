// Folders and folder searches over POSIX.
#include "platform/files/Folders.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace platform::files {

// stat follows links, so a link to a folder counts as a folder; any stat failure gives false.
bool IsDirectory(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Status MakeDirectory(const std::string& path)
{
    // The mode 0777 is reduced by the umask.
    if (::mkdir(path.c_str(), 0777) != 0)
        return StatusFromErrno(errno);
    return Status{};
}

Status RemoveDirectory(const std::string& path)
{
    if (::rmdir(path.c_str()) == 0)
        return Status{};
    Status failed = StatusFromErrno(errno);
    // On a busy failure (EBUSY or ETXTBSY) the process's working directory moves up one level and
    // the removal is tried once more; the move stays even when the second try fails, and a
    // relative path is then resolved from the new directory.
    if (failed.code == kSharingViolation && ::chdir("..") == 0) {
        if (::rmdir(path.c_str()) == 0)
            return Status{};
        failed = StatusFromErrno(errno);
    }
    return failed;
}

Status ChangeDirectory(const std::string& path)
{
    if (::chdir(path.c_str()) != 0)
        return StatusFromErrno(errno);
    return Status{};
}

Status CurrentDirectory(std::string& path)
{
    path.clear();
    // Starts at 4096 bytes and doubles on ERANGE; the last size tried is 2 MiB, after which the
    // ERANGE is reported.
    std::vector<char> buffer(4096);
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size())) {
            path = buffer.data();
            return Status{};
        }
        if (errno != ERANGE || buffer.size() > (1u << 20))
            return StatusFromErrno(errno);
        buffer.resize(buffer.size() * 2);
    }
}

Status DeleteFile(const std::string& path)
{
    if (::unlink(path.c_str()) != 0)
        return StatusFromErrno(errno);
    return Status{};
}

Status MakeWriteable(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return StatusFromErrno(errno);
    // Keeps the permission and special bits and adds only the owner's write bit; stat follows a
    // link, so the link's target is the one changed.
    if (::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR) != 0)
        return StatusFromErrno(errno);
    return Status{};
}

namespace {

// Only ASCII letters fold; other bytes, including those of UTF-8 sequences, must match exactly.
char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Length of the UTF-8 sequence starting at s[i] (at least 1, never past the end).
size_t SequenceLength(const std::string& s, size_t i)
{
    size_t n = 1;
    // Continuation bytes have the form 10xxxxxx; e.g. the two bytes of "é" give 2.
    while (i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80)
        ++n;
    return n;
}

// '?' takes one whole UTF-8 character, letters compare without ASCII case, and on a mismatch the
// last '*' takes one more character and matching resumes after it. E.g. "a*c" against "abbc": the
// star takes nothing, then "b", then "bb", and "c" then matches the last character.
bool Match(const std::string& p, const std::string& n)
{
    // Iterative match with one back-track point for the last '*'.
    size_t pi = 0, ni = 0, starP = std::string::npos, starN = 0;
    while (ni < n.size()) {
        if (pi < p.size() && p[pi] == '*') {
            starP = pi++;
            starN = ni;
        } else if (pi < p.size() && p[pi] == '?') {
            ++pi;
            ni += SequenceLength(n, ni);
        } else if (pi < p.size() && FoldCase(p[pi]) == FoldCase(n[ni])) {
            ++pi;
            ++ni;
        } else if (starP != std::string::npos) {
            pi = starP + 1;
            starN += SequenceLength(n, starN);
            ni = starN;
        } else {
            return false;
        }
    }
    // Trailing stars match an empty rest, so "abc*" matches "abc".
    while (pi < p.size() && p[pi] == '*')
        ++pi;
    return pi == p.size();
}

} // namespace

bool WildcardMatch(const std::string& pattern, const std::string& name)
{
    // These two match every name, including names without a dot.
    if (pattern == "*.*" || pattern == "*")
        return true;
    if (Match(pattern, name))
        return true;
    // "name.*" also finds a name without an extension.
    if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0 &&
        name.find('.') == std::string::npos)
        return Match(pattern.substr(0, pattern.size() - 2), name);
    return false;
}

Search::~Search() { Close(); }

void Search::Close()
{
    // dir_ holds the DIR* opened by First; nullptr means no search is open.
    if (dir_)
        ::closedir(static_cast<DIR*>(dir_));
    dir_ = nullptr;
}

Status Search::First(const std::string& searchText, FoundEntry& entry)
{
    Close();
    size_t slash = searchText.rfind('/');
    std::string folder = slash == std::string::npos ? "." : searchText.substr(0, slash);
    if (folder.empty())
        folder = "/";
    pattern_ = slash == std::string::npos ? searchText : searchText.substr(slash + 1);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        int err = errno;
        Status failed = StatusFromErrno(err);
        // A missing folder reports as kPathNotFound rather than kFileNotFound.
        if (err == ENOENT)
            failed.code = kPathNotFound;
        return failed;
    }
    dir_ = dir;
    Status next = Next(entry);
    // An open folder with no match closes the search and reports kFileNotFound; later calls of
    // Next report kNoMoreFiles.
    if (next.code == kNoMoreFiles) {
        Close();
        return Status{kFileNotFound, ENOENT};
    }
    return next;
}

Status Search::Next(FoundEntry& entry)
{
    DIR* dir = static_cast<DIR*>(dir_);
    // A searchText ending in '/' leaves an empty pattern, which matches nothing.
    if (!dir || pattern_.empty())
        return Status{kNoMoreFiles, 0};
    for (;;) {
        // readdir returns null both at the end and on an error; only errno, cleared first, tells
        // them apart.
        errno = 0;
        struct dirent* found = ::readdir(dir);
        if (!found) {
            if (errno != 0)
                return StatusFromErrno(errno);
            return Status{kNoMoreFiles, 0};
        }
        // "." and ".." are not skipped; they are returned when the pattern matches them.
        if (!WildcardMatch(pattern_, found->d_name))
            continue;
        struct stat st;
        if (::fstatat(::dirfd(dir), found->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue; // gone since the folder was read
        // A symbolic link is never a folder, so that walks stay inside the tree; it carries
        // the size and time of the file it points to.
        entry.folder = S_ISDIR(st.st_mode);
        struct stat target;
        // A link to a folder, or one whose target is gone, keeps the link's own size and time.
        if (S_ISLNK(st.st_mode) && ::fstatat(::dirfd(dir), found->d_name, &target, 0) == 0 &&
            !S_ISDIR(target.st_mode))
            st = target;
        entry.name = found->d_name;
        entry.size = entry.folder ? 0 : static_cast<uint64_t>(st.st_size);
        entry.lastWrite = static_cast<int64_t>(st.st_mtim.tv_sec);
        return Status{};
    }
}

} // namespace platform::files
