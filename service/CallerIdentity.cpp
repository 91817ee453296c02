#include "service/CallerIdentity.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <sstream>

#include "service/HttpFront.h"

namespace service {

namespace {

// The states of a connection whose program still holds its socket: one it has closed lingers a
// while with no owner, and the kernel reports it as root's.
constexpr uint32_t kOpenStates = 1U << TCP_ESTABLISHED | 1U << TCP_SYN_SENT | 1U << TCP_CLOSE_WAIT;

// What the kernel's socket diagnostics tell of the TCP socket at from -> to: whether they found
// it, and its user while its program holds it open.
struct Found {
    bool found = false;
    std::optional<unsigned> owner;
};

// A netlink socket of the socket diagnostics kept by each thread that asks, made at its first
// question: one a connection cost as much as the question.
class DiagnosticsSocket {
public:
    DiagnosticsSocket()
        : fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG))
    {
    }
    ~DiagnosticsSocket()
    {
        if (fd >= 0)
            ::close(fd);
    }
    DiagnosticsSocket(DiagnosticsSocket const&) = delete;
    DiagnosticsSocket& operator=(DiagnosticsSocket const&) = delete;

    int const fd;
    // Each question's number, so that a late answer to an earlier one is passed over.
    uint32_t sequence = 0;
};

DiagnosticsSocket& ThreadsDiagnostics()
{
    thread_local DiagnosticsSocket diagnostics;
    return diagnostics;
}

Found SocketOwner(int family, void const* from, int fromPort, void const* to, int toPort)
{
    DiagnosticsSocket& diagnostics = ThreadsDiagnostics();
    if (diagnostics.fd < 0)
        return {};
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.header.nlmsg_seq = ++diagnostics.sequence;
    message.request.sdiag_family = static_cast<uint8_t>(family);
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0U;
    inet_diag_sockid& id = message.request.id;
    id.idiag_sport = htons(static_cast<uint16_t>(fromPort));
    id.idiag_dport = htons(static_cast<uint16_t>(toPort));
    size_t const length = family == AF_INET ? 4 : 16;
    std::memcpy(id.idiag_src, from, length);
    std::memcpy(id.idiag_dst, to, length);
    id.idiag_cookie[0] = id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    Found owner;
    alignas(nlmsghdr) char reply[8192];
    if (::sendto(diagnostics.fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel),
                 sizeof kernel) != static_cast<ssize_t>(sizeof message))
        return owner;
    // The kernel answers while it is asked: the answer is most often there at once.
    pollfd ready{diagnostics.fd, POLLIN, 0};
    for (;;) {
        ssize_t const n = ::recv(diagnostics.fd, reply, sizeof reply, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            if (::poll(&ready, 1, 1000) != 1)
                break;
            continue;
        }
        auto const* header = reinterpret_cast<nlmsghdr const*>(reply);
        if (n > 0 && NLMSG_OK(header, static_cast<size_t>(n)) && header->nlmsg_seq != diagnostics.sequence)
            continue;
        if (n > 0 && NLMSG_OK(header, static_cast<size_t>(n)) && header->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
            header->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
            auto const* found = static_cast<inet_diag_msg const*>(NLMSG_DATA(header));
            owner.found = true;
            if (kOpenStates >> found->idiag_state & 1)
                owner.owner = found->idiag_uid;
        }
        break;
    }
    return owner;
}

// The socket's address as the kernel's table of TCP sockets writes it: the address's 32-bit words
// in hex as the machine holds them, and the port.
std::string TableAddress(int family, void const* address, int port)
{
    std::string text;
    uint32_t words[4];
    size_t const count = family == AF_INET ? 1 : 4;
    std::memcpy(words, address, count * 4);
    char part[16];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(part, sizeof part, "%08X", words[i]);
        text += part;
    }
    std::snprintf(part, sizeof part, ":%04X", static_cast<unsigned>(port) & 0xFFFF);
    return text + part;
}

// The same owner, from /proc/net/tcp or tcp6, where the socket diagnostics are not built in: the
// table read in large blocks and the socket's line found by its two addresses, without splitting
// every line, so that an accept among thousands of connections stays cheap.
std::optional<unsigned> TableOwner(int family, void const* from, int fromPort, void const* to, int toPort)
{
    int const fd = ::open(family == AF_INET ? "/proc/net/tcp" : "/proc/net/tcp6", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        static std::atomic<bool> told{false};
        if (!told.exchange(true))
            std::cerr << "quillora-service: the owner of a local connection cannot be found (no socket "
                         "diagnostics, no /proc/net/tcp); local users are counted as one caller\n";
        return std::nullopt;
    }
    // A line holds "<local> <remote> <state> <tx>:<rx> <timer>:<when> <retransmits> <uid>".
    std::string const wanted =
        " " + TableAddress(family, from, fromPort) + " " + TableAddress(family, to, toPort) + " ";
    std::string text;
    std::optional<unsigned> owner;
    constexpr size_t kBlock = 256 * 1024;
    while (!owner) {
        size_t const at = text.size();
        text.resize(at + kBlock);
        ssize_t const n = ::read(fd, text.data() + at, kBlock);
        text.resize(at + static_cast<size_t>(std::max<ssize_t>(n, 0)));
        if (n < 0 && errno == EINTR)
            continue;
        size_t const found = text.find(wanted);
        if (found != std::string::npos) {
            size_t const end = text.find('\n', found);
            if (end == std::string::npos && n > 0)
                continue; // the rest of the line is still to come
            std::istringstream fields(text.substr(found + wanted.size(), end - found - wanted.size()));
            std::string state, queues, timer, retransmits;
            unsigned uid = 0;
            if (fields >> state >> queues >> timer >> retransmits >> uid &&
                (kOpenStates >> std::stoul(state, nullptr, 16) & 1))
                owner = uid;
            break;
        }
        if (n <= 0)
            break;
        // Only whole lines are left behind; the last, maybe cut, is kept.
        size_t const lastLine = text.rfind('\n');
        if (lastLine != std::string::npos)
            text.erase(0, lastLine + 1);
    }
    ::close(fd);
    return owner;
}

std::optional<unsigned> Owner(bool diagnostics, int family, void const* from, int fromPort, void const* to,
                              int toPort)
{
    if (diagnostics)
        if (Found const found = SocketOwner(family, from, fromPort, to, toPort); found.found)
            return found.owner;
    return TableOwner(family, from, fromPort, to, toPort);
}

} // namespace

void OpenCallerDiagnostics() { ThreadsDiagnostics(); }

std::string CallerIdentity(std::string const& remoteAddress, int remotePort, std::string const& localAddress,
                           int localPort, bool diagnostics)
{
    in_addr remote4{}, local4{};
    in6_addr remote6{}, local6{};
    bool const v4 = ::inet_pton(AF_INET, remoteAddress.c_str(), &remote4) == 1 &&
        ::inet_pton(AF_INET, localAddress.c_str(), &local4) == 1;
    bool const v6 = !v4 && ::inet_pton(AF_INET6, remoteAddress.c_str(), &remote6) == 1 &&
        ::inet_pton(AF_INET6, localAddress.c_str(), &local6) == 1;
    if (IsLoopbackAddress(remoteAddress)) {
        std::optional<unsigned> const owner = v4
            ? Owner(diagnostics, AF_INET, &remote4, remotePort, &local4, localPort)
            : v6 ? Owner(diagnostics, AF_INET6, &remote6, remotePort, &local6, localPort)
                 : std::nullopt;
        return owner ? "loopback user " + std::to_string(*owner) : "loopback";
    }
    if (v6) {
        std::memset(remote6.s6_addr + 8, 0, 8);
        char text[INET6_ADDRSTRLEN] = "";
        ::inet_ntop(AF_INET6, &remote6, text, sizeof text);
        return std::string(text) + "/64";
    }
    return remoteAddress;
}

} // namespace service
