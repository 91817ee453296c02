// The expectations of fuzzers: Check(condition) aborts with the line of a broken one, which
// libFuzzer reports as a crash with its input.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace testsupport {

[[noreturn]] inline void FuzzFail(int line)
{
    std::fprintf(stderr, "expectation broken at line %d\n", line);
    std::abort();
}

} // namespace testsupport

#define Check(condition) ((condition) ? void() : ::testsupport::FuzzFail(__LINE__))
