// The production store object: its file names, exchange folders and progress flags.
#include "store/ProductionStore.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "framework/BasicApplication.h"
#include "store/CharacterFiles.h"
#include "zepgen/Files.h"
#include "zepgen/ReplaceFile.h"
#include "zeputil/AppConfig.h"
#include "zeputil/ErrorLog.h"
#include "zepxml/XML.h"

using ZEP::String;

namespace {

bool IsFileSafe(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
}

} // namespace

String MakeFileSafeName(String text)
{
    std::u16string safe;
    safe.reserve(text.Len());
    for (size_t i = 0; i < text.Len(); ++i) {
        if (IsFileSafe(text[i]))
            safe += text[i];
    }
    return String(safe.c_str());
}

bool IsFileSafeName(String const& name) { return !name.IsEmpty() && MakeFileSafeName(name) == name; }

String CharacterFileName(String const& character, ProductionRecord const* record)
{
    String const safe = MakeFileSafeName(character);
    if (safe == character)
        return safe;
    bool shared = safe.IsEmpty();
    for (size_t i = 0; record && !shared && i < record->Characters.Size(); ++i)
        shared = record->Characters[i] != character && MakeFileSafeName(record->Characters[i]) == safe;
    return shared ? CharacterFiles::HashedName(character) : safe;
}

String ExchangeWavePath(String const& folder, String const& productionCode, String const& characterFile,
                        String const& line)
{
    return folder + ZEP::BaseFile::GetDirSeparator() + productionCode + u"_" + characterFile + u"_" + line +
        u".wav";
}

ProductionStore::ProductionStore(ZEP::BasicApplication& app, String const& userEmail,
                                 String const& deviceCode)
    : app(app)
    , userEmail(userEmail)
    , deviceCode(deviceCode)
{
    unmixedLineIndexMap.SetCapacityIncrease(61);
    mixedLineIndexMap.SetCapacityIncrease(61);
    ListenForSetAsideLinks();
}

ProductionStore::~ProductionStore() = default;

void ProductionStore::SetProductionPaths(String originalName)
{
    String const stem = app.dataFolder + ZEP::BaseFile::GetDirSeparator() + MakeFileSafeName(originalName);
    productionXmlPath = stem + u"_Production.xml";
    committedXmlPath = stem + u"_Committed.xml";
}

String ProductionStore::ExchangeFolder(char16_t const* sub, ProductionRecord const* record) const
{
    if (!record || record->ProductionCode.IsEmpty() ||
        MakeFileSafeName(record->ProductionCode) != record->ProductionCode)
        return String();
    String const separator = ZEP::BaseFile::GetDirSeparator();
    return app.dataFolder + separator + sub + separator + record->ProductionCode;
}

void ProductionStore::GetRecordingsFolder(String& path) const
{
    path = ExchangeFolder(u"Recordings", currentJob.get());
}

void ProductionStore::GetMixingsFolder(String& path) const
{
    path = ExchangeFolder(u"Mixings", currentProduction.get());
}

void ProductionStore::GetPlaybacksFolder(String& path) const
{
    path = ExchangeFolder(u"Playbacks", currentJob.get());
}

void ProductionStore::GetMixXmlPath(String& path) const
{
    GetMixingsFolder(path);
    if (!path.IsEmpty())
        path =
            path + ZEP::BaseFile::GetDirSeparator() + currentProduction->ProductionCode + u"_mix" + u".xml";
}

void ProductionStore::WriteProfile(String const& entry, String const& value)
{
    WriteSetting(u"Application", entry, value);
}

bool ProductionStore::WriteSetting(char16_t const* section, String const& entry, String const& value)
{
    if (!app.appConfig)
        return false;
    ZEP::ErrorInfo* error = app.appConfig->WriteProfileStr(section, entry, value);
    bool const failed = error != nullptr;
    bool const told = settingsUnsaved.exchange(failed);
    if (error && !told)
        TellUnsaved(error);
    else
        ZEP::LogIfFailed(error);
    return !failed;
}

String ProductionStore::AudioEntry(char16_t const* entry) const
{
    return app.appConfig ? app.appConfig->GetString(u"Application", entry, String()) : String();
}

void ProductionStore::WriteFlag(char16_t const* entry, bool finished)
{
    WriteProfile(entry, finished ? u"yes" : u"no");
}

void ProductionStore::SetCharactersFinished(bool finished) { WriteFlag(u"CharactersFinished", finished); }
void ProductionStore::SetPersonnelFinished(bool finished) { WriteFlag(u"PersonnelFinished", finished); }
void ProductionStore::SetRolesFinished(bool finished) { WriteFlag(u"RolesFinished", finished); }
void ProductionStore::SetPrincipalsFinished(bool finished) { WriteFlag(u"PrincipalsFinished", finished); }
void ProductionStore::SetScenesFinished(bool finished) { WriteFlag(u"ScenesFinished", finished); }

bool ProductionStore::CharactersNotFinished()
{
    if (!app.appConfig)
        return true;
    return app.appConfig->GetString(u"Application", u"CharactersFinished", u"no") == u"no";
}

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
