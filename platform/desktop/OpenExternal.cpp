// Handing web addresses to the desktop's handler.
#include "platform/desktop/Desktop.h"

#include <cctype>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

// Passed to the spawned handler so that it inherits this process's environment.
extern char** environ;

namespace platform::desktop {

bool IsWebAddress(const std::string& url)
{
    // The prefixes are lower case, so the address's scheme matches in any case.
    auto startsWith = [&](const char* prefix) {
        std::string p(prefix);
        if (url.size() <= p.size())
            return false;
        for (size_t i = 0; i < p.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(url[i])) != p[i])
                return false;
        return true;
    };
    if (!startsWith("http://") && !startsWith("https://"))
        return false;
    // Any control character, such as a newline or tab, refuses the whole address.
    for (char c : url)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return false;
    return true;
}

bool OpenWebAddress(const std::string& url)
{
    if (!IsWebAddress(url))
        return false;
    std::string program = "xdg-open";
    std::string argument = url;
    // argv needs non-const char pointers, hence the local copies.
    char* argv[] = {program.data(), argument.data(), nullptr};
    // The handler starts with SIGPIPE's default action, which this program may ignore.
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0)
        return false;
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t child;
    // Searched for on PATH and run without a shell, so the address reaches the handler as one
    // argument.
    int const spawned = posix_spawnp(&child, program.c_str(), nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0)
        return false;
    // Reap it in the background so that no zombie stays behind.
    std::thread([child] {
        int status;
        waitpid(child, &status, 0);
    }).detach();
    return true;
}

} // namespace platform::desktop
