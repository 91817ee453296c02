// The processes of this machine as /proc tells them: a process's children started with a given
// first argument, and whether a process still runs.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace ZEP {

// The children of parent whose first argument is argument, zombies not yet reaped among them.
std::vector<pid_t> ChildProcessesStartedWith(pid_t parent, std::string const& argument);

// False once the process has ended (a zombie not yet reaped counts as ended).
bool ProcessRuns(pid_t pid);

} // namespace ZEP
