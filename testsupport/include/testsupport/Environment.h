// Reading the test's environment.
#pragma once

#include <cstdlib>
#include <string>

namespace testsupport {

// The value of the environment variable, "" when it is not set.
inline std::string Env(char const* name)
{
    char const* value = std::getenv(name);
    return value ? value : "";
}

} // namespace testsupport
