/*
 * Holds an exclusive flock on service.lock inside the state folder for as long as the object
 * lives, so a second process given the same folder fails in the constructor with StateFolderHeld.
 * The lock is taken without waiting, and closing the descriptor in the destructor releases it.
 */
#include "service/StateFolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace service {

StateFolderLock::StateFolderLock(std::string const& folder)
{
    // An error creating the folder is ignored here; it then surfaces as a failed open below.
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    std::string const path = folder + "/service.lock";
    // O_NOFOLLOW: a link put in place of the lock file is not followed.
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        throw StateFolderHeld("cannot open " + path + ": " + std::strerror(errno));
    int result;
    // Retried only when a signal interrupts the call; with LOCK_NB, a lock held elsewhere fails at
    // once with EWOULDBLOCK.
    do
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        // Saved before close, which may change errno.
        int const cause = errno;
        ::close(fd);
        if (cause == EWOULDBLOCK)
            throw StateFolderHeld("the state folder " + folder +
                                  " is in use by another quillora-service; stop that one or give "
                                  "another --state folder");
        throw StateFolderHeld("cannot lock " + path + ": " + std::strerror(cause));
    }
}

StateFolderLock::~StateFolderLock()
{
    if (fd >= 0)
        ::close(fd);
}

} // namespace service
