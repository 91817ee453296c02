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
    // What is wrong with a folder that was refused as the lock's (Failed).
    enum class FolderProblem { None, Link, NotAFolder, OtherUser, OpenToOthers };
    // folder/<name> is the lock file; it is created when missing (mode 0600). folder must be
    // private (OpenPrivateFolder), and the lock file a plain file, never a link.
    SingleInstanceLock(const std::string& folder, const std::string& name);
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    Result result() const { return result_; }
    const std::string& path() const { return path_; }
    int error() const { return error_; } // errno of a failure
    FolderProblem folderProblem() const { return folderProblem_; }
    unsigned folderOwner() const { return folderOwner_; } // the user id of the folder found

    // The holder writes a short text into the lock file for later starts to read; HeldElsewhere:
    // the text the holder wrote (empty when none).
    bool Note(const std::string& text);
    const std::string& note() const { return note_; }

private:
    std::string path_;
    std::string note_;
    int fd_ = -1;
    int error_ = 0;
    Result result_ = Result::Failed;
    FolderProblem folderProblem_ = FolderProblem::None;
    unsigned folderOwner_ = 0;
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

// One running program per user folder, wherever it was started from and whatever the folder's
// mode: the lock file "<name>_MUTEX" lies in the private folder "Instance" of the user's data
// folder (made 0700; the data folder itself may be shared with a group or be a link to another
// disk), whatever the runtime folder, and the holder listens for commands on a channel in its
// runtime folder (that private folder when there is none), which it notes in the lock file. A
// second start on the same data folder asks the holder to show itself and is told
// AlreadyRunning; NoLock when no lock can be taken (error() says why), and then the program must
// not run.
class InstanceGuard {
public:
    enum class Result { Alone, AlreadyRunning, NoLock };
    InstanceGuard(const std::string& dataFolder, const std::string& name, InstanceChannel::Handler handler);
    InstanceGuard(const InstanceGuard&) = delete;
    InstanceGuard& operator=(const InstanceGuard&) = delete;

    Result result() const { return result_; }
    const std::string& lockPath() const { return lock_.path(); }
    int error() const { return lock_.error(); } // errno of NoLock
    // NoLock: what is wrong with the lock's folder, and the user id of its owner.
    SingleInstanceLock::FolderProblem folderProblem() const { return lock_.folderProblem(); }
    unsigned folderOwner() const { return lock_.folderOwner(); }
    // AlreadyRunning: whether the running program took the request to show itself.
    bool shown() const { return shown_; }

private:
    SingleInstanceLock lock_;
    InstanceChannel channel_;
    Result result_ = Result::NoLock;
    bool shown_ = false;
};

// The name of the user whose socket listens on the loopback port (127.0.0.1 or ::1); "" when
// none listens there.
std::string LoopbackListener(int port);
// The name of the user running this process.
std::string CurrentUser();
// The name of the user of that id ("user <id>" when it has none).
std::string UserName(unsigned uid);

// True for an address that may be handed to the desktop: http:// or https:// only.
bool IsWebAddress(const std::string& url);

// Starts the desktop's handler (xdg-open, run directly, no shell) for a web address.
// Returns false for anything but an http or https address, or when the handler cannot start.
bool OpenWebAddress(const std::string& url);

} // namespace platform::desktop
