// The production mix between the director and cast and crew: sent from the production's
// Mixings folder, received into the job's Playbacks folder as its playback description.
#include "store/ProductionStore.h"
#include "zepgen/Directory.h"
#include "zepgen/Files.h"
#include "zeputil/ErrorLog.h"

using ZEP::ErrorInfo;
using ZEP::String;

bool ProductionStore::HasDownloadedMix()
{
    String folder;
    GetPlaybacksFolder(folder);
    if (folder.IsEmpty())
        return false;
    ZEP::DiscDirectory directory(folder);
    delete directory.EnsureExists();
    ZEP::ReadableFile description(
        folder + ZEP::BaseFile::GetDirSeparator() + currentJob->ProductionCode + u".xml", nullptr);
    ErrorInfo* error = description.Open();
    bool const there = !error;
    delete error;
    return there;
}
