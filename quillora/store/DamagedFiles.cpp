// Telling the user about a file that could not be saved or read, keeping what is on disc.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "store/ProductionStore.h"
#include "zepgen/ReplaceFile.h"
#include "zeputil/ErrorLog.h"
#include "zeputil/Native.h"

using ZEP::ErrorInfo;
using ZEP::String;

namespace {

// The links the file writers set aside, on any thread, waiting to be told.
std::mutex setAsideLock;
std::vector<std::pair<String, String>> setAside;

void NoteSetAside(String const& path, String const& keptAs)
{
    std::lock_guard<std::mutex> hold(setAsideLock);
    setAside.emplace_back(path, keptAs);
}

} // namespace

void ProductionStore::ListenForSetAsideLinks() { ZEP::AddSetAsideListener(&NoteSetAside); }

void ProductionStore::TellSetAsideLinks()
{
    std::vector<std::pair<String, String>> links;
    {
        std::lock_guard<std::mutex> hold(setAsideLock);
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

bool PathExists(String const& path)
{
    std::error_code failed;
    return std::filesystem::exists(std::filesystem::path(ZEP::ToStdUTF8(path)), failed);
}

std::string ReadFileBytes(String const& path)
{
    std::string bytes;
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(ZEP::ToStdUTF8(path).c_str(), "rb"), &std::fclose);
    char buffer[4096];
    for (size_t n; file && (n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0;)
        bytes.append(buffer, n);
    return bytes;
}

bool IsOtherThanAFile(String const& path)
{
    std::error_code failed;
    auto const status = std::filesystem::symlink_status(std::filesystem::path(ZEP::ToStdUTF8(path)), failed);
    return std::filesystem::exists(status) && !std::filesystem::is_regular_file(status);
}

void ProductionStore::TellUnsaved(ErrorInfo* error)
{
    TellSetAsideLinks();
    if (!error)
        return;
    String const text = ZEP::NATIVE(u"A file could not be saved; the copy on disc was kept as it was. Free "
                                    u"some space on the disc, then try again.") +
        u"\n" + String(*error);
    ZEP::LogAndResetError(error);
    Screens().AskBox(text, true);
}

bool ProductionStore::SetAsideDamaged(String const& path, ErrorInfo* why, String const& then)
{
    std::unique_ptr<ErrorInfo> cause(why);
    namespace fs = std::filesystem;
    fs::path const damaged(ZEP::ToStdUTF8(path));
    std::error_code failed;
    for (int n = 1; n <= 100; ++n) {
        fs::path aside = damaged;
        aside += n == 1 ? std::string(".damaged") : ".damaged-" + std::to_string(n);
        if (fs::exists(fs::symlink_status(aside, failed)))
            continue;
        fs::rename(damaged, aside, failed);
        if (failed)
            break;
        String const kept = ZEP::FromStdUTF8(aside.string());
        ErrorInfo* logged = ZEP::MakeError(String(u"Damaged file ") + path + u" (" +
                                           (cause ? cause->Text() : String()) + u") kept as " + kept);
        ZEP::LogAndResetError(logged);
        Screens().AskBox(ZEP::NATIVE(u"A file could not be read:") + u" " + path + u"\n" +
                             ZEP::NATIVE(u"It is kept as") + u" " + kept + u"\n" + then,
                         true);
        return true;
    }
    ErrorInfo* error = ZEP::MakeError(String(u"A damaged file could not be set aside:"), path,
                                      cause ? cause->Text() : String());
    ZEP::LogAndResetError(error);
    return false;
}
