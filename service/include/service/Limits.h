// Limits the service keeps and the program checks before it sends: one definition for both.
#pragma once

#include <cstddef>

namespace service {

// The longest personal name, in bytes of UTF-8.
inline constexpr std::size_t kLongestPersonalName = 200;

} // namespace service
