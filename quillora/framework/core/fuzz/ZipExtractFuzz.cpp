// Feeds arbitrary bytes to the zip reader in memory and to ExtractZip as a file. An entry the
// reader accepts gives exactly its declared size; nothing but the archive and the target folder
// may appear in the work folder, no link below the target, and a failed extraction leaves the
// target empty.
#include "framework/FileHelpers.h"
#include "framework/ZipArchive.h"

#include "testsupport/TempFolder.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// What the in-memory pass unpacks at most, so that one input stays quick.
constexpr uint64_t kMemoryPassBudget = 16u << 20;

void ReadInMemory(uint8_t const* data, size_t size)
{
    ZEP::zip::MemoryInput input(data, size);
    std::vector<ZEP::zip::Entry> entries;
    std::string problem;
    bool notArchive = false;
    if (!ZEP::zip::ReadDirectory(input, entries, problem, notArchive))
        return;
    uint64_t budget = kMemoryPassBudget;
    for (ZEP::zip::Entry const& entry : entries) {
        if (entry.size > budget)
            continue;
        budget -= entry.size;
        uint64_t got = 0;
        bool const read = ZEP::zip::ReadEntry(
            input, entry, [&](char const*, size_t n) { return (got += n) <= entry.size; }, problem);
        if (read && got != entry.size)
            abort();
    }
}

bool TargetHoldsNoLink(fs::path const& target)
{
    std::error_code ec;
    if (!fs::exists(target, ec))
        return true;
    for (fs::recursive_directory_iterator it(target, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_symlink())
            return false;
    return !ec;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    ReadInMemory(data, size);

    // The target lies three folders deep, so that an entry climbing out of it shows.
    testsupport::TempFolder const work("zip_extract_fuzz");
    std::string const archive =
        work.Write("archive.zip", std::string(reinterpret_cast<char const*>(data), size));
    fs::path const target = work.Path("a/b/out");
    ZEP::ErrorInfo* error = ZEP::ExtractZip(ZEP::FromStdUTF8(archive), ZEP::FromStdUTF8(target.string()));

    std::vector<std::string> const expected = {"a", "a/b", "a/b/out", "archive.zip"};
    for (fs::recursive_directory_iterator it(work.Root()), end; it != end; ++it) {
        std::string const name = fs::relative(it->path(), work.Root()).string();
        if (std::find(expected.begin(), expected.end(), name) == expected.end())
            abort(); // something landed outside the target
        if (it->path() == target)
            it.disable_recursion_pending();
    }
    if (!TargetHoldsNoLink(target))
        abort();
    std::error_code ec;
    if (error && fs::exists(target, ec) && !fs::is_empty(target, ec))
        abort(); // a failed extraction left something behind
    delete error;
    return 0;
}
