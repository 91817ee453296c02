// Zip archives of the program (one stored file in, a folder's worth out) and Base64 files.
#include "framework/FileHelpers.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "FileDescriptor.h"
#include "UnpackFolder.h"
#include "framework/ZipArchive.h"
#include "zepgen/Encodings.h"
#include "zepgen/Files.h"
#include "zepgen/ReplaceFile.h"
#include "zeputil/SystemHelpers.h"

namespace ZEP {

namespace {

// What an extraction may unpack: 2 GiB in all, and no more than 100 times the archive's size
// (but always 1 MiB). The program's own packages are stored, not compressed (about 1:1), and
// a role's recordings come to a few hundred MB; translation bundles are text (about 1:5).
constexpr uint64_t kMaxUnpackedBytes = uint64_t(2) << 30;
constexpr uint64_t kMaxUnpackRatio = 100;
constexpr uint64_t kUnpackAllowance = uint64_t(1) << 20;

String Text(std::string const& utf8) { return FromStdUTF8(utf8); }

[[nodiscard]] ErrorInfo* EntryError(char const* what, std::string const& name)
{
    return MakeError(String(FromStdUTF8(what)), Text(name));
}

// Splits an entry name at slashes and backslashes into the elements of a path inside the
// folder; false for an absolute name, a drive, "..", or control characters.
bool SplitEntryName(std::string const& name, UnpackFolder::Parts& parts)
{
    parts.clear();
    if (name.empty() || name[0] == '/' || name[0] == '\\')
        return false;
    std::string part;
    for (size_t i = 0; i <= name.size(); ++i) {
        char const c = i < name.size() ? name[i] : '/';
        if (c == '/' || c == '\\') {
            if (part == "..")
                return false;
            if (!part.empty() && part != ".")
                parts.push_back(part);
            part.clear();
        } else if (c == ':' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            return false;
        } else {
            part += c;
        }
    }
    return true;
}

// Checks every entry before anything is written: its kind, its name and its method, and the
// total it unpacks to against the caps.
[[nodiscard]] ErrorInfo* PlanExtraction(std::vector<zip::Entry> const& entries, uint64_t archiveSize,
                                        String const& zipPath, std::vector<UnpackFolder::Parts>& plan)
{
    uint64_t total = 0;
    for (zip::Entry const& entry : entries) {
        unsigned const type = entry.UnixFileType();
        if (type != 0 && type != S_IFREG && type != S_IFDIR)
            return EntryError("Zip entry is a link or special file:", entry.name);
        UnpackFolder::Parts parts;
        if (!SplitEntryName(entry.name, parts) || (parts.empty() && !entry.IsFolder()))
            return EntryError("Zip entry leads outside the folder:", entry.name);
        if (entry.IsFolder() && entry.size != 0)
            return EntryError("Damaged zip entry:", entry.name);
        bool const known =
            entry.method == uint16_t(zip::Method::Stored) || entry.method == uint16_t(zip::Method::Deflated);
        if (!known || (entry.flags & 1))
            return EntryError("Unsupported zip entry:", entry.name);
        total += entry.size;
        plan.push_back(std::move(parts));
    }
    uint64_t const allowed =
        std::min(kMaxUnpackedBytes, std::max(kUnpackAllowance, archiveSize * kMaxUnpackRatio));
    if (total > allowed)
        return MakeError(String(u"Zip archive unpacks to more than allowed:"), zipPath);
    return nullptr;
}

} // namespace

String DiskRefusal(ErrorInfo const& error)
{
    std::string const text = ToStdUTF8(error.Text());
    for (int cause : {ENOSPC, EDQUOT, EROFS, EACCES, EPERM})
        if (text.find(std::strerror(cause)) != std::string::npos)
            return FromStdUTF8(std::strerror(cause));
    return String();
}

ErrorInfo* ExtractZip(String zipPath, String folder)
{
    FileDescriptor archive(open(ToStdUTF8(zipPath).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (archive.Get() < 0)
        return MakeError(String(u"Zip file not found:"), zipPath);
    struct stat st;
    if (fstat(archive.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        return MakeError(String(u"Not a zip archive:"), zipPath);
    zip::FileInput input(archive.Get());
    std::vector<zip::Entry> entries;
    std::string problem;
    bool notArchive = false;
    if (!zip::ReadDirectory(input, entries, problem, notArchive)) {
        if (notArchive)
            return MakeError(String(u"Not a zip archive:"), zipPath);
        return MakeError(String(u"Damaged zip archive:"), zipPath, Text("(" + problem + ")"));
    }
    std::vector<UnpackFolder::Parts> plan;
    if (ErrorInfo* error = PlanExtraction(entries, input.Size(), zipPath, plan))
        return error;
    if (entries.empty())
        return nullptr;

    UnpackFolder out(ToStdUTF8(folder));
    if (out.Failed())
        return MakeError(String(u"Failed to create target folder:"), folder);
    for (size_t i = 0; i < entries.size(); ++i) {
        zip::Entry const& entry = entries[i];
        UnpackFolder::Parts const folderParts(plan[i].begin(), plan[i].end() - (entry.IsFolder() ? 0 : 1));
        if (!out.MakeFolder(folderParts))
            return MakeError(String(u"Failed to create target folder:"), Text(out.FullPath(folderParts)));
        if (entry.IsFolder())
            continue;
        problem.clear();
        bool unpacked = out.WriteFile(
            plan[i],
            [&](UnpackFolder::Writer const& write) { return zip::ReadEntry(input, entry, write, problem); },
            entry.ModifiedTime());
        int const cause = errno;
        if (!unpacked && !problem.empty())
            return MakeError(String(u"Damaged zip entry:"), Text(entry.name), Text("(" + problem + ")"));
        if (!unpacked)
            return MakeError(String(u"Failed to write to target file:"), Text(out.FullPath(plan[i])),
                             Text(std::strerror(cause)));
    }
    std::string failedPath;
    if (!out.Commit(failedPath))
        return MakeError(String(u"Failed to write to target file:"), Text(failedPath));
    return nullptr;
}

ErrorInfo* CreateZip(String sourceFile, String zipPath, zip::Method method)
{
    FileDescriptor source(open(ToStdUTF8(sourceFile).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (source.Get() < 0 || fstat(source.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        return MakeError(String(u"Unable to write zip"));
    // The archive is made whole in memory (a transfer's lines are held there already), then
    // put in place by the safe write: a new archive, never the continuation of an old one, and
    // no partial archive to be taken for a whole one.
    std::string archive;
    zip::Writer writer([&archive](char const* bytes, size_t n) {
        archive.append(bytes, n);
        return true;
    });
    zip::FileInput input(source.Get());
    bool const written =
        writer.Add(ToStdUTF8(String(u".\\") + RemoveLeadPath(sourceFile)), input, method, st.st_mtime) &&
        writer.Finish();
    if (!written)
        return MakeError(String(u"Unable to write zip"));
    if (ErrorInfo* error = ReplaceFile(zipPath, archive)) {
        ErrorInfo* told = MakeError(String(u"Unable to write zip"), error->Text());
        delete error;
        return told;
    }
    return nullptr;
}

ErrorInfo* Base64EncodeFile(String sourceFile, String targetFile, uint64_t& length)
{
    ReadableFile in(sourceFile, nullptr);
    if (ErrorInfo* error = in.Open())
        return error;
    uint64_t size = in.GetFileSize();
    if (size > 0xFFFFFFFFull ||
        CalculateRequiredEncodeOutputBufferSize(static_cast<unsigned int>(size)) == 0xFFFFFFFFu)
        return MakeError(String(u"File too large to encode:"), sourceFile);
    std::string bytes(static_cast<size_t>(size), '\0');
    if (size)
        if (ErrorInfo* error = in.ReadFile(bytes.data(), bytes.size()))
            return error;
    DiscardError(in.Close()); // only read: closing loses nothing
    return WriteBase64File(bytes, targetFile, length);
}

ErrorInfo* WriteBase64File(std::string_view bytes, String targetFile, uint64_t& length)
{
    unsigned int const room = bytes.size() > 0xFFFFFFFFull
        ? 0xFFFFFFFFu
        : CalculateRequiredEncodeOutputBufferSize(static_cast<unsigned int>(bytes.size()));
    if (room == 0xFFFFFFFFu)
        return MakeError(String(u"Too large to encode:"), targetFile);
    std::string text(room, '\0');
    Base64EncodeBuffer(bytes.data(), static_cast<unsigned int>(bytes.size()), text.data());
    length = 4 * ((uint64_t(bytes.size()) + 2) / 3);
    return ReplaceFile(targetFile, std::string_view(text.data(), static_cast<size_t>(length)));
}

} // namespace ZEP
