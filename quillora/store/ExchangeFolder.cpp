// The folders of the recordings and mix exchange under the data folder.
#include "store/ExchangeFolder.h"

#include "store/FileSafeName.h"
#include "zepgen/Directory.h"
#include "zepgen/Files.h"
#include "zepgen/ReplaceFile.h"
#include "zeputil/ErrorLog.h"

using ZEP::ErrorInfo;
using ZEP::String;

String ExchangeFolder(String const& dataFolder, char16_t const* sub, ProductionRecord const* record)
{
    if (!record || record->ProductionCode.IsEmpty() ||
        MakeFileSafeName(record->ProductionCode) != record->ProductionCode)
        return String();
    String const separator = ZEP::BaseFile::GetDirSeparator();
    String const outer = dataFolder + separator + sub;
    String const folder = outer + separator + record->ProductionCode;
    // A link in place of either folder is set aside like a linked file and a real folder made
    // in its place, so that no file is written where it leads; when that fails, no folder.
    for (String const& level : {outer, folder}) {
        String kept;
        if (ErrorInfo* error = ZEP::SetAsideLinkedFolder(level, kept)) {
            ZEP::LogAndResetError(error);
            return String();
        }
        if (!kept.IsEmpty()) {
            if (ErrorInfo* error = ZEP::DiscDirectory(folder).EnsureExists()) {
                ZEP::LogAndResetError(error);
                return String();
            }
            break;
        }
    }
    return folder;
}

String ExchangeWavePath(String const& folder, String const& productionCode, String const& characterFile,
                        String const& line)
{
    return folder + ZEP::BaseFile::GetDirSeparator() + productionCode + u"_" + characterFile + u"_" + line +
        u".wav";
}
