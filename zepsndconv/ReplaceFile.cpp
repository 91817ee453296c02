/*
 * Implements ReplaceFile with POSIX calls. A uniquely named empty file is created exclusively next
 * to the target, the pieces are written and closed through WriteableFile, and only then is it
 * renamed over the target. Finally the folder is synced, and on failure the new file is unlinked.
 */
#include "ReplaceFile.h"

#include <zepgen/Files.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace ZEP {
namespace SoundFile {

namespace {

// With the process id, this gives names unique across threads and processes.
std::atomic<unsigned> temporaryCount{0};

String SystemText(int err) { return FromStdUTF8(std::strerror(err)); }

// Makes a new, empty file beside target, named after it; never opens one that is already there.
ErrorInfo* CreateBeside(std::string const& target, std::string& created)
{
    // Up to 100 names are tried; only a name that already exists moves on to the next, and any
    // other error stops at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        created =
            target + ".~" + std::to_string(::getpid()) + "-" + std::to_string(++temporaryCount) + ".tmp";
        // O_EXCL with O_NOFOLLOW fails on any existing entry, a symbolic link included, so no
        // other file is reused.
        int const fd = ::open(created.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return nullptr;
        }
        if (errno != EEXIST)
            return MakeError(u"Couldn't create a file beside", FromStdUTF8(target), SystemText(errno));
    }
    return MakeError(u"Couldn't create a file beside", FromStdUTF8(target), SystemText(EEXIST));
}

ErrorInfo* WriteAndSync(String const& path, std::initializer_list<ByteRange> pieces)
{
    WriteableFile file(path, nullptr);
    ErrorInfo* error = file.Open(false);
    // Empty pieces are skipped, and the first error stops all further writing.
    for (auto it = pieces.begin(); !error && it != pieces.end(); ++it)
        if (it->size)
            error = file.WritePrecise(it->data, it->size);
    if (!error)
        error = file.Flush();
    // Close is called even after a failed write; the first error wins and the closing error is
    // then freed.
    ErrorInfo* closing = file.Close();
    if (error) {
        delete closing;
        return error;
    }
    return closing;
}

// Puts the folder's new entry on disc too; a failure here loses nothing already written.
void SyncFolderOf(std::string const& target)
{
    size_t const slash = target.find_last_of('/');
    // "take.wav" gives ".", "/take.wav" gives "/", and "a/take.wav" gives "a".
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
    if (ErrorInfo* error = CreateBeside(target, temporary))
        return error;
    ErrorInfo* error = WriteAndSync(FromStdUTF8(temporary), pieces);
    // The rename happens only after everything was written and closed without error.
    if (!error && ::rename(temporary.c_str(), target.c_str()) != 0)
        error = MakeError(u"Couldn't replace file", path, SystemText(errno));
    if (error) {
        ::unlink(temporary.c_str());
        return error;
    }
    SyncFolderOf(target);
    return nullptr;
}

} // namespace SoundFile
} // namespace ZEP
