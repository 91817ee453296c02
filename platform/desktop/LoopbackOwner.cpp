// Whose program listens on a loopback port: the owner of the listening socket in the kernel's
// tables of TCP sockets.
#include "platform/desktop/Desktop.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

namespace platform::desktop {

std::string UserName(unsigned uid)
{
    long const size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return found->pw_name;
    return "user " + std::to_string(uid);
}

namespace {

// The uid of the socket listening on address:port in a table of /proc/net; false when none.
bool ListenerIn(std::string const& table, std::string const& address, int port, uid_t& uid)
{
    char local[64];
    std::snprintf(local, sizeof local, "%s:%04X", address.c_str(), static_cast<unsigned>(port));
    std::ifstream in(table);
    std::string line;
    std::getline(in, line); // the heading
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, localAddress, remoteAddress, state, queues, timer, retransmits;
        unsigned long owner = 0;
        if (!(fields >> slot >> localAddress >> remoteAddress >> state >> queues >> timer >> retransmits >>
              owner))
            continue;
        if (localAddress == local && state == "0A") { // listening
            uid = static_cast<uid_t>(owner);
            return true;
        }
    }
    return false;
}

} // namespace

std::string LoopbackListener(int port)
{
    uid_t uid = 0;
    if (ListenerIn("/proc/net/tcp", "0100007F", port, uid) ||
        ListenerIn("/proc/net/tcp", "00000000", port, uid) ||
        ListenerIn("/proc/net/tcp6", "00000000000000000000000001000000", port, uid) ||
        ListenerIn("/proc/net/tcp6", "00000000000000000000000000000000", port, uid))
        return UserName(uid);
    return std::string();
}

std::string CurrentUser() { return UserName(getuid()); }

} // namespace platform::desktop
