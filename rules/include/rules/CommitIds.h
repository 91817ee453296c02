// A commit's identity: made by the program before it sends a commit and kept with it, stored by
// the service with the commit's answer, so that a commit sent again is taken once.
#pragma once

#include <cstddef>
#include <string_view>

namespace rules {

inline constexpr std::size_t kCommitIdLength = 32;

// 32 digits of lower-case hexadecimal.
inline bool IsCommitId(std::string_view text)
{
    if (text.size() != kCommitIdLength)
        return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// A notification's identity, which the service takes once: at most this many bytes.
inline constexpr std::size_t kLongestNotificationId = 400;

} // namespace rules
