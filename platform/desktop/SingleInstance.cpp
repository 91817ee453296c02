// One running instance per user folder: a lock file in it and a command socket in a folder only
// the user can write.
#include "platform/desktop/Desktop.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace platform::desktop {

namespace {

// How long a connection may take to send its line, and how many may wait at once.
constexpr auto kClientTimeOut = std::chrono::seconds(1);
constexpr size_t kMaxClients = 16;
constexpr size_t kMaxCommand = 256;

bool MakeAddress(const std::string& path, sockaddr_un& address)
{
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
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

std::string FolderOf(const std::string& path)
{
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A connection waiting for its line.
struct Client {
    int fd;
    std::chrono::steady_clock::time_point deadline;
    std::string received;
};

// Reads what the client has sent; true when its line is complete (a line end, the end of the
// connection, or the longest command).
bool ReadFrom(Client& client)
{
    char buffer[64];
    ssize_t n = read(client.fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return false;
    if (n <= 0)
        return true;
    client.received.append(buffer, static_cast<size_t>(n));
    return client.received.find('\n') != std::string::npos || client.received.size() >= kMaxCommand;
}

bool IsSameUser(int fd)
{
    ucred peer;
    socklen_t len = sizeof peer;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && peer.uid == geteuid();
}

} // namespace

std::string RuntimeFolder(const std::string& fallback)
{
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    struct stat st;
    if (runtime && *runtime && stat(runtime, &st) == 0 && S_ISDIR(st.st_mode))
        return runtime;
    return fallback;
}

int OpenPrivateFolder(const std::string& folder, int& error)
{
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = errno;
        return -1;
    }
    // O_NOFOLLOW: a link in place of the folder is refused; the checks are on what was opened.
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_uid != geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH))) {
        error = EPERM;
        close(fd);
        return -1;
    }
    error = 0;
    return fd;
}

SingleInstanceLock::SingleInstanceLock(const std::string& folder, const std::string& name)
    : path_(folder + "/" + name)
{
    int folderFd = OpenPrivateFolder(folder, error_);
    if (folderFd < 0) {
        struct stat st;
        if (lstat(folder.c_str(), &st) != 0)
            return;
        folderOwner_ = st.st_uid;
        if (S_ISLNK(st.st_mode))
            folderProblem_ = FolderProblem::Link;
        else if (!S_ISDIR(st.st_mode))
            folderProblem_ = FolderProblem::NotAFolder;
        else if (st.st_uid != geteuid())
            folderProblem_ = FolderProblem::OtherUser;
        else if (st.st_mode & (S_IWGRP | S_IWOTH))
            folderProblem_ = FolderProblem::OpenToOthers;
        return;
    }
    fd_ = openat(folderFd, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd_ < 0)
        error_ = errno;
    close(folderFd);
    struct stat st;
    if (fd_ >= 0 && (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid())) {
        error_ = EPERM;
        close(fd_);
        fd_ = -1;
    }
    if (fd_ < 0)
        return;
    if (flock(fd_, LOCK_EX | LOCK_NB) == 0) {
        result_ = Result::Acquired;
        return;
    }
    error_ = errno;
    result_ = error_ == EWOULDBLOCK ? Result::HeldElsewhere : Result::Failed;
    if (result_ == Result::HeldElsewhere) {
        char text[512];
        ssize_t n = pread(fd_, text, sizeof text, 0);
        note_.assign(text, n > 0 ? static_cast<size_t>(n) : 0);
    }
    close(fd_);
    fd_ = -1;
}

SingleInstanceLock::~SingleInstanceLock()
{
    if (fd_ >= 0)
        close(fd_); // releases the lock
}

bool SingleInstanceLock::Note(const std::string& text)
{
    return fd_ >= 0 && text.size() <= 512 && ftruncate(fd_, 0) == 0 &&
        pwrite(fd_, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
}

InstanceChannel::~InstanceChannel() { Close(); }

bool InstanceChannel::Listen(const std::string& socketPath, Handler handler)
{
    Close();
    int error = 0;
    int folderFd = OpenPrivateFolder(FolderOf(socketPath), error);
    if (folderFd < 0)
        return false;
    close(folderFd);
    sockaddr_un address;
    int fd = NewSocket(socketPath, address);
    if (fd < 0)
        return false;
    unlink(socketPath.c_str()); // a socket left by an instance that ended
    mode_t old = umask(077);
    bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    umask(old);
    if (!bound || listen(fd, 16) != 0 || pipe2(wakePipe_, O_CLOEXEC) != 0) {
        close(fd);
        return false;
    }
    fd_ = fd;
    path_ = socketPath;
    handler_ = std::move(handler);
    thread_ = std::thread([this] { Serve(); });
    return true;
}

void InstanceChannel::Close()
{
    if (fd_ < 0)
        return;
    if (write(wakePipe_[1], "x", 1) < 0) {
        // the serving thread also ends when the socket closes
    }
    if (thread_.joinable())
        thread_.join();
    close(fd_);
    close(wakePipe_[0]);
    close(wakePipe_[1]);
    unlink(path_.c_str());
    fd_ = -1;
    wakePipe_[0] = wakePipe_[1] = -1;
}

void InstanceChannel::Serve()
{
    using Clock = std::chrono::steady_clock;
    std::vector<Client> clients;
    for (;;) {
        // Wait for the socket, the wake pipe and every client, no longer than the nearest deadline.
        std::vector<pollfd> fds = {{fd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        int timeOut = -1;
        Clock::time_point const now = Clock::now();
        for (const Client& client : clients) {
            fds.push_back({client.fd, POLLIN, 0});
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(client.deadline - now).count();
            int wait = left < 0 ? 0 : static_cast<int>(left) + 1;
            timeOut = timeOut < 0 ? wait : std::min(timeOut, wait);
        }
        if (poll(fds.data(), fds.size(), timeOut) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[1].revents)
            break;

        std::vector<std::string> commands;
        std::vector<Client> waiting;
        for (size_t i = 0; i < clients.size(); ++i) {
            Client& client = clients[i];
            bool const complete = fds[i + 2].revents && ReadFrom(client);
            if (!complete && Clock::now() < client.deadline) {
                waiting.push_back(std::move(client));
                continue;
            }
            close(client.fd);
            if (complete)
                commands.push_back(client.received.substr(0, client.received.find('\n')));
        }
        clients = std::move(waiting);

        if (fds[0].revents & POLLIN) {
            int fd = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            // Only the same user may talk to the running instance.
            if (fd >= 0 && (!IsSameUser(fd) || clients.size() >= kMaxClients))
                close(fd);
            else if (fd >= 0)
                clients.push_back({fd, Clock::now() + kClientTimeOut, std::string()});
        }
        for (const std::string& command : commands)
            if (!command.empty() && handler_)
                handler_(command);
    }
    for (const Client& client : clients)
        close(client.fd);
}

namespace {

// The private folder of the lock inside the data folder, made whatever the data folder's mode:
// the data folder may be shared with a group or reached through a link to another disk.
std::string LockFolderOf(const std::string& dataFolder)
{
    const std::string folder = dataFolder + "/Instance";
    // A folder of the user's own that was opened to others (copied with a shared mode) is closed
    // again; one of another user, or a link, is left for OpenPrivateFolder to refuse.
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0 && st.st_uid == geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)))
        fchmod(fd, 0700);
    if (fd >= 0)
        close(fd);
    return folder;
}

} // namespace

InstanceGuard::InstanceGuard(const std::string& dataFolder, const std::string& name,
                             InstanceChannel::Handler handler)
    : lock_(LockFolderOf(dataFolder), name + "_MUTEX")
{
    // A channel of this data folder's own: programs on other folders may share the runtime folder.
    const std::string channel = RuntimeFolder(LockFolderOf(dataFolder)) + "/" + name + "_" +
        std::to_string(std::hash<std::string>()(dataFolder) % 1000000007u) + "_SHOW";
    switch (lock_.result()) {
    case SingleInstanceLock::Result::HeldElsewhere:
        result_ = Result::AlreadyRunning;
        shown_ = InstanceChannel::Send(lock_.note().empty() ? channel : lock_.note(), "show");
        return;
    case SingleInstanceLock::Result::Failed:
        result_ = Result::NoLock;
        return;
    case SingleInstanceLock::Result::Acquired:
        break;
    }
    result_ = Result::Alone;
    if (channel_.Listen(channel, std::move(handler)))
        lock_.Note(channel);
}

bool InstanceChannel::Send(const std::string& socketPath, const std::string& command)
{
    sockaddr_un address;
    int fd = NewSocket(socketPath, address);
    if (fd < 0)
        return false;
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (ok) {
        std::string line = command + "\n";
        ok = send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size());
    }
    close(fd);
    return ok;
}

} // namespace platform::desktop
