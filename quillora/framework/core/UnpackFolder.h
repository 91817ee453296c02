// Writing files and folders below one folder without ever following a link: every step opens
// the next folder relative to the last one with O_NOFOLLOW, files are written under a fresh
// temporary name and moved to their names only when all are written, and everything made is
// taken back unless the whole set is committed.
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace ZEP {

class UnpackFolder {
public:
    // A relative path as its checked elements (no "", ".", ".." or separators).
    using Parts = std::vector<std::string>;
    // Receives a file's bytes in pieces; false when they cannot be written.
    using Writer = std::function<bool(char const* bytes, size_t n)>;

    // root is made when missing; Failed() tells when it cannot be opened.
    explicit UnpackFolder(std::string const& root);
    // Takes back everything made unless Commit succeeded.
    ~UnpackFolder();
    UnpackFolder(UnpackFolder const&) = delete;
    UnpackFolder& operator=(UnpackFolder const&) = delete;

    bool Failed() const { return rootFd < 0; }
    std::string const& Root() const { return root; }
    std::string FullPath(Parts const& parts) const;

    // Makes the folder and those above it; false when one cannot be made or a link or a file
    // stands in the way.
    bool MakeFolder(Parts const& parts);
    // Writes a file at parts through fill, which is handed the writer of the file's bytes, and
    // gives it the modification time. False when the folders cannot be made, the file cannot
    // be written or fill fails.
    bool WriteFile(Parts const& parts, std::function<bool(Writer const&)> const& fill, time_t modified);
    // Moves every written file to its name, replacing a file (or an empty folder) there; on
    // failure everything is taken back. failedPath gets the path that could not be placed.
    bool Commit(std::string& failedPath);

private:
    struct Staged {
        Parts parts;
        std::string temporary;
        bool placed = false;
    };

    // The folder at parts [0, count), opened without following links, made when asked; -1 when not.
    int OpenFolder(Parts const& parts, size_t count, bool make);
    void TakeBack();

    std::string root;
    int rootFd = -1;
    bool committed = false;
    std::vector<Parts> madeFolders;
    std::vector<Staged> files;
    unsigned temporaryCount = 0;
};

} // namespace ZEP
