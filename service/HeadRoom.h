// The bytes of heads held past the first of each, of each caller and of all, against the whole
// service's bound of heads.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

#include "zepgen/Sync.h"

namespace service {

class HeadRoom {
public:
    explicit HeadRoom(size_t bound);

    // False when they are not there.
    bool Take(std::string const& caller, size_t bytes);
    void Give(std::string const& caller, size_t bytes);
    // Of all callers, or of one.
    size_t Held(std::string const* caller) const;

private:
    size_t const bound;
    mutable ZEP::Mutex lock;
    std::unordered_map<std::string, size_t> bytesOf ZEP_GUARDED_BY(lock);
    size_t all ZEP_GUARDED_BY(lock) = 0;
};

} // namespace service
