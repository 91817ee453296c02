// Whose program listens on a loopback port: the user's own, another user's, or none.
#include "platform/desktop/Desktop.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// A socket listening on a free port of address (AF_INET or AF_INET6 loopback); its port.
int Listen(int family, int& port)
{
    int const fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // Zero-filled, so the port is 0 and the kernel picks a free one; getsockname below reads back
    // which.
    sockaddr_storage address{};
    socklen_t length = 0;
    if (family == AF_INET) {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
        v4->sin_family = AF_INET;
        v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof *v4;
    } else {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
        v6->sin6_family = AF_INET6;
        v6->sin6_addr = in6addr_loopback;
        length = sizeof *v6;
    }
    // A failure at any of the three steps closes the socket and returns -1, leaving port
    // unchanged.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 1) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    // The port is stored in network byte order; ntohs turns it into a host number.
    port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&address)->sin_port
                                   : reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    return fd;
}

} // namespace

TEST(LoopbackOwner, TheListenersUserOnEitherLoopbackAndNoneOnceClosed)
{
    // Both loopbacks are tried; IPv6 is skipped when its socket cannot be made or bound.
    for (int family : {AF_INET, AF_INET6}) {
        SCOPED_TRACE(family == AF_INET ? "127.0.0.1" : "::1");
        int port = 0;
        int const fd = Listen(family, port);
        if (fd < 0 && family == AF_INET6)
            continue; // no IPv6 loopback on this machine
        ASSERT_GE(fd, 0);
        // While the socket listens, the port's owner should be the current user; after close, no
        // one is expected, and the empty string comes back.
        EXPECT_EQ(platform::desktop::LoopbackListener(port), platform::desktop::CurrentUser());
        ::close(fd);
        EXPECT_EQ(platform::desktop::LoopbackListener(port), "");
    }
    EXPECT_FALSE(platform::desktop::CurrentUser().empty());
}

// Two users on one machine: a port that another user's program holds is named as that user's.
TEST(LoopbackOwner, AnotherUsersListenerIsNamedAsTheirs)
{
    // Listening as another user needs setuid, so the test runs only as root and only when a
    // "nobody" account exists.
    passwd const* nobody = ::getpwnam("nobody");
    if (::geteuid() != 0 || !nobody)
        GTEST_SKIP() << "needs root to listen as another user";
    // The pipe carries the child's port to the parent once the child listens, so the lookup never
    // runs before the socket exists.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t const child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        // The child drops to nobody before making the socket, so the socket belongs to that user;
        // pause then keeps it open until the parent kills the child.
        if (::setuid(nobody->pw_uid) != 0)
            ::_exit(1);
        int port = 0;
        if (Listen(AF_INET, port) < 0)
            ::_exit(1);
        (void)!::write(ready[1], &port, sizeof port);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    int port = 0;
    // If the child exits before writing, for example because setuid failed, read returns 0 and
    // listening is false.
    bool const listening = ::read(ready[0], &port, sizeof port) == static_cast<ssize_t>(sizeof port);
    ::close(ready[0]);
    // The owner is looked up before the kill, because the child's death closes the socket.
    std::string const owner = listening ? platform::desktop::LoopbackListener(port) : std::string();
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // The assertions come after the kill and wait, so a failure never leaves the child running.
    ASSERT_TRUE(listening);
    EXPECT_EQ(owner, "nobody");
}
