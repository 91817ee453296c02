// Desktop services of the platform layer: one running instance per user, the channel through
// which a second start asks the first to show itself, and opening web addresses.
#pragma once

#include <functional>
#include <string>
#include <thread>

namespace platform::desktop {

// The folder for per-user runtime files: $XDG_RUNTIME_DIR when set and present, else fallback.
std::string RuntimeFolder(const std::string& fallback);

// Opens folder, made with mode 0700 when missing, for files only this user may change: it must
// be a folder itself (not a link), owned by the user and writable by no group or other user.
// The open descriptor, or -1 with error set to an errno value (EPERM for a folder that fails
// the checks).
int OpenPrivateFolder(const std::string& folder, int& error);

// An exclusive lock on a per-user file, held for the life of the object (and so of the process).
class SingleInstanceLock {
public:
    enum class Result { Acquired, HeldElsewhere, Failed };
    // folder/<name> is the lock file; it is created when missing (mode 0600). folder must be
    // private (OpenPrivateFolder), and the lock file a plain file, never a link.
    SingleInstanceLock(const std::string& folder, const std::string& name);
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    Result result() const { return result_; }
    const std::string& path() const { return path_; }
    int error() const { return error_; } // errno of a failure

private:
    std::string path_;
    int fd_ = -1;
    int error_ = 0;
    Result result_ = Result::Failed;
};

// A UNIX socket on which the running instance listens for one-line commands ("show"). Each
// connection is served beside the others and dropped when it has not sent its line within a
// second, so a client that says nothing delays no one.
class InstanceChannel {
public:
    using Handler = std::function<void(const std::string& command)>;
    InstanceChannel() = default;
    ~InstanceChannel();
    InstanceChannel(const InstanceChannel&) = delete;
    InstanceChannel& operator=(const InstanceChannel&) = delete;

    // Listens on socketPath, whose folder must be private (OpenPrivateFolder), replacing a stale
    // socket; handler runs on the channel's own thread.
    bool Listen(const std::string& socketPath, Handler handler);
    void Close();

    // Sends one command to the instance listening on socketPath; false when none answers.
    static bool Send(const std::string& socketPath, const std::string& command);

private:
    void Serve();
    std::string path_;
    int fd_ = -1;
    int wakePipe_[2] = {-1, -1};
    Handler handler_;
    std::thread thread_;
};

// True for an address that may be handed to the desktop: http:// or https:// only.
bool IsWebAddress(const std::string& url);

// Starts the desktop's handler (xdg-open, run directly, no shell) for a web address.
// Returns false for anything but an http or https address, or when the handler cannot start.
bool OpenWebAddress(const std::string& url);

} // namespace platform::desktop
