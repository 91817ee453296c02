// One root of the settings store: its folder, its file and the lock that orders writers.
#pragma once

#include "SettingsTree.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform::registry {

// What the store knows of a file to tell whether it changed.
struct FileId {
    int error = 0; // errno of lstat; ENOENT when there is no file
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    long long mtimeNs = 0;
    bool operator==(FileId const& o) const;
};

// The status of a write the system refused with err: a full disk, no permission, or the cause.
Status WriteStatus(int err);

// Writes text whole to a new file of mode 0600 (never through a link). ERROR_ALREADY_EXISTS when
// something stands at path; a refused write has its cause (WriteStatus).
Status WriteNewFile(std::string const& path, std::string const& text);

// The user root keeps its tree in kStoreFileName and a change counter in "registry.lock",
// which writers of every process lock (flock) around a change; a reader re-reads the file only
// when the counter (or, without one, the file's identity) moved. The machine root is only
// read. Files are opened without following links and only when they are regular files. A store
// is reached only under the registry's lock (StoreOf requires it).
class Store {
public:
    explicit Store(bool machine);
    ~Store();
    Store(Store const&) = delete;
    Store& operator=(Store const&) = delete;

    void SetFolder(std::string const& folder);
    std::string Folder();
    bool Machine() const { return machine_; }

    // The current tree; null when the file cannot be used, and status says why.
    Node* Read(Status& status);

    // Runs change on the newest tree under the lock of every process and writes the file when
    // change reports a change. change returns a status and sets its bool when it changed the tree.
    Status Write(std::function<Status(Node&, bool&)> const& change);

    // The files this store set aside since the last call.
    std::vector<SetAsideFile> TakeSetAside();

private:
    std::string DataPath() const;
    std::string LockPath() const;
    void Resolve();
    bool UpToDate(std::optional<uint64_t> counter);
    Status PrepareFolder();
    bool OpenLock(bool create);
    void CloseLock();
    std::optional<uint64_t> ReadCounter() const;
    // Reads the file; one that cannot be used is set aside (SetAside). locked: the caller holds
    // the writers' lock. again: a second reading after another process changed the file.
    void Load(std::optional<uint64_t> counter, bool locked, bool again = false);
    void Finish(FileId const& id, std::optional<uint64_t> counter);
    enum class SetAsideResult { Done, Changed, Failed };
    SetAsideResult SetAside(FileId const& seen, std::string const& text, std::string const& problem,
                            bool locked);
    Status Save(std::optional<uint64_t> counter);
    void RemoveTemporaries() const;

    bool machine_;
    std::string explicitFolder_;
    std::string folder_;
    bool resolved_ = false;
    bool folderReady_ = false;
    bool temporariesRemoved_ = false; // by this process, at its first write
    Node root_;
    bool loaded_ = false;
    Status loadStatus_ = ERROR_SUCCESS;
    FileId loadedId_;
    std::optional<uint64_t> loadedCounter_;
    int lockFd_ = -1;
    int lockError_ = 0; // errno of the last failed opening of the lock file
    pid_t lockPid_ = 0;
    std::vector<SetAsideFile> setAside_;
};

} // namespace platform::registry
