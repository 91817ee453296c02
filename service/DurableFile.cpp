#include "service/DurableFile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace service {

namespace {

std::string FolderOf(std::string const& path)
{
    size_t const slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string Failed(char const* what, std::string const& path, int err)
{
    return std::string("cannot ") + what + " " + path + ": " + std::strerror(err);
}

} // namespace

std::string WriteDurably(std::string const& temporary, std::string const& path, std::string_view bytes)
{
    if (::unlink(temporary.c_str()) != 0 && errno != ENOENT)
        return Failed("remove", temporary, errno);
    int const fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return Failed("create", temporary, errno);
    int err = 0;
    for (size_t done = 0; !err && done < bytes.size();) {
        ssize_t const n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0)
            done += static_cast<size_t>(n);
        else if (n == 0 || errno != EINTR)
            err = n == 0 ? ENOSPC : errno;
    }
    if (!err && ::fsync(fd) != 0)
        err = errno;
    if (::close(fd) != 0 && !err)
        err = errno;
    if (!err && ::rename(temporary.c_str(), path.c_str()) != 0)
        err = errno;
    if (err) {
        ::unlink(temporary.c_str());
        return Failed("write", path, err);
    }
    // The new entry on disc too; a failure here loses nothing already written.
    int const folder = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return std::string();
}

} // namespace service
