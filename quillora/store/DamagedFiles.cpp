// Telling the user about a file that could not be saved or read, keeping what is on disc.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/files/DurableWrite.h"
#include "store/DamagedFiles.h"
#include "zepgen/ReplaceFile.h"
#include "zepgen/Sync.h"
#include "zeputil/ErrorLog.h"
#include "zeputil/Native.h"

using ZEP::ErrorInfo;
using ZEP::String;

namespace {

// The links the file writers set aside, on any thread, waiting to be told.
ZEP::Mutex setAsideLock;
// Filled by NoteSetAside from writer threads and emptied by TellSetAsideLinks on the UI side; both
// use setAsideLock.
std::vector<std::pair<String, String>> setAside ZEP_GUARDED_BY(setAsideLock);

void NoteSetAside(String const& path, String const& keptAs)
{
    ZEP::MutexLock hold(setAsideLock);
    setAside.emplace_back(path, keptAs);
}

} // namespace

// Registers NoteSetAside once; the links it collects are told at the next TellSetAsideLinks.
void DamagedFiles::ListenForSetAsideLinks() { ZEP::AddSetAsideListener(&NoteSetAside); }

void DamagedFiles::TellSetAsideLinks() const
{
    std::vector<std::pair<String, String>> links;
    {
        ZEP::MutexLock hold(setAsideLock);
        // The swap empties the shared list under the lock, so each link is told only once and the
        // message box is shown without holding the lock.
        links.swap(setAside);
    }
    if (links.empty())
        return;
    String text =
        ZEP::NATIVE(u"A link was found where a file of the program should be. It was set aside, and the "
                    u"file it leads to was left unchanged:");
    for (auto const& link : links)
        text << u"\n" << link.first << u"\n" << ZEP::NATIVE(u"It is kept as") << u" " << link.second;
    Screens().AskBox(text, true);
}

// Any error while checking counts as absent, because the error_code overload returns false instead
// of throwing.
bool PathExists(String const& path)
{
    std::error_code failed;
    return std::filesystem::exists(std::filesystem::path(ZEP::ToStdUTF8(path)), failed);
}

std::string ReadFileBytes(String const& path)
{
    std::string bytes;
    // A file that cannot be opened gives an empty string, the same as an empty file; reading goes
    // in 4096-byte chunks until fread returns 0.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(ZEP::ToStdUTF8(path).c_str(), "rb"), &std::fclose);
    char buffer[4096];
    for (size_t n; file && (n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0;)
        bytes.append(buffer, n);
    return bytes;
}

bool IsOtherThanAFile(String const& path)
{
    std::error_code failed;
    // symlink_status does not follow links, so a link to a regular file counts as other than a
    // file. A missing path, or one that cannot be checked, gives false.
    auto const status = std::filesystem::symlink_status(std::filesystem::path(ZEP::ToStdUTF8(path)), failed);
    return std::filesystem::exists(status) && !std::filesystem::is_regular_file(status);
}

void DamagedFiles::TellUnsaved(ErrorInfo* error) const
{
    // Links set aside are told even when error is null, so a save that succeeded still reports
    // them.
    TellSetAsideLinks();
    if (!error)
        return;
    String text = ZEP::NATIVE(u"A file could not be saved; the copy on disc was kept as it was.");
    String const cause = WriteProblemText(*error);
    if (!cause.IsEmpty())
        text << u" " << cause;
    text << u"\n" << String(*error);
    // Called after the text has been built from the error, since the error is logged and reset
    // here.
    ZEP::LogAndResetError(error);
    Screens().AskBox(text, true);
}

namespace {

// Whether the error carries the system's text of err.
bool Carries(std::string const& text, int err) { return text.find(std::strerror(err)) != std::string::npos; }

} // namespace

// Disk full is recognised from the error text alone: the system's message for ENOSPC or EDQUOT, or
// the literal fragment below.
bool DamagedFiles::IsDiskFull(ErrorInfo const& error)
{
    // A write that found no room (ENOSPC) carries the system's text of it.
    std::string const text = ZEP::ToStdUTF8(error.Text());
    return Carries(text, ENOSPC) || Carries(text, EDQUOT) ||
        text.find("Error code = 112 ") != std::string::npos;
}

// Checked in order, so an error whose text matches more than one cause gets the first; an empty
// result means no known cause, and TellUnsaved then adds nothing.
String DamagedFiles::WriteProblemText(ErrorInfo const& error)
{
    std::string const text = ZEP::ToStdUTF8(error.Text());
    if (IsDiskFull(error))
        return ZEP::NATIVE(u"The disk is full. Please make room on it and try again.");
    if (Carries(text, EROFS))
        return ZEP::NATIVE(u"The disk can only be read. Make it writable, then try again.");
    if (Carries(text, EACCES) || Carries(text, EPERM))
        return ZEP::NATIVE(u"The program may not write to this folder. Give your user the right to write "
                           u"there, then try again.");
    if (Carries(text, ENAMETOOLONG) || Carries(text, EILSEQ))
        return ZEP::NATIVE(u"The disk cannot hold a file of this name. Choose a shorter name, or one "
                           u"without such characters, then try again.");
    return String();
}

bool DamagedFiles::TellListMadeAgain(String const& path, ErrorInfo* why, String const& then) const
{
    // With a cause, the file is damaged rather than missing, so it is set aside instead of just
    // being reported.
    if (why)
        return SetAsideDamaged(path, why, then);
    ErrorInfo* logged = ZEP::MakeError(String(u"Missing list ") + path + u" made again");
    ZEP::LogAndResetError(logged);
    Screens().AskBox(ZEP::NATIVE(u"A file could not be read:") + u" " + path + u"\n" + then, true);
    // Returns true in this branch: the user is always told here.
    return true;
}

bool DamagedFiles::SetAsideDamaged(String const& path, ErrorInfo* why, String const& then) const
{
    // Takes ownership of why, so it is freed on every return.
    std::unique_ptr<ErrorInfo> cause(why);
    std::string const aside = platform::files::SetAside(ZEP::ToStdUTF8(path));
    // errno is saved at once, before the later calls can change it, for the message used when
    // setting aside fails.
    int const failed = errno;
    String const kept = ZEP::FromStdUTF8(aside);
    // An empty path from SetAside means the file could not be set aside; that case is only logged,
    // the user is not told, and false is returned.
    if (!aside.empty()) {
        ErrorInfo* logged = ZEP::MakeError(String(u"Damaged file ") + path + u" (" +
                                           (cause ? cause->Text() : String()) + u") kept as " + kept);
        ZEP::LogAndResetError(logged);
        Screens().AskBox(ZEP::NATIVE(u"A file could not be read:") + u" " + path + u"\n" +
                             ZEP::NATIVE(u"It is kept as") + u" " + kept + u"\n" + then,
                         true);
        return true;
    }
    ErrorInfo* error =
        ZEP::MakeError(String(u"A damaged file could not be set aside:"), path,
                       (cause ? cause->Text() + u"; " : String()) + ZEP::FromStdUTF8(std::strerror(failed)));
    ZEP::LogAndResetError(error);
    return false;
}
