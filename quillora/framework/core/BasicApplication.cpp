// Application base: names, folders, start-up steps, web-file installation and purging of
// numbered files.
#include "framework/BasicApplication.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>

#include "framework/FileHelpers.h"
#include "framework/Navigation.h"
#include "platform/files/DurableWrite.h"
#include "platform/registry/Registry.h"

#include "zepgen/Files.h"
#include "zepgen/ReplaceFile.h"
#include "zeputil/AppConfig.h"
#include "zeputil/ErrorLog.h"
#include "zeputil/Native.h"
#include "zeputil/SystemHelpers.h"
#include "zeputil/Time.h"
#include "zepxml/HttpClient.h"
#include "zepxml/SoapQueue.h"

namespace fs = std::filesystem;

namespace ZEP {

namespace {

fs::path PathOf(String const& path) { return fs::path(ToStdUTF8(path)); }

String Sep() { return BaseFile::GetDirSeparator(); }

// Creates the folder and its parents when missing; an error names the folder and the cause.
// Something else where the folder should be (a file, a pipe, a link to no folder) is first set
// aside as "<folder>.damaged" (or ".damaged-2", ...), and set aside names where it is kept. A link
// to a folder is followed only where followLink says so (the user data folder, which may be moved
// to another disk); one in place of a folder of the program's own is set aside like a linked
// file, so that nothing is written where it leads. A followed link that leads to no folder (its
// disk not mounted) is never set aside: the error says where it leads.
[[nodiscard]] ErrorInfo* EnsureFolder(String const& folder, String* setAside = nullptr,
                                      bool followLink = false)
{
    std::error_code ec;
    fs::path const path = PathOf(folder);
    fs::file_status const found = fs::symlink_status(path, ec);
    if (followLink && fs::is_symlink(found) && !fs::is_directory(path, ec)) {
        std::error_code unread;
        fs::path const target = fs::read_symlink(path, unread);
        return MakeError(NATIVE(u"The data folder is a link to a place that is not there or is no "
                                u"folder (is its disk connected?):"),
                         folder + u" -> " + FromStdUTF8(target.string()) + u"\n" +
                             NATIVE(u"Connect the disk or mend the link, then start the program again. "
                                    u"Nothing in the folder was changed."));
    }
    if (fs::exists(found) && (!fs::is_directory(path, ec) || (fs::is_symlink(found) && !followLink))) {
        // One that cannot be set aside leaves the folder unmade below, which names it.
        std::string const kept = platform::files::SetAside(ToStdUTF8(folder));
        if (!kept.empty()) {
            std::fprintf(stderr, "%s is not a folder; it is kept as %s.\n", path.c_str(), kept.c_str());
            if (setAside)
                *setAside = FromStdUTF8(kept);
        }
    }
    ec.clear();
    fs::create_directories(path, ec);
    if (ec || !fs::is_directory(path, ec))
        return MakeError(NATIVE(u"This folder cannot be made:"), folder,
                         FromStdUTF8(ec ? ec.message() : std::string("not a directory")));
    return nullptr;
}

void Log(ErrorInfo* error) { LogAndResetError(error); }

bool IsPage(fs::path const& file)
{
    std::string ext = file.extension().string();
    return ext == ".htm" || ext == ".html";
}

// Copies a page with its placeholder addresses carrying secret; false when it failed.
// Puts the installed file at to, a page with the secret stamped on its forms, through the safe
// write (never through a link at to); a file already as it should be is left alone. The error
// names the file that could not be read or written.
[[nodiscard]] ErrorInfo* InstallFile(fs::path const& from, fs::path const& to, String const& secret)
{
    std::ifstream in(from, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in || in.bad())
        return MakeError(String(u"Cannot read"), FromStdUTF8(from.string()));
    if (!secret.IsEmpty())
        bytes = ToStdUTF8(StampPageSecret(FromStdUTF8(bytes), secret));
    std::error_code ec;
    if (fs::symlink_status(to, ec).type() == fs::file_type::regular) {
        std::ifstream present(to, std::ios::binary);
        if (std::string((std::istreambuf_iterator<char>(present)), std::istreambuf_iterator<char>()) ==
                bytes &&
            !present.bad())
            return nullptr;
    }
    return ReplaceFile(FromStdUTF8(to.string()), bytes);
}

// The start-up thread: runs SetUp once and hands the outcome to the application.
class LocalThread : public Thread {
public:
    explicit LocalThread(BasicApplication* application)
        : Thread("LocalThread", new Event(true), false)
        , application(application)
    {
        RegisterSelfDeletes();
    }

protected:
    [[nodiscard]] ErrorInfo* OnSignalled(bool& finished) override
    {
        bool ok = application->SetUp();
        application->OnSetUpCompleted(ok);
        finished = true;
        return nullptr;
    }

private:
    BasicApplication* application;
};

// The names of installed files that never go into "Local Web" (packaging leftovers).
bool SkippedWebFile(String const& full)
{
    auto endsWith = [&full](char16_t const* tail) {
        String t(tail);
        return full.Len() >= t.Len() && full.Right(t.Len()) == t;
    };
    return full.Find(u"AppIcon") >= 0 || full.Find(u".car") >= 0 || endsWith(u"Kestrune") ||
        endsWith(u"Quillora") || endsWith(u"Framewright") || full.Find(u"Info.plist") >= 0 ||
        full.Find(u"PkgInfo") >= 0 || full.Find(u"embedded") >= 0;
}

} // namespace

BasicApplication::BasicApplication(String appName, String configName, String serverHost)
    : appName(appName)
    , configName(configName)
    , serverHost(serverHost)
{
    PortableTime::InitialiseZone();
}

BasicApplication::~BasicApplication()
{
    PortableTime::Terminate();
    ShutDownHttp();
    delete appConfig;
    appConfig = nullptr;
    // The reaper waits for the start-up thread as it is destroyed.
}

void BasicApplication::Initialise()
{
    auto* thread = new LocalThread(this);
    if (ErrorInfo* error = thread->StartRunning()) {
        // Not started, so not handed to the reaper: report a failed start-up rather than
        // leaving the program on an empty window.
        Log(error);
        delete thread;
        OnSetUpCompleted(false);
    }
}

void BasicApplication::BeforeInstallLocalWeb(String) {}
void BasicApplication::AfterInstallLocalWeb() {}
void BasicApplication::AfterPurgeTempPages() {}
void BasicApplication::OnSettingsOpened() {}
SoapQueue* BasicApplication::CreateSoapQueue() { return nullptr; }
HttpClient* BasicApplication::CreateHttpClient(String, String, bool) { return nullptr; }

bool BasicApplication::SetUp()
{
    String sep = Sep();
    setUpProblem.SetEmpty();
    dataFolder = GetUserDataDir(appName);
    delete appConfig;
    appConfig = new AppConfig(configName, appName, dataFolder, false);
    OnSettingsOpened();

    // What stood where a folder of the program should be, logged once there is a log.
    VArray<String> setAside;
    auto ensure = [&setAside](String const& folder, bool followLink = false) {
        String kept;
        ErrorInfo* error = EnsureFolder(folder, &kept, followLink);
        if (!kept.IsEmpty())
            setAside.Add(folder + u" was not a folder; it is kept as " + kept);
        return error;
    };
    String errLogs = dataFolder + sep + u"ErrLogs";
    ErrorInfo* logFolderError = ensure(dataFolder, true);
    if (!logFolderError)
        logFolderError = ensure(errLogs);
    // A failure is told on standard error too, which shows when no window can.
    auto tell = [this](ErrorInfo* error) {
        setUpProblem = error->Text();
        std::fprintf(stderr, "%s cannot start: %s\n", ToStdUTF8(appName).c_str(),
                     ToStdUTF8(setUpProblem).c_str());
    };
    if (logFolderError) {
        tell(logFolderError);
        delete logFolderError; // there is no log to write it to
        return false;
    }
    SetErrLogPath(errLogs);

    auto fail = [&tell](ErrorInfo* error) {
        tell(error);
        Log(error);
        return false;
    };
    snapshotsFolder = dataFolder + sep + u"Snapshots";
    localWebFolder = dataFolder + sep + u"Local Web";
    ErrorInfo* folderError = ensure(snapshotsFolder);
    if (!folderError)
        folderError = ensure(localWebFolder);
    if (!folderError)
        folderError = ensure(dataFolder + sep + u"Downloads");
    for (size_t i = 0; i < setAside.Size(); ++i)
        Log(MakeError(setAside[i]));
    if (folderError)
        return fail(folderError);

    if (!StartMillisecsCount())
        Log(MakeError(String(u"Can't start millisecs counter")));

    if (ErrorInfo* error = appConfig->CheckExists(false)) {
        // A folder the disk refuses is told by its name and the cause, for the box to say what to do.
        String const refusal = DiskRefusal(*error);
        if (!refusal.IsEmpty()) {
            Log(error);
            error = MakeError(NATIVE(u"The settings cannot be kept in this folder:"),
                              FromStdUTF8(platform::registry::UserRootFolder()), refusal);
        }
        return fail(error);
    }

    if (IsAlreadyRunning())
        return false;

    PurgeTempPages();
    AfterPurgeTempPages();

    if (!serverHost.IsEmpty()) {
        if (ErrorInfo* error = HttpClient::InitialiseHttp())
            return fail(error);
        httpClient = CreateHttpClient(appName, serverHost, useHttps);
        // A bad limit setting is logged and the default kept.
        if (httpClient)
            if (ErrorInfo* error = httpClient->ReadReplyLimit(*appConfig))
                Log(error);
        soapQueue = CreateSoapQueue();
        if (soapQueue)
            if (ErrorInfo* error = soapQueue->StartRunning(httpClient))
                return fail(error);
    }

    BeforeInstallLocalWeb(appName);
    if (ErrorInfo* error = InstallLocalWebFiles())
        return fail(error);
    AfterInstallLocalWeb();
    return true;
}

String BasicApplication::InstalledWebFolder() const
{
    String source = FilterPathReversals(GetInstallDataDir(appName));
    String const sub = GetInstallationWebSubdirectory();
    if (!sub.IsEmpty())
        source = source + Sep() + sub;
    return source;
}

ErrorInfo* BasicApplication::InstallLocalWebFiles()
{
    if (PlatformInstallsLocalWeb(localWebFolder))
        return nullptr;
    String const source = InstalledWebFolder();
    if (source == localWebFolder)
        return nullptr;

    std::error_code ec;
    if (!fs::is_directory(PathOf(source), ec)) {
        Log(MakeError(String(u"Cannot find directory :"), source));
        return nullptr;
    }
    return CopyWebFolder(source, localWebFolder, PageSecret());
}

ErrorInfo* BasicApplication::CopyWebFolder(String const& source, String const& target, String const& secret)
{
    String sep = Sep();
    std::error_code ec;
    fs::directory_iterator it(PathOf(source), ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        String name = FromStdUTF8(it->path().filename().string());
        String full = source + sep + name;
        String copy = target + sep + name;
        // The language folders (help and FAQ texts of each interface language) come along.
        if (it->is_directory(ec) && !it->is_symlink(ec)) {
            if (full == localWebFolder)
                continue;
            String kept;
            if (ErrorInfo* made = EnsureFolder(copy, &kept)) {
                if (!DiskRefusal(*made).IsEmpty())
                    return made;
                Log(made);
                continue;
            }
            if (!kept.IsEmpty())
                Log(MakeError(copy + u" was not a folder; it is kept as " + kept));
            if (ErrorInfo* refused = CopyWebFolder(full, copy, secret))
                return refused;
            continue;
        }
        if (!it->is_regular_file(ec))
            continue;
        if (SkippedWebFile(full))
            continue;
        if (ErrorInfo* failed =
                InstallFile(it->path(), PathOf(copy), IsPage(it->path()) ? secret : String())) {
            std::unique_ptr<ErrorInfo> const cause(failed);
            String const refusal = DiskRefusal(*failed);
            if (!refusal.IsEmpty()) // no other page could be written either
                return MakeError(NATIVE(u"A file of the program cannot be written:"), copy, refusal);
            Log(MakeError(String(u"Copy failed for "), copy, failed->Text()));
        }
    }
    if (ec)
        Log(MakeError(String(u"Couldn't list directory :"), source, FromStdUTF8(ec.message())));
    return nullptr;
}

String BasicApplication::PageSecret() const { return String(); }

void BasicApplication::PurgeNumberedFiles(String prefix, String suffix, int keep)
{
    String sep = Sep();
    if (ErrorInfo* error = EnsureFolder(localWebFolder)) {
        Log(error);
        return;
    }
    std::string pre = ToStdUTF8(prefix);
    std::string suf = ToStdUTF8(suffix);
    // prefix, one or more digits, suffix: the whole name.
    auto matches = [&](std::string const& name) {
        if (name.size() <= pre.size() + suf.size() || name.compare(0, pre.size(), pre) != 0 ||
            name.compare(name.size() - suf.size(), suf.size(), suf) != 0)
            return false;
        auto digit = [](char c) { return c >= '0' && c <= '9'; };
        return std::all_of(name.begin() + static_cast<long>(pre.size()),
                           name.end() - static_cast<long>(suf.size()), digit);
    };

    std::error_code ec;
    bool any = false;
    int lowest = 0;
    int highest = 0;
    ErrorInfo* listingError = nullptr;
    fs::directory_iterator it(PathOf(localWebFolder), ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        std::error_code typeError;
        if (!it->is_regular_file(typeError) || !matches(name))
            continue;
        if (keep == 0) {
            std::error_code removeError;
            if (!fs::remove(it->path(), removeError) && removeError)
                Log(MakeError(String(u"Couldn't delete file :"), FromStdUTF8(it->path().string()),
                              FromStdUTF8(removeError.message())));
            continue;
        }
        String text = FromStdUTF8(name).Mid(prefix.Len());
        int cut = text.Find(suffix);
        if (cut >= 0)
            text.Truncate(static_cast<size_t>(cut));
        int n = 0;
        text >> n;
        if (!any || n < lowest)
            lowest = n;
        if (!any || n > highest)
            highest = n;
        any = true;
    }
    if (ec)
        listingError =
            MakeError(String(u"Couldn't list directory :"), localWebFolder, FromStdUTF8(ec.message()));
    if (keep > 0 && any) {
        long long count = static_cast<long long>(highest) - lowest - keep + 1;
        for (long long i = 0; i < count; ++i) {
            String path = localWebFolder + sep + prefix;
            path << static_cast<long long>(lowest + i) << suffix;
            std::error_code ignored;
            fs::remove(PathOf(path), ignored);
        }
    }
    if (listingError)
        Log(listingError);
}

void BasicApplication::ShutDownHttp()
{
    if (!httpClient)
        return;
    if (soapQueue) {
        if (soapQueue->Running())
            DiscardError(soapQueue->StopRunning()); // stopping cannot fail
        delete soapQueue;
        soapQueue = nullptr;
    }
    delete httpClient;
    httpClient = nullptr;
    DiscardError(HttpClient::TerminateHttp()); // stopping cannot fail
}

} // namespace ZEP
