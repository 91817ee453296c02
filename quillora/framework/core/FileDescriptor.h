// An open file descriptor closed with its owner, and writing a whole buffer to one.
#pragma once

#include <cerrno>
#include <cstddef>
#include <unistd.h>

namespace ZEP {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd)
        : fd(fd)
    {
    }
    ~FileDescriptor()
    {
        if (fd >= 0)
            close(fd);
    }
    FileDescriptor(FileDescriptor const&) = delete;
    FileDescriptor& operator=(FileDescriptor const&) = delete;
    int Get() const { return fd; }

private:
    int fd;
};

// Writes all n bytes, going on after short writes and interruptions; false on failure.
inline bool WriteAll(int fd, char const* bytes, size_t n)
{
    while (n > 0) {
        ssize_t done = write(fd, bytes, n);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        bytes += done;
        n -= static_cast<size_t>(done);
    }
    return true;
}

} // namespace ZEP
