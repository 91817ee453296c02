// Who a connection's caller is, for the limits of guessed codes. On loopback every program
// comes from 127.0.0.0/8 or ::1 and may pick its own source address there, so a loopback
// caller is the user owning the other end of the connection, as the kernel reports it; from
// elsewhere the caller is the address, an IPv6 one cut to its /64 network.
#pragma once

#include <string>

namespace service {

// The owner is asked of the kernel's socket diagnostics, or else read from its table of TCP
// sockets (/proc/net/tcp); `diagnostics` false reads the table only.
std::string CallerIdentity(std::string const& remoteAddress, int remotePort, std::string const& localAddress,
                           int localPort, bool diagnostics = true);

// The socket of the diagnostics that the calling thread keeps for its questions, opened now, so that
// it takes a descriptor before connections do.
void OpenCallerDiagnostics();

} // namespace service
