// System error texts, the millisecond clock, user folders and path texts.
#include "zeputil/SystemHelpers.h"

#include <atomic>
#include <cerrno>
#include <vector>

#include "platform/files/FileIo.h"
#include "platform/files/Folders.h"
#include "platform/files/SystemFacts.h"
#include "zepgen/Files.h"
#include "zepgen/ParsableText.h"
#include "zepgen/Sync.h"
#include "zepgen/Thread.h"

namespace ZEP {

// --- System errors ---------------------------------------------------------------------

namespace {

String ErrorFrame(uint32_t code)
{
    String text(u" Error code = ");
    // The code prints as eight zero-padded hex digits: 5 gives " Error code = 00000005. ".
    text << leadzero << hex(8) << static_cast<unsigned int>(code) << u". ";
    return text;
}

} // namespace

String GetSystemErrMsge(uint32_t code)
{
    String text = ErrorFrame(code);
    std::string message;
    // The message is appended only when the platform has text for the code.
    if (platform::files::MessageForCode(code, message))
        text << FromStdUTF8(message);
    return text;
}

String GetSystemErrMsge()
{
    // errno is captured first, before any later call can change it.
    int err = errno;
    String text = ErrorFrame(platform::files::CodeFromErrno(err));
    text << FromStdUTF8(platform::files::ErrnoMessage(err));
    return text;
}

// Does nothing; AllowAccessToKernelObject below always reports success.
void CheckQueueDuringLengthyOperation(QueueMessageFilter) {}

ErrorInfo* AllowAccessToKernelObject(void*) { return nullptr; }

// --- Millisecond clock -----------------------------------------------------------------

namespace {

// A microsecond counter stands for the performance counter.
constexpr int64_t kFrequency = 1000000;

std::atomic<bool> clockStarted{false};
std::atomic<int64_t> clockStart{0};
std::atomic<MillisecsCountHook> clockHook{nullptr};
std::atomic<void*> clockHookArg{nullptr};

} // namespace

bool StartMillisecsCount()
{
    // Once started, or while a hook supplies the time, the start point is never moved, so earlier
    // counts stay comparable.
    if (clockStarted.load(std::memory_order_acquire) || clockHook.load(std::memory_order_acquire))
        return true;
    clockStart.store(platform::files::MonotonicMicroseconds(), std::memory_order_relaxed);
    clockStarted.store(true, std::memory_order_release);
    return true;
}

unsigned int GetMillisecsCount()
{
    if (MillisecsCountHook hook = clockHook.load(std::memory_order_acquire))
        return hook(clockHookArg.load(std::memory_order_acquire));
    // Milliseconds since the start point; before StartMillisecsCount, clockStart is 0, so the
    // count runs from the monotonic clock's own origin.
    int64_t m = (platform::files::MonotonicMicroseconds() - clockStart.load(std::memory_order_relaxed)) *
        1000 / kFrequency;
    uint32_t low = static_cast<uint32_t>(m);
    uint32_t high = static_cast<uint32_t>(static_cast<uint64_t>(m) >> 32);
    // Folds the 64-bit count into 32 bits by subtracting the high word from the low word: 2^32 + 5
    // ms gives 5 - 1 = 4.
    return low - high;
}

void SetMillisecsCountHook(MillisecsCountHook hook, void* arg)
{
    if (hook) {
        // The argument is stored before the hook and cleared after it, so GetMillisecsCount sees
        // the hook only while its argument is set.
        clockHookArg.store(arg, std::memory_order_release);
        clockHook.store(hook, std::memory_order_release);
    } else {
        clockHook.store(nullptr, std::memory_order_release);
        clockHookArg.store(nullptr, std::memory_order_release);
    }
}

bool Interruptable_MS_Sleep(unsigned int ms, void* arg, bool (*stop)(void*))
{
    StartMillisecsCount();
    unsigned int end = GetMillisecsCount() + ms;
    // Sleeps in 20 ms steps, so stop is checked every step and the wait can overrun ms by about
    // one step; a true stop wins over a reached end.
    for (;;) {
        MS_Sleep(20);
        if (stop && stop(arg))
            return true;
        if (!(GetMillisecsCount() < end))
            return false;
    }
}

// --- User and folders ------------------------------------------------------------------

namespace {

// Folder texts are made once; the lock keeps a first use from two threads at once sound.
Mutex& FolderLock()
{
    static Mutex lock;
    return lock;
}

struct KeptText {
    bool made ZEP_GUARDED_BY(FolderLock()) = false;
    String text ZEP_GUARDED_BY(FolderLock());
};

// make runs only once, under the lock; later calls return the first result even with other
// arguments, so GetUserDataDir("A") then GetUserDataDir("B") both end in A.
template <typename Make> String Kept(KeptText& kept, Make make)
{
    MutexLock hold(FolderLock());
    if (!kept.made) {
        kept.text = make();
        kept.made = true;
    }
    return kept.text;
}

KeptText keptDeviceId, keptAppPath, keptInstallDir, keptDataDir, keptPictureDir, keptAudioDir;

String ProgramFolder()
{
    std::string exe = platform::files::ExecutablePath();
    if (exe.empty())
        return String();
    // The folder of the executable; a path without a slash is returned whole.
    size_t slash = exe.rfind('/');
    return FromStdUTF8(slash == std::string::npos ? exe : exe.substr(0, slash));
}

} // namespace

String GetUserNameW() { return FromStdUTF8(platform::files::UserName()); }

void WriteUserName(String) {}

String GetFixedDeviceIdentifier()
{
    // The device identifier is the user name, kept from its first call.
    return Kept(keptDeviceId, [] { return GetUserNameW(); });
}

String GetAppPath()
{
    return Kept(keptAppPath, [] { return ProgramFolder(); });
}

String GetInstallDataDir(String application)
{
    return Kept(keptInstallDir, [&] {
        return FromStdUTF8(
            platform::files::InstallDataFolder(ToStdUTF8(ProgramFolder()), ToStdUTF8(application)));
    });
}

String GetInstallationWebSubdirectory() { return String(u"Local Web"); }

String GetUserDataDir(String application)
{
    return Kept(keptDataDir, [&] { return FromStdUTF8(platform::files::DataHome() + "/") + application; });
}

String GetUserPictureDir(String)
{
    return Kept(keptPictureDir,
                [] { return FromStdUTF8(platform::files::UserFolder("PICTURES", "Pictures")); });
}

String GetUserAudioDir(String)
{
    return Kept(keptAudioDir, [] { return FromStdUTF8(platform::files::UserFolder("MUSIC", "Music")); });
}

String GetOSCurrency()
{
    std::string symbol = platform::files::CurrencySymbol();
    // EUR is used when the platform gives no currency symbol.
    return symbol.empty() ? String(u"EUR") : FromStdUTF8(symbol);
}

// --- Path texts ------------------------------------------------------------------------

namespace {

// A colon counts as a boundary so drive prefixes such as "C:name" split like folders.
bool IsSeparatorOrDrive(char16_t c) { return c == u'/' || c == u'\\' || c == u':'; }

std::vector<String> Elements(ParsableText& parser)
{
    std::vector<String> elements;
    String element;
    while (parser.GetNextElem(&element, 0))
        elements.push_back(element);
    return elements;
}

} // namespace

String CorrectPathSeparators(String path)
{
    // A path without a backslash is returned unchanged.
    if (path.IsEmpty() || path.Find(u"\\") < 0)
        return path;
    if (path[0] == u'\\')
        path[0] = u'/';
    ParsableText parser(path);
    parser.SetBackslashSeparator(true);
    String result;
    // Every element gets a trailing slash; the last one is cut unless the path itself ended in a
    // backslash.
    for (String const& element : Elements(parser))
        result << element << u"/";
    if (path[path.Len() - 1] != u'\\' && !result.IsEmpty())
        result.Truncate(result.Len() - 1);
    return result;
}

String RemoveLeadPath(String path)
{
    // Scans from the end: "C:\dir\a.txt" gives "a.txt", and "C:a" gives "a".
    for (size_t i = path.Len(); i-- > 0;) {
        if (IsSeparatorOrDrive(path[i]))
            return path.Mid(i + 1);
    }
    return path;
}

String RemoveTrailName(String path)
{
    for (size_t i = path.Len(); i-- > 0;) {
        if (IsSeparatorOrDrive(path[i])) {
            String left = path.Left(i + 1);
            // The separator is dropped but a drive colon is kept: "dir/a.txt" gives "dir", and
            // "C:a" gives "C:". A name with no boundary gives empty text.
            if (path[i] == u'/' || path[i] == u'\\')
                left.Truncate(i);
            return left;
        }
    }
    return String();
}

String RemoveExtension(String name, String& extension)
{
    // The last dot splits the name: "a.tar.gz" gives "a.tar", with extension ".gz" including the
    // dot.
    int dot = name.FindLast(u".");
    if (dot < 0 || name.IsEmpty()) {
        extension = String();
        return name;
    }
    extension = name.Mid(static_cast<size_t>(dot));
    return name.Left(static_cast<size_t>(dot));
}

String GetExtension(String name)
{
    String extension;
    RemoveExtension(name, extension);
    return extension;
}

String QuotedPath(String path)
{
    path.TrimAll();
    // Only paths containing a space are quoted, and a quote already present at either end is not
    // doubled: "a b gives "a b".
    if (path.IsEmpty() || path.Find(u" ") < 0)
        return path;
    String result;
    if (path[0] != u'"')
        result << u"\"";
    result << path;
    if (path[path.Len() - 1] != u'"')
        result << u"\"";
    return result;
}

String FilterPathReversals(String path)
{
    String lead;
    // The leading separator is kept and put back in front of the joined elements.
    if (!path.IsEmpty() && (path[0] == u'\\' || path[0] == u'/'))
        lead = path.Left(1);
    ParsableText parser(path);
    parser.SetBackslashSeparator(true);
    parser.SetForwardslashSeparator(true);
    std::vector<String> elements = Elements(parser);
    size_t i = 1;
    while (i < elements.size()) {
        // A ".." cancels the element before it, unless that is a ".." too.
        if (elements[i] == u".." && elements[i - 1] != u"..") {
            elements.erase(elements.begin() + static_cast<long>(i - 1),
                           elements.begin() + static_cast<long>(i + 1));
            // After each removal the scan restarts: a/b/../../c becomes a/../c and then c. A
            // leading ".." such as ../x is kept.
            i = 1;
        } else {
            ++i;
        }
    }
    String result = lead;
    for (size_t k = 0; k < elements.size(); ++k) {
        // Elements are joined with the platform separator, so mixed slashes and backslashes come
        // out as one kind.
        if (k > 0)
            result << BaseFile::GetDirSeparator();
        result << elements[k];
    }
    return result;
}

// True only when the platform reports that the path was made writeable.
bool EnsureWriteable(String path) { return platform::files::MakeWriteable(ToStdUTF8(path)).ok(); }

} // namespace ZEP
