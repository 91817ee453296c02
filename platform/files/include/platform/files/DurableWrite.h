// The one durable write and the one set-aside of files, for every writer of the program, the
// service and the settings store: a whole file either replaces the old one completely or leaves it
// alone, and nothing is ever written through a link.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace platform::files {

struct ByteRange {
    void const* data;
    size_t size;
};

// What a durable write did and how it failed: err 0 or the errno value; stage "create" (the new
// file could not be made, named by file) or "write" (anything after, file the target); aside the
// name a link found at the target was set aside as.
struct WriteOutcome {
    int err = 0;
    const char* stage = "";
    std::string file;
    std::string aside;

    // Empty after a write that was made, else "cannot <stage> <file>: <cause>".
    std::string Failure() const;
};

// Writes the pieces in order to a new file (mode & ~umask; made beside path as
// "<path>.~<pid>-<n>.tmp", or at temporary when it is not empty, whatever stood there removed
// first, never followed), puts it on disc and only then renames it over path; a file that was
// not there before, or a temporary of another folder, has path's folder put on disc too. A link
// at path is set aside (SetAside) first, what it leads to unchanged. On any failure the file at
// path stays as it was and the new file is removed.
WriteOutcome ReplaceWhole(std::string const& path, std::initializer_list<ByteRange> pieces,
                          std::string const& temporary = std::string(), unsigned mode = 0666);
WriteOutcome ReplaceWhole(std::string const& path, ByteRange const* pieces, size_t count,
                          std::string const& temporary = std::string(), unsigned mode = 0666);
// The same write, whole under path's name at once but not yet on disc: for a writer that puts
// many files on disc together afterwards (PutOnDisc) and can write them again after a crash.
WriteOutcome ReplaceWholeForLater(std::string const& path, ByteRange const* pieces, size_t count,
                                  std::string const& temporary);
// Puts each file on disc, then each folder they are in; 0, or the errno of the first failure (a
// file that is no longer there is passed over), its path in failed.
int PutOnDisc(std::vector<std::string> const& files, std::string& failed);
// Puts the open file or folder on disc; 0 or the errno value.
int PutOnDisc(int fd);
// Places a file written whole and closed at from (in path's file system) as the durable write
// places its new file: from is put on disc, a link at path set aside (aside), from renamed over
// path and path's folder put on disc. On failure path stays as it was and from is left.
WriteOutcome MoveWhole(std::string const& from, std::string const& path);

// Renames what is at path to the first free "<path>.damaged" or "<path>.damaged-<n>" (2 to 100)
// with a rename that never replaces a name that appeared meanwhile; its new name, or empty with
// errno set. keepName: a file gets the new name as a second one instead, so that it stays at path
// until it is written anew there (a link or a folder, which take none, is renamed).
std::string SetAside(std::string const& path, bool keepName = false);

// Removes from folder the new files "<file>.~<pid>-<n>.tmp" that writers killed before their
// rename left (of the file named only, when it is given), those of a process of this program
// that is still running excepted.
void RemoveStaleTemporaries(std::string const& folder, std::string const& only = std::string());

// For tests of the writers: a slow disc (each write at most chunk bytes, followed by a pause),
// a disc that fills up (a write past failAfter bytes of one file fails with failError), and no
// syncing, which only a power cut needs, for tests that kill the writer many times. openFiles:
// the full disc also refuses a write past failAfter bytes of a file opened with OpenToWrite.
// onDisc: when set, gets the device and inode of each file and folder put on disc, in order;
// beforePlacing lets a test end the writer between the writes of several files.
struct DurableWriteTestHook {
    size_t chunk = 0;
    unsigned pauseMicroseconds = 0;
    uint64_t failAfter = UINT64_MAX;
    int failError = 0;
    bool sync = true;
    bool openFiles = false;
    std::vector<std::pair<uint64_t, uint64_t>>* onDisc = nullptr;
    // When set, called with each target just before its new file is renamed over it.
    void (*beforePlacing)(std::string const& target) = nullptr;
};
void SetDurableWriteTestHook(DurableWriteTestHook const& hook);
// A write of count bytes at fd's position by the files layer: count cut to what fits before the
// hook's full disc, and its error when not all fit (0 when they do, or without the hook).
int DurableWriteTestRoom(int fd, uint32_t& count);

} // namespace platform::files
