// The plain durable write the benches' peers use, as the program must write its files: a new file
// beside the target, synced, renamed over it; the folder synced when the name is new.
#pragma once

#include <string>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

namespace testsupport {

inline bool DurableWrite(std::string const& path, std::string_view bytes)
{
    std::string const temporary = path + ".new";
    int const fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    bool ok = true;
    for (size_t done = 0; ok && done < bytes.size();) {
        ssize_t const n = ::write(fd, bytes.data() + done, bytes.size() - done);
        ok = n > 0;
        done += ok ? static_cast<size_t>(n) : 0;
    }
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    bool const existed = ::access(path.c_str(), F_OK) == 0;
    ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
    if (ok && !existed) {
        size_t const slash = path.rfind('/');
        std::string const folder = slash == std::string::npos ? "."
            : slash == 0                                      ? "/"
                                                              : path.substr(0, slash);
        int const dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ok = dir >= 0 && ::fsync(dir) == 0;
        if (dir >= 0)
            ::close(dir);
    }
    return ok;
}

} // namespace testsupport
