// The open production's mix: one XML file in its Mixings folder listing, per scene, the lines
// as (Character, File) pairs, each line a wave beside it.
#include <memory>

#include "store/CharacterFiles.h"
#include "store/ProductionStore.h"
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

ErrorInfo* ProductionStore::AppendMixLine(String scene, String character, String file)
{
    return AddMixLine(scene, character, file, false);
}

ErrorInfo* ProductionStore::InsertMixLine(String scene, String character, String file)
{
    return AddMixLine(scene, character, file, true);
}

ErrorInfo* ProductionStore::AddMixLine(String scene, String character, String file, bool insert)
{
    String path;
    GetMixXmlPath(path);
    if (path.IsEmpty())
        return nullptr;
    if (!IsFileSafeName(file) || character.IsEmpty())
        return ZEP::MakeError(String(u"A mixed line needs a character and a file-safe file name: "), file);
    String const top = currentProduction->ProductionCode + u"_mix";
    if (!mixDocument || mixXmlPath != path) {
        mixDocument = std::make_unique<ZEP::XML>(top);
        mixXmlPath = path;
        LoadNextLines();
    }
    auto read = std::make_unique<ZEP::XML>(top);
    if (ErrorInfo* error = read->ReadFile(path)) {
        bool const damaged = PathExists(path);
        // A damaged mix file is kept aside for the user; the mix goes on from the one held.
        if (!damaged) {
            delete error;
            mixDocument = std::make_unique<ZEP::XML>(top);
        } else if (!damagedFiles.SetAsideDamaged(
                       path, error,
                       ZEP::NATIVE(u"The mix goes on from the lines the program still "
                                   u"held; check it and add again any line that is missing."))) {
            return ZEP::MakeError(String(u"The mix file cannot be read or set aside:"), path);
        }
    } else {
        mixDocument = std::move(read);
    }
    XMLTag* scenes = mixDocument->TopTag()->FindNestedTag(u"Scenes");
    if (!scenes)
        scenes = mixDocument->TopTag()->NestTag(u"Scenes");
    if (scenes->NoOfNestedTags() == 0)
        for (size_t i = 0; i < currentProduction->Scenes.Size(); ++i)
            scenes->NestTag(u"Scene", String(), u"Name", currentProduction->Scenes[i]);
    XMLTag* sceneTag = FindScene(scenes, scene);
    if (!sceneTag)
        return nullptr;
    XMLTag* line = insert ? sceneTag->NestTagBeforeIndex(u"Line", static_cast<size_t>(mixInsertionIndex))
                          : sceneTag->NestTag(u"Line");
    line->AddAttr(u"Character", character);
    line->AddAttr(u"File", file);
    return mixDocument->Write(path);
}

bool ProductionStore::GetMixLinePath(int index, String& path)
{
    String const scene = AudioEntry(u"MixerScene");
    String mixPath, folder;
    GetMixXmlPath(mixPath);
    GetMixingsFolder(folder);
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
    CharacterFiles names(currentProduction.get(), folder, currentProduction->ProductionCode);
    path = ExchangeWavePath(folder, currentProduction->ProductionCode, names(line->GetAttrVal(0)),
                            line->GetAttrVal(1));
    SetCurrentMixLine(scene, index);
    return true;
}

int ProductionStore::CountMixLines(String scene) const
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

bool ProductionStore::FindMissingMixWave(String& scene, String& character, int& index) const
{
    String mixPath, folder;
    GetMixXmlPath(mixPath);
    GetMixingsFolder(folder);
    if (mixPath.IsEmpty())
        return false;
    ZEP::XML mix;
    if (ErrorInfo* error = mix.ReadFile(mixPath)) {
        delete error;
        return false;
    }
    CharacterFiles names(currentProduction.get(), folder, currentProduction->ProductionCode);
    XMLTag const* scenes = mix.TopTag()->FindNestedTag(u"Scenes");
    for (size_t s = 0; scenes && s < scenes->NoOfNestedTags(); ++s) {
        XMLTag const* sceneTag = scenes->GetNestedTag(s);
        for (size_t l = 0; l < sceneTag->NoOfNestedTags(); ++l) {
            XMLTag const* line = sceneTag->GetNestedTag(l);
            String const name = line->NoOfAttributes() > 0 ? line->GetAttrVal(0) : String();
            String const file = line->NoOfAttributes() > 1 ? line->GetAttrVal(1) : String();
            if (IsFileSafeName(file) &&
                PathExists(ExchangeWavePath(folder, currentProduction->ProductionCode, names(name), file)))
                continue;
            scene = sceneTag->NoOfAttributes() > 0 ? sceneTag->GetAttrVal(0) : String();
            character = name;
            index = static_cast<int>(l);
            return true;
        }
    }
    return false;
}

void ProductionStore::SetCurrentMixLine(String const& scene, int index)
{
    if (mixedLineIndexMap.Find(scene) < 0)
        mixedLineIndexMap.Add(scene, 0);
    mixedLineIndexMap[scene] = index;
}

void ProductionStore::RemoveMixLine()
{
    String const scene = AudioEntry(u"MixerScene");
    if (scene.IsEmpty())
        return;
    if (mixedLineIndexMap.Find(scene) < 0)
        mixedLineIndexMap.Add(scene, 0);
    int& index = mixedLineIndexMap[scene];
    if (index < 0 || !mixDocument || mixXmlPath.IsEmpty())
        return;
    XMLTag* sceneTag = FindScene(mixDocument->TopTag()->FindNestedTag(u"Scenes"), scene);
    if (!sceneTag)
        return;
    if (XMLTag* line = sceneTag->GetNestedTag(static_cast<size_t>(index))) {
        line->Remove();
        int const left = static_cast<int>(sceneTag->NoOfNestedTags());
        if (index == left)
            index = left - 1;
    }
    TellUnsaved(mixDocument->Write(mixXmlPath));
}
