// Limits the service keeps and the program checks before it sends: one definition for both.
#pragma once

#include <cstddef>

namespace rules {

// The longest personal name, in bytes of UTF-8.
inline constexpr std::size_t kLongestPersonalName = 200;
// The longest entry the service stores (a name, a writer, a book, a scene), in bytes of UTF-8.
inline constexpr std::size_t kLongestEntry = 1000;
// The longest e-mail address, in bytes of UTF-8.
inline constexpr std::size_t kLongestEmailAddress = 254;
// The most letters and digits of a production's name: its files are named by them, and the
// longest such name, with the job file's ending and a writer's temporary ending, must stay a
// file name of at most 255 bytes.
inline constexpr std::size_t kLongestFileNameLetters = 200;

} // namespace rules
