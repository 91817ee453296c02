/*
 * Looks at Linux `/proc` to find the direct children of a process whose first argument is a given
 * string, and to tell whether a process still runs. Both rest on `ReadStat`, which takes the state
 * letter and parent id from a process's stat line.
 */
#include "framework/ChildProcesses.h"

#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace ZEP {

namespace {

// The state letter and the parent of a process, from /proc/<pid>/stat; false when it is gone.
bool ReadStat(pid_t pid, char& state, pid_t& parent)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    // The name stands in parentheses and may hold any character: the fields follow its last ')'.
    size_t const close = line.rfind(')');
    if (close == std::string::npos)
        return false;
    // The state comes first after the name, then the parent id.
    std::istringstream fields(line.substr(close + 1));
    long parentField = 0;
    if (!(fields >> state >> parentField))
        return false;
    parent = static_cast<pid_t>(parentField);
    return true;
}

} // namespace

std::vector<pid_t> ChildProcessesStartedWith(pid_t parent, std::string const& argument)
{
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    if (!proc)
        return found;
    while (dirent* entry = readdir(proc)) {
        char* end = nullptr;
        long const pid = std::strtol(entry->d_name, &end, 10);
        // Only all-digit entry names are process ids; names such as "self" are skipped.
        if (pid <= 0 || *end != 0)
            continue;
        char state = 0;
        pid_t of = 0;
        // A process that ended between listing and reading is skipped.
        if (!ReadStat(static_cast<pid_t>(pid), state, of) || of != parent)
            continue;
        std::ifstream cmdline(std::string("/proc/") + entry->d_name + "/cmdline");
        std::string const args((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
        // `cmdline` holds NUL-separated arguments, and the match must be the whole second one:
        // "--worker" matches "prog\0--worker\0" but not "prog\0--workers\0".
        size_t const first = args.find('\0');
        if (first != std::string::npos && args.compare(first + 1, argument.size(), argument) == 0 &&
            (first + 1 + argument.size() == args.size() || args[first + 1 + argument.size()] == '\0'))
            found.push_back(static_cast<pid_t>(pid));
    }
    closedir(proc);
    return found;
}

bool ProcessRuns(pid_t pid)
{
    char state = 0;
    pid_t parent = 0;
    // Zombie ('Z') and dead ('X') processes count as not running although their `/proc` entry
    // remains.
    return ReadStat(pid, state, parent) && state != 'Z' && state != 'X';
}

} // namespace ZEP
