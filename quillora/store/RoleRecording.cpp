// The role recordings of the open job: the current one with its scenes and recorded lines, and
// the names of the role recording files and the status stored in them.
#include "store/RoleRecording.h"

#include <filesystem>
#include <memory>

#include "framework/BasicApplication.h"
#include "store/CharacterFiles.h"
#include "store/ExchangeFolder.h"
#include "store/FileSafeName.h"
#include "zepgen/Files.h"
#include "zepsndconv/WavFile.h"
#include "zeputil/AppConfig.h"
#include "zeputil/ErrorLog.h"
#include "zeputil/Native.h"
#include "zeputil/SystemHelpers.h"
#include "zeputil/Time.h"
#include "zepxml/XML.h"

using ZEP::ErrorInfo;
using ZEP::String;
using ZEP::XMLTag;

namespace {

// Line names come from files as well as from the recording deck: only a name that is its own
// file-safe form names a wave, so that no line leads out of the recordings folder.
bool IsSafeLineName(String const& name) { return IsFileSafeName(name); }

// Callers check the line with IsSafeLineName first, so the path stays inside folder.
String WavePath(String const& folder, String const& line)
{
    return folder + ZEP::BaseFile::GetDirSeparator() + line + u".wav";
}

// Empty when the document has no CharacterName tag.
String CharacterOf(ZEP::XML const& document)
{
    XMLTag const* name = document.TopTag()->FindNestedTag(u"CharacterName");
    return name ? name->GetValue() : String();
}

// The first nested tag whose Name attribute equals scene, at any attribute position. The pointer
// is non-const so that the line operations can edit the scene through it.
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

constexpr char16_t kRequired[] = u"Required";
constexpr char16_t kDispatched[] = u"Dispatched";

// A Scene element holds at least one line.
bool HasRecordedLine(XMLTag const& top)
{
    XMLTag const* scenes = top.FindNestedTag(u"Scenes");
    for (size_t i = 0; scenes && i < scenes->NoOfNestedTags(); ++i)
        if (scenes->GetNestedTag(i)->NoOfNestedTags() > 0)
            return true;
    return false;
}

// Sets Status (when the document has one) and, for "Dispatched", the Date; false when there is
// no Status.
bool ApplyStatus(ZEP::XML& document, String const& status, String const& date)
{
    XMLTag* top = document.TopTag();
    XMLTag* stored = top->FindNestedTag(u"Status");
    if (!stored)
        return false;
    stored->SetValue(status);
    if (status == kDispatched) {
        XMLTag* dated = top->FindNestedTag(u"Date");
        if (dated)
            dated->SetValue(date);
        else
            top->NestTag(u"Date", date);
    }
    return true;
}

// Reads the role recording at path (empty without an open job); a failure is logged.
bool ReadStatusFile(String const& path, String const& character, ZEP::XML& document)
{
    ErrorInfo* error = path.IsEmpty()
        ? ZEP::MakeError(String(u"No job is open for the role recording of "), character)
        : document.ReadFile(path);
    bool const read = !error;
    ZEP::LogAndResetError(error);
    return read;
}

} // namespace

// Holds references to the caller's job pointer and damaged-file handler, which must outlive this
// object. Because job is a reference, a job opened or closed later is seen here.
RoleRecording::RoleRecording(ZEP::BasicApplication& app, std::unique_ptr<ProductionRecord> const& job,
                             DamagedFiles const& damagedFiles)
    : app(app)
    , job(job)
    , damagedFiles(damagedFiles)
{
}

RoleRecording::~RoleRecording() = default;

String RoleRecording::RecordingsFolder() const
{
    return ExchangeFolder(app.dataFolder, u"Recordings", job.get());
}

// Read from the application config on each call and empty without a config or entry. An empty
// scene makes every line operation do nothing.
String RoleRecording::AudioScene() const
{
    return app.appConfig ? app.appConfig->GetString(u"Application", u"AudioScene", String()) : String();
}

// For production code P and character C this gives folder, separator, file-safe P, "_", the name
// CharacterFiles gives C, then ".xml". Empty when there is no recordings folder.
String RoleRecording::RoleRecordingPath(String productionCode, String character) const
{
    String const folder = RecordingsFolder();
    if (folder.IsEmpty())
        return String();
    String const code = MakeFileSafeName(productionCode);
    return folder + ZEP::BaseFile::GetDirSeparator() + code + u"_" +
        CharacterFiles(job.get(), folder, code)(character) + u".xml";
}

// The same file name as RoleRecordingPath without the folder, but built even when the folder is
// empty. Without a job, the code part is the file-safe form of an empty code.
void RoleRecording::GetRoleRecordingFileName(String& name, String character) const
{
    String const code = MakeFileSafeName(job ? job->ProductionCode : String());
    String const folder = RecordingsFolder();
    name = code + u"_" + CharacterFiles(job.get(), folder, code)(character) + u".xml";
}

// status stays "Required" when the file is missing or unreadable. A stored "Required" with at
// least one recorded line is reported as "In Progress". date is left untouched when there is no
// Date tag.
void RoleRecording::GetRoleRecordingStatus(String character, String productionCode, String& status,
                                           String& date) const
{
    status = kRequired;
    ZEP::XML file;
    if (!ReadStatusFile(RoleRecordingPath(productionCode, character), character, file))
        return;
    XMLTag const* top = file.TopTag();
    if (XMLTag const* stored = top->FindNestedTag(u"Status")) {
        status = stored->GetValue();
        if (status == kRequired && HasRecordedLine(*top))
            status = ZEP::NATIVE(u"In Progress");
    }
    if (XMLTag const* dated = top->FindNestedTag(u"Date"))
        date = dated->GetValue();
}

void RoleRecording::SetRoleRecordingStatus(String character, String productionCode, String status)
{
    String const path = RoleRecordingPath(productionCode, character);
    ZEP::XML file;
    if (!ReadStatusFile(path, character, file))
        return;
    ZEP::LocalTime const now = ZEP::LocalTime::GetTimeNow();
    // Local year-month-day, " - ", hour-minute.
    String const date = now.LocalYMD() + u" - " + now.LocalHM();
    if (!ApplyStatus(file, status, date))
        return;
    // A write failure goes to the damaged-file handler, but the open document is still updated
    // below.
    damagedFiles.TellUnsaved(file.Write(path));
    // The current role recording of the same file is written back whole by the line
    // operations: it takes the new status too, so that they do not undo it.
    if (document && job) {
        XMLTag const* name = document->TopTag()->FindNestedTag(u"CharacterName");
        if (name && RoleRecordingPath(job->ProductionCode, name->GetValue()) == path)
            ApplyStatus(*document, status, date);
    }
}

// Does nothing when the open document is already this character's. Otherwise it reads the file; a
// missing file gives a fresh one. An existing but unusable file is set aside first, and if setting
// it aside fails, no document stays open.
void RoleRecording::OpenRoleRecording(String character)
{
    if (!job)
        return;
    if (document && CharacterOf(*document) == character)
        return;
    // The previous document is replaced before reading, so a failed read never leaves another
    // character's recording open.
    document = std::make_unique<ZEP::XML>();
    String const path = RoleRecordingPath(job->ProductionCode, character);
    ErrorInfo* error = path.IsEmpty() ? ZEP::MakeError(String(u"The job has no recordings folder"))
                                      : document->ReadFile(path);
    // A file at this character's path that names another character is treated like an unreadable
    // one.
    if (!error && CharacterOf(*document) != character)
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
        document.reset();
        return;
    }
    damagedFiles.TellUnsaved(CreateRoleRecording(character));
}

// The document is replaced by a fresh one even when there is no job or folder. It then stays in
// memory unwritten and an error is returned.
ErrorInfo* RoleRecording::CreateRoleRecording(String character)
{
    document = std::make_unique<ZEP::XML>(u"RoleRecording");
    if (!job)
        return ZEP::MakeError(String(u"No job is open for the role recording of "), character);
    XMLTag* top = document->TopTag();
    XMLTag* production = top->NestTag(u"Production");
    production->NestTag(u"Name", job->Name);
    production->NestTag(u"OriginalName", job->OriginalName);
    production->NestTag(u"ProductionCode", job->ProductionCode);
    top->NestTag(u"Status", u"Required");
    top->NestTag(u"CharacterName", character);
    top->NestTag(u"Scenes");
    String const path = RoleRecordingPath(job->ProductionCode, character);
    if (path.IsEmpty())
        return ZEP::MakeError(String(u"The job has no recordings folder"));
    return document->Write(path);
}

// Null without a job, a document, a chosen scene, a Scenes tag, a folder or a matching scene.
// folder is filled as soon as job and document exist.
XMLTag* RoleRecording::CurrentScene(String& folder) const
{
    if (!job || !document)
        return nullptr;
    String const scene = AudioScene();
    XMLTag const* scenes = document->TopTag()->FindNestedTag(u"Scenes");
    folder = RecordingsFolder();
    if (scene.IsEmpty() || !scenes || folder.IsEmpty())
        return nullptr;
    return FindScene(*scenes, scene);
}

// Scenes and the chosen Scene are created when absent, and a line already present is not added
// twice. The file is written on each call, even when nothing changed.
void RoleRecording::AddRecordedLine(String lineName)
{
    if (!job || !document || !IsSafeLineName(lineName))
        return;
    String const sceneName = AudioScene();
    if (sceneName.IsEmpty())
        return;
    XMLTag* top = document->TopTag();
    XMLTag* scenes = top->FindNestedTag(u"Scenes");
    if (!scenes)
        scenes = top->NestTag(u"Scenes");
    XMLTag* scene = FindScene(*scenes, sceneName);
    if (!scene)
        scene = scenes->NestTag(u"Scene", String(), u"Name", sceneName);
    if (!scene->FindNestedTagOnValue(lineName))
        scene->NestTag(u"Line", lineName);
    // Written to the file of the document's own character, which is the one being recorded.
    String const path = RoleRecordingPath(job->ProductionCode, CharacterOf(*document));
    if (!path.IsEmpty())
        damagedFiles.TellUnsaved(document->Write(path));
}

int RoleRecording::CountRecordedLines() const
{
    String folder;
    XMLTag const* scene = CurrentScene(folder);
    return scene ? static_cast<int>(scene->NoOfNestedTags()) : 0;
}

// index counts lines of the current scene. Out-of-range indexes and unsafe names give false and
// leave path unchanged.
bool RoleRecording::GetRecordedLinePath(int index, String& path) const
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

void RoleRecording::InsertBlankRecordedLine(int index, String path)
{
    String folder;
    XMLTag* scene = CurrentScene(folder);
    String extension;
    // The line name is the file name of path without folder and extension.
    String const line = ZEP::RemoveExtension(ZEP::RemoveLeadPath(path), extension);
    if (!scene || !IsSafeLineName(line))
        return;
    size_t const n = scene->NoOfNestedTags();
    ZEP::WavFile blank(2, 48000);
    // Writes over any wave of the same name. The document itself is not written here.
    damagedFiles.TellUnsaved(blank.WriteOut(WavePath(folder, line)));
    // NestTag appends at position n and MoveNestedTag brings it to index. With 3 lines and index
    // 1, it is added at 3 and moved to 1. A negative index means 0, and an index of 3 or more
    // leaves it last.
    scene->NestTag(u"Line", line);
    size_t const at = index < 0 ? 0 : static_cast<size_t>(index);
    if (at < n)
        scene->MoveNestedTag(n, at);
}

// true once the line is gone from the scene, even when the file cannot be written.
bool RoleRecording::RemoveRecordedLine(int& index)
{
    String folder;
    XMLTag* scene = CurrentScene(folder);
    if (!scene || index < 0 || static_cast<size_t>(index) >= scene->NoOfNestedTags())
        return false;
    XMLTag* line = scene->GetNestedTag(static_cast<size_t>(index));
    String const name = line->GetValue();
    line->Remove();
    // index moves to the previous line so that it stays valid: removing 2 leaves 1, and removing 0
    // leaves 0.
    if (index > 0)
        --index;
    // job is non-null here because CurrentScene returned a scene.
    String const path = RoleRecordingPath(job->ProductionCode, CharacterOf(*document));
    ErrorInfo* error = document->Write(path);
    // The wave is kept when the file cannot be written, so the saved list, which still names the
    // line, does not point at a deleted wave.
    if (error) {
        damagedFiles.TellUnsaved(error);
        return true;
    }
    // Only safe names are removed, so a name read from a file cannot delete outside the folder.
    // The error_code overload reports a failed removal without throwing, and it is ignored.
    if (IsSafeLineName(name)) {
        std::error_code removed;
        std::filesystem::remove(std::filesystem::path(ZEP::ToStdUTF8(WavePath(folder, name))), removed);
    }
    return true;
}
