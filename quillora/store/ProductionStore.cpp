// The production store object: its file names, exchange folders and progress flags.
#include "store/ProductionStore.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "framework/BasicApplication.h"
#include "store/CharacterFiles.h"
#include "store/ExchangeFolder.h"
#include "zepgen/Directory.h"
#include "zepgen/Files.h"
#include "zepgen/ReplaceFile.h"
#include "zeputil/AppConfig.h"
#include "zeputil/ErrorLog.h"
#include "zepxml/XML.h"

using ZEP::ErrorInfo;
using ZEP::String;

// Registers for links to set-aside files each time a store is built.
ProductionStore::ProductionStore(ZEP::BasicApplication& app, String const& userEmail,
                                 String const& deviceCode)
    : app(app)
    , userEmail(userEmail)
    , deviceCode(deviceCode)
{
    DamagedFiles::ListenForSetAsideLinks();
}

ProductionStore::~ProductionStore() = default;

namespace {

// The production code held by the production file at path; empty when it holds none or cannot be
// read.
String HeldCode(String const& path, bool& readable)
{
    // The error is owned here and deleted, so only readable reports the failure.
    ZEP::XML document;
    ErrorInfo* error = document.ReadFile(path);
    readable = error == nullptr;
    delete error;
    ZEP::XMLTag const* production = readable ? document.TopTag()->FindNestedTag(u"Production") : nullptr;
    ZEP::XMLTag const* code = production ? production->FindNestedTag(u"ProductionCode") : nullptr;
    return code ? code->GetValue().TrimAll() : String();
}

} // namespace

// Files go under the data folder as the file-safe original name followed by _Production.xml and
// _Committed.xml. When the code is file-safe and the shared files hold another production's code,
// the store switches to the name, an underscore and the code. For example, "Hamlet" with code X1
// uses Hamlet_X1_Production.xml when Hamlet_Production.xml holds a different code.
void ProductionStore::SetProductionPaths(String originalName, String productionCode)
{
    String const stem = app.dataFolder + ZEP::BaseFile::GetDirSeparator() + MakeFileSafeName(originalName);
    productionXmlPath = stem + u"_Production.xml";
    committedXmlPath = stem + u"_Committed.xml";
    if (!IsFileSafeName(productionCode))
        return;
    String const own = stem + u"_" + productionCode;
    // Files already carrying this code always win over the shared names.
    bool ours = !PathExists(own + u"_Production.xml") && !PathExists(own + u"_Committed.xml");
    // The shared names belong to the production whose code they hold; an unreadable file is taken
    // as this production's, to be set aside and told when it is opened.
    for (String const& path : {productionXmlPath, committedXmlPath}) {
        // Only the first shared file that exists is checked; the break stops after it. The code
        // comparison ignores case.
        if (!ours || !PathExists(path))
            continue;
        bool readable = false;
        String const held = HeldCode(path, readable);
        ours = !readable || held.AsUpper() == productionCode.AsUpper();
        break;
    }
    if (ours)
        return;
    productionXmlPath = own + u"_Production.xml";
    committedXmlPath = own + u"_Committed.xml";
}

ErrorInfo* ProductionStore::WriteProductionXml() { return WriteProductionXml(productionXmlPath); }

// Fails when no production is open, so nothing is written.
ErrorInfo* ProductionStore::WriteProductionXml(String const& path)
{
    if (!currentProduction)
        return ZEP::MakeError(u"No production is open");
    return WriteProductionFile(*currentProduction, path);
}

// Recordings and playbacks are kept per job and mixings per production.
void ProductionStore::GetRecordingsFolder(String& path) const
{
    path = ExchangeFolder(app.dataFolder, u"Recordings", currentJob.get());
}

void ProductionStore::GetMixingsFolder(String& path) const
{
    path = ExchangeFolder(app.dataFolder, u"Mixings", currentProduction.get());
}

void ProductionStore::GetPlaybacksFolder(String& path) const
{
    path = ExchangeFolder(app.dataFolder, u"Playbacks", currentJob.get());
}

void ProductionStore::GetMixXmlPath(String& path) const { mix.GetMixXmlPath(path); }

// Without an application configuration, every audio entry is empty.
String ProductionStore::AudioEntry(char16_t const* entry) const
{
    return app.appConfig ? app.appConfig->GetString(u"Application", entry, String()) : String();
}

void ProductionStore::WriteFlag(char16_t const* entry, bool finished)
{
    settings.WriteProfile(entry, finished ? u"yes" : u"no");
}

void ProductionStore::SetCharactersFinished(bool finished) { WriteFlag(u"CharactersFinished", finished); }
void ProductionStore::SetPersonnelFinished(bool finished) { WriteFlag(u"PersonnelFinished", finished); }
void ProductionStore::SetRolesFinished(bool finished) { WriteFlag(u"RolesFinished", finished); }
void ProductionStore::SetPrincipalsFinished(bool finished) { WriteFlag(u"PrincipalsFinished", finished); }
void ProductionStore::SetScenesFinished(bool finished) { WriteFlag(u"ScenesFinished", finished); }

// A missing configuration, or an entry that is missing or reads "no", counts as not finished.
bool ProductionStore::CharactersNotFinished()
{
    if (!app.appConfig)
        return true;
    return app.appConfig->GetString(u"Application", u"CharactersFinished", u"no") == u"no";
}

// Clears the data folder, its Downloads folder and each direct subfolder of the three exchange
// folders. The error_code overloads never throw: a missing folder, or a failure on any entry, ends
// that folder's walk.
void ProductionStore::RemoveStaleTemporaries() const
{
    namespace fs = std::filesystem;
    fs::path const data(ZEP::ToStdUTF8(app.dataFolder));
    ZEP::RemoveStaleTemporaries(app.dataFolder);
    ZEP::RemoveStaleTemporaries(ZEP::FromStdUTF8((data / "Downloads").string()));
    for (char const* exchange : {"Recordings", "Mixings", "Playbacks"}) {
        std::error_code failed;
        for (fs::directory_iterator it(data / exchange, failed), end; !failed && it != end;
             it.increment(failed))
            if (it->is_directory(failed))
                ZEP::RemoveStaleTemporaries(ZEP::FromStdUTF8(it->path().string()));
    }
}

// With a production open, the line goes into the mix under the configured audio scene and
// character, and a failure to save it is reported as unsaved. Without one, it is kept in the
// recordings list.
void ProductionStore::OnLineRecorded(String lineName)
{
    if (currentProduction) {
        damagedFiles.TellUnsaved(
            mix.AppendMixLine(AudioEntry(u"AudioScene"), AudioEntry(u"AudioCharacter"), lineName));
        return;
    }
    recordings.AddRecordedLine(lineName);
}
