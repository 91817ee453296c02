#include "zepgen/ReplaceFile.h"

#include "FileInternals.h"
#include "platform/files/DurableWrite.h"
#include "zepgen/Sync.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZEP {

namespace {

using platform::files::SetAside;

String SystemText(int err) { return FromStdUTF8(std::strerror(err)); }

Mutex listenersLock;
std::vector<SetAsideListener> listeners ZEP_GUARDED_BY(listenersLock);

void TellSetAside(String const& path, std::string const& aside)
{
    std::vector<SetAsideListener> told;
    {
        MutexLock hold(listenersLock);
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

} // namespace

ErrorInfo* ReplaceFile(String const& path, std::initializer_list<ByteRange> pieces)
{
    std::vector<platform::files::ByteRange> ranges;
    for (ByteRange const& piece : pieces)
        ranges.push_back({piece.data, piece.size});
    platform::files::WriteOutcome const outcome =
        platform::files::ReplaceWhole(ToStdUTF8(path), ranges.data(), ranges.size());
    if (outcome.err)
        return MakeError(std::strcmp(outcome.stage, "create") == 0 ? u"Couldn't create a file beside"
                                                                   : u"Couldn't write file",
                         path, SystemText(outcome.err));
    if (!outcome.aside.empty())
        TellSetAside(path, outcome.aside);
    return nullptr;
}

ErrorInfo* MoveFileIntoPlace(String const& from, String const& path)
{
    platform::files::WriteOutcome const outcome =
        platform::files::MoveWhole(ToStdUTF8(from), ToStdUTF8(path));
    if (outcome.err)
        return MakeError(u"Couldn't write file", path, SystemText(outcome.err));
    if (!outcome.aside.empty())
        TellSetAside(path, outcome.aside);
    return nullptr;
}

ErrorInfo* SetAsideLinkedFolder(String const& folder, String& keptAs)
{
    keptAs = String();
    if (!IsSymbolicLink(ToStdUTF8(folder)))
        return nullptr;
    std::string const aside = SetAside(ToStdUTF8(folder));
    if (aside.empty())
        return MakeError(u"Couldn't set aside", folder, SystemText(errno));
    keptAs = FromStdUTF8(aside);
    TellSetAside(folder, aside);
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

void RemoveStaleTemporaries(String const& folder)
{
    platform::files::RemoveStaleTemporaries(ToStdUTF8(folder));
}

void AddSetAsideListener(SetAsideListener listener)
{
    MutexLock hold(listenersLock);
    if (listeners.size() < 8 && std::find(listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back(listener);
}

} // namespace ZEP
