// Telling the user about a file that could not be saved or read, keeping what is on disc.
#include <filesystem>
#include <memory>
#include <string>

#include "store/ProductionStore.h"
#include "zeputil/ErrorLog.h"
#include "zeputil/Native.h"

using ZEP::ErrorInfo;
using ZEP::String;

bool PathExists(String const& path)
{
    std::error_code failed;
    return std::filesystem::exists(std::filesystem::path(ZEP::ToStdUTF8(path)), failed);
}

bool IsOtherThanAFile(String const& path)
{
    std::error_code failed;
    auto const status = std::filesystem::symlink_status(std::filesystem::path(ZEP::ToStdUTF8(path)), failed);
    return std::filesystem::exists(status) && !std::filesystem::is_regular_file(status);
}

void ProductionStore::TellUnsaved(ErrorInfo* error)
{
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
