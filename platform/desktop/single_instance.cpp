/*
 * Picks a per-user folder, holds a one-instance file lock in it, and passes one-line commands from
 * later starts to the running instance over a Unix socket. SingleInstanceLock takes an exclusive
 * non-blocking flock in its constructor and keeps it while the descriptor stays open, so the
 * destructor's close releases it. InstanceChannel::Listen binds the socket and starts a thread
 * running Serve. Serve accepts each connection, checks the peer's user, reads one line and hands
 * it to the handler on that thread. Close wakes the thread through a pipe, joins it, then closes
 * and unlinks everything; the static Send is what other processes call.
 */
#include "platform/desktop.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

std::string RuntimeFolder(const std::string& fallback)
{
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    struct stat st;
    // The variable is used only when it is set, non-empty and names an existing directory; an
    // unset variable or one naming a file gives fallback.
    if (runtime && *runtime && stat(runtime, &st) == 0 && S_ISDIR(st.st_mode))
        return runtime;
    return fallback;
}

SingleInstanceLock::SingleInstanceLock(const std::string& folder, const std::string& name)
    : path_(folder + "/" + name)
{
    // The file's contents are never used; the lock lives on this open descriptor, and O_CREAT
    // makes the file on first run with owner-only mode.
    fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        error_ = errno;
        return;
    }
    // LOCK_NB makes a second start return at once instead of waiting for the first to end.
    if (flock(fd_, LOCK_EX | LOCK_NB) == 0) {
        result_ = Result::Acquired;
        return;
    }
    error_ = errno;
    // EWOULDBLOCK means another descriptor holds the lock; any other errno is a real failure, kept
    // in error_. Setting fd_ to -1 keeps the destructor from closing the descriptor again.
    result_ = error_ == EWOULDBLOCK ? Result::HeldElsewhere : Result::Failed;
    close(fd_);
    fd_ = -1;
}

SingleInstanceLock::~SingleInstanceLock()
{
    if (fd_ >= 0)
        close(fd_); // releases the lock
}

namespace {

bool MakeAddress(const std::string& path, sockaddr_un& address)
{
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // sun_path must also hold the terminating NUL, so a path exactly as long as sun_path is
    // refused; copying size() + 1 bytes copies that NUL.
    if (path.size() >= sizeof address.sun_path)
        return false;
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// A new stream socket, and the address of path; -1 when the path is too long or no socket is made.
int NewSocket(const std::string& path, sockaddr_un& address)
{
    if (!MakeAddress(path, address))
        return -1;
    return socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

} // namespace

InstanceChannel::~InstanceChannel() { Close(); }

bool InstanceChannel::Listen(const std::string& socketPath, Handler handler)
{
    // Stops any earlier listener on this object first, so a second Listen never leaves a thread
    // running.
    Close();
    sockaddr_un address;
    int fd = NewSocket(socketPath, address);
    if (fd < 0)
        return false;
    // bind fails with EADDRINUSE while the file exists, so it is removed first.
    unlink(socketPath.c_str()); // a socket left by an instance that ended
    // The umask is process-wide; 077 while binding makes the socket file owner-only, and it is
    // restored at once.
    mode_t old = umask(077);
    bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    umask(old);
    if (!bound || listen(fd, 4) != 0 || pipe2(wakePipe_, O_CLOEXEC) != 0) {
        close(fd);
        return false;
    }
    fd_ = fd;
    path_ = socketPath;
    handler_ = std::move(handler);
    // The thread starts only after fd_, path_ and handler_ are set, because Serve reads them.
    thread_ = std::thread([this] { Serve(); });
    return true;
}

void InstanceChannel::Close()
{
    if (fd_ < 0)
        return;
    // A byte in the pipe makes Serve's poll return with the pipe ready, so the join below cannot
    // block forever.
    if (write(wakePipe_[1], "x", 1) < 0) {
        // the serving thread also ends when the socket closes
    }
    // The join comes before close(fd_), so the thread never polls a closed or reused descriptor.
    if (thread_.joinable())
        thread_.join();
    close(fd_);
    close(wakePipe_[0]);
    close(wakePipe_[1]);
    // Removing the socket file makes later Send calls fail to connect.
    unlink(path_.c_str());
    fd_ = -1;
    wakePipe_[0] = wakePipe_[1] = -1;
}

void InstanceChannel::Serve()
{
    for (;;) {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // The pipe is checked before the socket, so a connection still pending at Close is
        // dropped.
        if (fds[1].revents)
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        // Only the same user may talk to the running instance.
        ucred peer;
        socklen_t len = sizeof peer;
        // SO_PEERCRED gives the connecting process's uid; a client of any other user is closed
        // unread.
        if (getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != getuid()) {
            close(client);
            continue;
        }
        std::string command;
        char buffer[64];
        pollfd in = {client, POLLIN, 0};
        // Reading stops at a newline, once 256 bytes are held, after a second with no data, or at
        // end of stream or error. For example, 300 bytes with no newline are read 64 at a time and
        // stop after the fourth read.
        while (command.size() < 256 && poll(&in, 1, 1000) > 0) {
            ssize_t n = read(client, buffer, sizeof buffer);
            if (n <= 0)
                break;
            command.append(buffer, static_cast<size_t>(n));
            if (command.find('\n') != std::string::npos)
                break;
        }
        close(client);
        // Only text before the first newline is kept, and an empty command is not passed on.
        auto end = command.find('\n');
        if (end != std::string::npos)
            command.resize(end);
        if (!command.empty() && handler_)
            handler_(command);
    }
}

bool InstanceChannel::Send(const std::string& socketPath, const std::string& command)
{
    sockaddr_un address;
    int fd = NewSocket(socketPath, address);
    if (fd < 0)
        return false;
    // Fails when no instance is listening, for example once Close has removed the socket file.
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (ok) {
        std::string line = command + "\n";
        // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE; success needs
        // the whole line sent in one call.
        ok = send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size());
    }
    close(fd);
    return ok;
}

} // namespace platform
