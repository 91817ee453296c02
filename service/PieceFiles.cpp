#include "service/PieceFiles.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>

#include "platform/files/DurableWrite.h"
#include "service/Database.h"

namespace service {

namespace {

// A large piece's new block is mapped on its own (see ServiceHeap), each page faulted in at its
// first touch: its pages are made in one call instead, far cheaper than a fault each. A kernel
// without it leaves them to be faulted in as before.
void MakePages(std::string& data)
{
    uintptr_t const pageSize = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    uintptr_t const start = (reinterpret_cast<uintptr_t>(data.data()) + pageSize - 1) & ~(pageSize - 1);
    uintptr_t const end = (reinterpret_cast<uintptr_t>(data.data()) + data.capacity()) & ~(pageSize - 1);
    if (end > start)
        ::madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
}

} // namespace

PieceFiles::PieceFiles(std::string piecesFolder)
    : folder(std::move(piecesFolder))
{
    std::filesystem::create_directories(folder);
}

std::string PieceFiles::PathOf(int64_t upload, int64_t label) const
{
    return folder + "/" + std::to_string(upload) + "-" + std::to_string(label);
}

void PieceFiles::Write(int64_t upload, int64_t label, std::string_view data) const
{
    std::string const path = PathOf(upload, label);
    std::string const failed =
        platform::files::ReplaceWhole(path, {{data.data(), data.size()}}, path + ".part").Failure();
    if (!failed.empty())
        throw DatabaseError("Cannot write a piece: " + failed);
}

std::optional<std::string> PieceFiles::Read(int64_t upload, int64_t label, int64_t size) const
{
    std::string const path = PathOf(upload, label);
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    // A piece that is there and cannot be read (out of descriptors, say) is not a missing one.
    if (!in && errno != 0 && errno != ENOENT)
        throw DatabaseError("Cannot read a piece " + path + ": " + std::strerror(errno));
    if (!in)
        return std::nullopt;
    // With room for the frame of the reply that carries it, which is then made around it.
    std::string data;
    data.reserve(static_cast<size_t>(size) + 4096);
    MakePages(data);
    data.resize(static_cast<size_t>(size));
    in.read(data.data(), size);
    if (in.gcount() != size || in.peek() != std::char_traits<char>::eof())
        return std::nullopt;
    return data;
}

void PieceFiles::Remove(int64_t upload, int64_t label) const
{
    std::error_code error;
    std::filesystem::remove(PathOf(upload, label), error);
}

void PieceFiles::RemoveOrphans(Database& db) const
{
    std::set<std::string> kept;
    auto piece = db.Prepare("SELECT upload, label FROM pieces");
    while (piece.Step())
        kept.insert(std::to_string(piece.Int(0)) + "-" + std::to_string(piece.Int(1)));
    std::error_code error;
    for (auto const& entry : std::filesystem::directory_iterator(folder, error))
        if (!kept.count(entry.path().filename().string()))
            std::filesystem::remove(entry.path(), error);
}

void PieceFiles::RemoveAll() const
{
    std::error_code error;
    for (auto const& entry : std::filesystem::directory_iterator(folder, error))
        std::filesystem::remove(entry.path(), error);
}

} // namespace service
