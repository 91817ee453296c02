// Numbers from a process's status file (/proc/<pid>/status).
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>
#include <string>

namespace servicetest {

// A field's number ("VmRSS:", "Threads:"); 0 when the process or the field is not there.
inline size_t StatusNumber(pid_t pid, std::string const& field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stoul(line.substr(field.size()));
    return 0;
}

// A process's resident memory, in bytes.
inline size_t ResidentBytes(pid_t pid = getpid()) { return StatusNumber(pid, "VmRSS:") * 1024; }

} // namespace servicetest
