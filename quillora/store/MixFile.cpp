// The open production's mix: one XML file in its Mixings folder listing, per scene, the lines
// as (Character, File) pairs, each line a wave beside it; and the mixer's place in it.
#include "store/MixFile.h"

#include <memory>

#include "framework/BasicApplication.h"
#include "store/CharacterFiles.h"
#include "store/ExchangeFolder.h"
#include "store/FileSafeName.h"
#include "zepgen/Files.h"
#include "zeputil/AppConfig.h"
#include "zeputil/ErrorLog.h"
#include "zeputil/Native.h"
#include "zepxml/XML.h"

using ZEP::ErrorInfo;
using ZEP::String;
using ZEP::XMLTag;

namespace {

XMLTag* FindScene(XMLTag const* scenes, String const& scene)
{
    return scenes ? scenes->FindNestedTagOnAttrValue(scene, 0) : nullptr;
}

} // namespace

MixFile::MixFile(ZEP::BasicApplication& app, std::unique_ptr<ProductionRecord> const& production,
                 NextLines& nextLines, DamagedFiles const& damagedFiles)
    : app(app)
    , production(production)
    , nextLines(nextLines)
    , damagedFiles(damagedFiles)
{
    mixedLineIndexMap.SetCapacityIncrease(61);
}

MixFile::~MixFile() = default;

String MixFile::MixingsFolder() const { return ExchangeFolder(app.dataFolder, u"Mixings", production.get()); }

String MixFile::MixerScene() const
{
    return app.appConfig ? app.appConfig->GetString(u"Application", u"MixerScene", String()) : String();
}

// Sets path to the mix XML path, or to empty when there is no mix folder. For production code
// "ABC" it is the folder, the separator and "ABC_mix.xml".
void MixFile::GetMixXmlPath(String& path) const
{
    path = MixingsFolder();
    if (!path.IsEmpty())
        path = path + ZEP::BaseFile::GetDirSeparator() + production->ProductionCode + u"_mix" + u".xml";
}

ErrorInfo* MixFile::AppendMixLine(String scene, String character, String file)
{
    return AddMixLine(scene, character, file, false);
}

ErrorInfo* MixFile::InsertMixLine(String scene, String character, String file)
{
    return AddMixLine(scene, character, file, true);
}

// Checks come in this order: no mix folder, then a bad character or file name, then reading the
// file, then finding the scene. The first and last quietly return null, so a scene that is not in
// the file writes nothing and reports no error.
ErrorInfo* MixFile::AddMixLine(String scene, String character, String file, bool insert)
{
    String path;
    GetMixXmlPath(path);
    if (path.IsEmpty())
        return nullptr;
    if (!IsFileSafeName(file) || character.IsEmpty())
        return ZEP::MakeError(String(u"A mixed line needs a character and a file-safe file name: "), file);
    String const top = production->ProductionCode + u"_mix";
    // A first call, or a call for another production's path, drops the held document. It also
    // reloads the next-line positions for the new production.
    if (!document || mixXmlPath != path) {
        document = std::make_unique<ZEP::XML>(top);
        mixXmlPath = path;
        nextLines.LoadNextLines();
    }
    auto read = std::make_unique<ZEP::XML>(top);
    // The file on disk is read again on every call. A good read replaces the held document, so
    // lines written outside this object are kept.
    if (ErrorInfo* error = read->ReadFile(path)) {
        // PathExists tells a file that is not there yet apart from one that exists but cannot be
        // read.
        bool const damaged = PathExists(path);
        // A damaged mix file is kept aside for the user; the mix goes on from the one held.
        if (!damaged) {
            delete error;
            // With no file yet, the new line goes into an empty document, not the one held.
            document = std::make_unique<ZEP::XML>(top);
        } else if (!damagedFiles.SetAsideDamaged(
                       path, error,
                       ZEP::NATIVE(u"The mix goes on from the lines the program still "
                                   u"held; check it and add again any line that is missing."))) {
            // When the damaged file cannot be set aside, nothing is written, so the file is left
            // as it was.
            return ZEP::MakeError(String(u"The mix file cannot be read or set aside:"), path);
        }
    } else {
        document = std::move(read);
    }
    XMLTag* scenes = document->TopTag()->FindNestedTag(u"Scenes");
    if (!scenes)
        scenes = document->TopTag()->NestTag(u"Scenes");
    // Scenes are seeded only while the Scenes tag has no children. Each production scene gets a
    // Name attribute, which FindScene matches. Scenes added to the production later are not added
    // to an existing mix.
    if (scenes->NoOfNestedTags() == 0)
        for (size_t i = 0; i < production->Scenes.Size(); ++i)
            scenes->NestTag(u"Scene", String(), u"Name", production->Scenes[i]);
    XMLTag* sceneTag = FindScene(scenes, scene);
    if (!sceneTag)
        return nullptr;
    // Insert places the line before the one at mixInsertionIndex; append makes it the scene's last
    // line.
    XMLTag* line = insert ? sceneTag->NestTagBeforeIndex(u"Line", static_cast<size_t>(mixInsertionIndex))
                          : sceneTag->NestTag(u"Line");
    // Character must be the first attribute and File the second: the readers fetch them by index 0
    // and 1.
    line->AddAttr(u"Character", character);
    line->AddAttr(u"File", file);
    return document->Write(path);
}

// Reads the mix from disk, not the held document, and looks up line index in the mixer's scene. A
// line with fewer than two attributes or an unsafe file name gives false and leaves path as it
// was.
bool MixFile::GetMixLinePath(int index, String& path)
{
    String const scene = MixerScene();
    String mixPath, folder;
    GetMixXmlPath(mixPath);
    folder = MixingsFolder();
    if (mixPath.IsEmpty() || scene.IsEmpty() || index < 0)
        return false;
    ZEP::XML mix;
    if (ErrorInfo* error = mix.ReadFile(mixPath)) {
        delete error;
        return false;
    }
    XMLTag const* sceneTag = FindScene(mix.TopTag()->FindNestedTag(u"Scenes"), scene);
    XMLTag const* line = sceneTag ? sceneTag->GetNestedTag(static_cast<size_t>(index)) : nullptr;
    if (!line || line->NoOfAttributes() < 2 || !IsFileSafeName(line->GetAttrVal(1)))
        return false;
    CharacterFiles names(production.get(), folder, production->ProductionCode);
    // CharacterFiles turns the character name kept in the line into the name used in wave file
    // names.
    path =
        ExchangeWavePath(folder, production->ProductionCode, names(line->GetAttrVal(0)), line->GetAttrVal(1));
    // This index becomes the scene's current line, which RemoveMixLine removes.
    SetCurrentMixLine(scene, index);
    return true;
}

// An empty scene counts the lines of every scene. A read error is logged and counts as 0.
int MixFile::CountMixLines(String scene) const
{
    String path;
    GetMixXmlPath(path);
    if (path.IsEmpty())
        return 0;
    ZEP::XML mix;
    if (ErrorInfo* error = mix.ReadFile(path)) {
        ZEP::LogAndResetError(error);
        return 0;
    }
    XMLTag const* scenes = mix.TopTag()->FindNestedTag(u"Scenes");
    if (!scene.IsEmpty()) {
        XMLTag const* sceneTag = FindScene(scenes, scene);
        return sceneTag ? static_cast<int>(sceneTag->NoOfNestedTags()) : 0;
    }
    size_t all = 0;
    for (size_t i = 0; scenes && i < scenes->NoOfNestedTags(); ++i)
        all += scenes->GetNestedTag(i)->NoOfNestedTags();
    return static_cast<int>(all);
}

// Returns the first line, in file order, whose file name is unsafe or whose wave is not in the
// folder. Its scene name, character and index within the scene are passed back.
bool MixFile::FindMissingMixWave(String& scene, String& character, int& index) const
{
    String mixPath, folder;
    GetMixXmlPath(mixPath);
    folder = MixingsFolder();
    if (mixPath.IsEmpty())
        return false;
    ZEP::XML mix;
    if (ErrorInfo* error = mix.ReadFile(mixPath)) {
        delete error;
        return false;
    }
    CharacterFiles names(production.get(), folder, production->ProductionCode);
    XMLTag const* scenes = mix.TopTag()->FindNestedTag(u"Scenes");
    for (size_t s = 0; scenes && s < scenes->NoOfNestedTags(); ++s) {
        XMLTag const* sceneTag = scenes->GetNestedTag(s);
        for (size_t l = 0; l < sceneTag->NoOfNestedTags(); ++l) {
            XMLTag const* line = sceneTag->GetNestedTag(l);
            String const name = line->NoOfAttributes() > 0 ? line->GetAttrVal(0) : String();
            String const file = line->NoOfAttributes() > 1 ? line->GetAttrVal(1) : String();
            if (IsFileSafeName(file) &&
                PathExists(ExchangeWavePath(folder, production->ProductionCode, names(name), file)))
                continue;
            scene = sceneTag->NoOfAttributes() > 0 ? sceneTag->GetAttrVal(0) : String();
            character = name;
            index = static_cast<int>(l);
            return true;
        }
    }
    return false;
}

void MixFile::SetCurrentMixLine(String const& scene, int index)
{
    // Creating the entry first makes the assignment below hit an existing key.
    if (mixedLineIndexMap.Find(scene) < 0)
        mixedLineIndexMap.Add(scene, 0);
    mixedLineIndexMap[scene] = index;
}

// Works on the held document, not a fresh read, and removes the current line of the mixer's scene.
// It writes the document even when no line was removed.
void MixFile::RemoveMixLine()
{
    String const scene = MixerScene();
    if (scene.IsEmpty())
        return;
    if (mixedLineIndexMap.Find(scene) < 0)
        mixedLineIndexMap.Add(scene, 0);
    int& index = mixedLineIndexMap[scene];
    if (index < 0 || !document || mixXmlPath.IsEmpty())
        return;
    XMLTag* sceneTag = FindScene(document->TopTag()->FindNestedTag(u"Scenes"), scene);
    if (!sceneTag)
        return;
    if (XMLTag* line = sceneTag->GetNestedTag(static_cast<size_t>(index))) {
        line->Remove();
        int const left = static_cast<int>(sceneTag->NoOfNestedTags());
        // When the removed line was the last one, the index moves back to the new last line. With
        // 3 lines and index 2, left is 2, so the index becomes 1. With 1 line the index becomes
        // -1, and later calls return before touching the document.
        if (index == left)
            index = left - 1;
    }
    damagedFiles.TellUnsaved(document->Write(mixXmlPath));
}

void MixFile::OpenMix()
{
    GetMixXmlPath(mixXmlPath);
    // Starts from an empty document with the production's top tag. It is replaced only when the
    // file reads cleanly.
    document = std::make_unique<ZEP::XML>(production->ProductionCode + u"_mix");
    if (mixXmlPath.IsEmpty()) {
        ErrorInfo* noMix = ZEP::MakeError(String(u"The production has no mix file: it has no code"));
        ZEP::LogAndResetError(noMix);
    } else {
        auto mix = std::make_unique<ZEP::XML>();
        if (ErrorInfo* mixError = mix->ReadFile(mixXmlPath)) {
            // A damaged mix is told and kept aside when the production opens, before the mixer
            // is used; a production without a mix yet has none to tell.
            if (PathExists(mixXmlPath))
                damagedFiles.SetAsideDamaged(
                    mixXmlPath, mixError,
                    ZEP::NATIVE(u"The mix goes on from the lines the program still held; check "
                                u"it and add again any line that is missing."));
            else
                ZEP::LogAndResetError(mixError);
        } else {
            document = std::move(mix);
        }
    }
    // Also without a mix file: no position of the production opened before stays.
    nextLines.LoadNextLines();
}
