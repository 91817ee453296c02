// The one service of a state folder: an exclusive lock on "<folder>/service.lock", taken before
// anything else in the folder is read or changed and held for the service's life. The lock
// ends with the process, however it ends.
#pragma once

#include <stdexcept>
#include <string>

namespace service {

class StateFolderHeld : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class StateFolderLock {
public:
    // Makes the folder when it is missing; throws StateFolderHeld when another service holds it.
    explicit StateFolderLock(std::string const& folder);
    ~StateFolderLock();
    StateFolderLock(StateFolderLock const&) = delete;
    StateFolderLock& operator=(StateFolderLock const&) = delete;

private:
    int fd = -1;
};

} // namespace service
