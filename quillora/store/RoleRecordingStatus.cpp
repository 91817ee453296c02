// The names of role recording files and the status stored in them.
#include "framework/BasicApplication.h"
#include "store/CharacterFiles.h"
#include "store/ProductionStore.h"
#include "zepgen/Files.h"
#include "zeputil/ErrorLog.h"
#include "zeputil/Native.h"
#include "zeputil/Time.h"
#include "zepxml/XML.h"

using ZEP::ErrorInfo;
using ZEP::String;
using ZEP::XMLTag;

namespace {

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

String ProductionStore::RoleRecordingPath(String productionCode, String character) const
{
    String folder;
    GetRecordingsFolder(folder);
    if (folder.IsEmpty())
        return String();
    String const code = MakeFileSafeName(productionCode);
    return folder + ZEP::BaseFile::GetDirSeparator() + code + u"_" +
        CharacterFiles(currentJob.get(), folder, code)(character) + u".xml";
}

void ProductionStore::GetRoleRecordingFileName(String& name, String character) const
{
    String const code = MakeFileSafeName(currentJob ? currentJob->ProductionCode : String());
    String folder;
    GetRecordingsFolder(folder);
    name = code + u"_" + CharacterFiles(currentJob.get(), folder, code)(character) + u".xml";
}

void ProductionStore::GetRoleRecordingStatus(String character, String productionCode, String& status,
                                             String& date) const
{
    status = kRequired;
    ZEP::XML document;
    if (!ReadStatusFile(RoleRecordingPath(productionCode, character), character, document))
        return;
    XMLTag const* top = document.TopTag();
    if (XMLTag const* stored = top->FindNestedTag(u"Status")) {
        status = stored->GetValue();
        if (status == kRequired && HasRecordedLine(*top))
            status = ZEP::NATIVE(u"In Progress");
    }
    if (XMLTag const* dated = top->FindNestedTag(u"Date"))
        date = dated->GetValue();
}

void ProductionStore::SetRoleRecordingStatus(String character, String productionCode, String status)
{
    String const path = RoleRecordingPath(productionCode, character);
    ZEP::XML document;
    if (!ReadStatusFile(path, character, document))
        return;
    ZEP::LocalTime const now = ZEP::LocalTime::GetTimeNow();
    String const date = now.LocalYMD() + u" - " + now.LocalHM();
    if (!ApplyStatus(document, status, date))
        return;
    TellUnsaved(document.Write(path));
    // The current role recording of the same file is written back whole by the line
    // operations: it takes the new status too, so that they do not undo it.
    if (roleRecordingDocument && currentJob) {
        XMLTag const* name = roleRecordingDocument->TopTag()->FindNestedTag(u"CharacterName");
        if (name && RoleRecordingPath(currentJob->ProductionCode, name->GetValue()) == path)
            ApplyStatus(*roleRecordingDocument, status, date);
    }
}
