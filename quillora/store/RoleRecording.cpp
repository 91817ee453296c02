// The current role recording of the open job: its file, its scenes and their recorded lines,
// each line a wave in the job's recordings folder named by the line.
#include <filesystem>
#include <memory>

#include "framework/BasicApplication.h"
#include "store/ProductionStore.h"
#include "zepgen/Files.h"
#include "zepsndconv/WavFile.h"
#include "zeputil/ErrorLog.h"
#include "zeputil/Native.h"
#include "zeputil/SystemHelpers.h"
#include "zepxml/XML.h"

using ZEP::ErrorInfo;
using ZEP::String;
using ZEP::XMLTag;

namespace {

// Line names come from files as well as from the recording deck: only a name that is its own
// file-safe form names a wave, so that no line leads out of the recordings folder.
bool IsSafeLineName(String const& name) { return IsFileSafeName(name); }

String WavePath(String const& folder, String const& line)
{
    return folder + ZEP::BaseFile::GetDirSeparator() + line + u".wav";
}

String CharacterOf(ZEP::XML const& document)
{
    XMLTag const* name = document.TopTag()->FindNestedTag(u"CharacterName");
    return name ? name->GetValue() : String();
}

XMLTag* FindScene(XMLTag const& scenes, String const& scene)
{
    for (size_t i = 0; i < scenes.NoOfNestedTags(); ++i) {
        XMLTag* tag = scenes.GetNestedTag(i);
        for (size_t a = 0; a < tag->NoOfAttributes(); ++a)
            if (tag->GetAttrName(a) == u"Name" && tag->GetAttrVal(a) == scene)
                return tag;
    }
    return nullptr;
}

} // namespace

void ProductionStore::OpenRoleRecording(String character)
{
    if (!currentJob)
        return;
    if (roleRecordingDocument && CharacterOf(*roleRecordingDocument) == character)
        return;
    roleRecordingDocument = std::make_unique<ZEP::XML>();
    String const path = RoleRecordingPath(currentJob->ProductionCode, character);
    ErrorInfo* error = path.IsEmpty() ? ZEP::MakeError(String(u"The job has no recordings folder"))
                                      : roleRecordingDocument->ReadFile(path);
    if (!error && CharacterOf(*roleRecordingDocument) != character)
        error = ZEP::MakeError(String(u"The role recording is of another character: "), path);
    if (!error)
        return;
    // A file that is there but cannot serve is kept, never replaced by an empty one.
    if (!PathExists(path))
        ZEP::LogAndResetError(error);
    else if (!damagedFiles.SetAsideDamaged(
                 path, error,
                 ZEP::NATIVE(u"A new list of recorded lines is started; the takes recorded so "
                             u"far stay in the recordings folder."))) {
        roleRecordingDocument.reset();
        return;
    }
    TellUnsaved(CreateRoleRecording(character));
}

ErrorInfo* ProductionStore::CreateRoleRecording(String character)
{
    roleRecordingDocument = std::make_unique<ZEP::XML>(u"RoleRecording");
    if (!currentJob)
        return ZEP::MakeError(String(u"No job is open for the role recording of "), character);
    XMLTag* top = roleRecordingDocument->TopTag();
    XMLTag* production = top->NestTag(u"Production");
    production->NestTag(u"Name", currentJob->Name);
    production->NestTag(u"OriginalName", currentJob->OriginalName);
    production->NestTag(u"ProductionCode", currentJob->ProductionCode);
    top->NestTag(u"Status", u"Required");
    top->NestTag(u"CharacterName", character);
    top->NestTag(u"Scenes");
    String const path = RoleRecordingPath(currentJob->ProductionCode, character);
    if (path.IsEmpty())
        return ZEP::MakeError(String(u"The job has no recordings folder"));
    return roleRecordingDocument->Write(path);
}

XMLTag* ProductionStore::CurrentScene(String& folder) const
{
    if (!currentJob || !roleRecordingDocument)
        return nullptr;
    String const scene = AudioEntry(u"AudioScene");
    XMLTag const* scenes = roleRecordingDocument->TopTag()->FindNestedTag(u"Scenes");
    GetRecordingsFolder(folder);
    if (scene.IsEmpty() || !scenes || folder.IsEmpty())
        return nullptr;
    return FindScene(*scenes, scene);
}

void ProductionStore::AddRecordedLine(String lineName)
{
    if (!currentJob || !roleRecordingDocument || !IsSafeLineName(lineName))
        return;
    String const sceneName = AudioEntry(u"AudioScene");
    if (sceneName.IsEmpty())
        return;
    XMLTag* top = roleRecordingDocument->TopTag();
    XMLTag* scenes = top->FindNestedTag(u"Scenes");
    if (!scenes)
        scenes = top->NestTag(u"Scenes");
    XMLTag* scene = FindScene(*scenes, sceneName);
    if (!scene)
        scene = scenes->NestTag(u"Scene", String(), u"Name", sceneName);
    if (!scene->FindNestedTagOnValue(lineName))
        scene->NestTag(u"Line", lineName);
    // Written to the file of the document's own character, which is the one being recorded.
    String const path = RoleRecordingPath(currentJob->ProductionCode, CharacterOf(*roleRecordingDocument));
    if (!path.IsEmpty())
        TellUnsaved(roleRecordingDocument->Write(path));
}

int ProductionStore::CountRecordedLines() const
{
    String folder;
    XMLTag const* scene = CurrentScene(folder);
    return scene ? static_cast<int>(scene->NoOfNestedTags()) : 0;
}

bool ProductionStore::GetRecordedLinePath(int index, String& path) const
{
    String folder;
    XMLTag const* scene = CurrentScene(folder);
    if (!scene || index < 0 || static_cast<size_t>(index) >= scene->NoOfNestedTags())
        return false;
    String const line = scene->GetNestedTag(static_cast<size_t>(index))->GetValue();
    if (!IsSafeLineName(line))
        return false;
    path = WavePath(folder, line);
    return true;
}

void ProductionStore::InsertBlankRecordedLine(int index, String path)
{
    String folder;
    XMLTag* scene = CurrentScene(folder);
    String extension;
    String const line = ZEP::RemoveExtension(ZEP::RemoveLeadPath(path), extension);
    if (!scene || !IsSafeLineName(line))
        return;
    size_t const n = scene->NoOfNestedTags();
    ZEP::WavFile blank(2, 48000);
    TellUnsaved(blank.WriteOut(WavePath(folder, line)));
    scene->NestTag(u"Line", line);
    size_t const at = index < 0 ? 0 : static_cast<size_t>(index);
    if (at < n)
        scene->MoveNestedTag(n, at);
}

bool ProductionStore::RemoveRecordedLine(int& index)
{
    String folder;
    XMLTag* scene = CurrentScene(folder);
    if (!scene || index < 0 || static_cast<size_t>(index) >= scene->NoOfNestedTags())
        return false;
    XMLTag* line = scene->GetNestedTag(static_cast<size_t>(index));
    String const name = line->GetValue();
    line->Remove();
    if (index > 0)
        --index;
    String const path = RoleRecordingPath(currentJob->ProductionCode, CharacterOf(*roleRecordingDocument));
    ErrorInfo* error = roleRecordingDocument->Write(path);
    if (error) {
        TellUnsaved(error);
        return true;
    }
    if (IsSafeLineName(name)) {
        std::error_code removed;
        std::filesystem::remove(std::filesystem::path(ZEP::ToStdUTF8(WavePath(folder, name))), removed);
    }
    return true;
}

void ProductionStore::OnLineRecorded(String lineName)
{
    if (currentProduction) {
        TellUnsaved(AppendMixLine(AudioEntry(u"AudioScene"), AudioEntry(u"AudioCharacter"), lineName));
        return;
    }
    AddRecordedLine(lineName);
}
