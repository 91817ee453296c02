// Jobs: accepting an invitation, opening and updating a job, and the job list entries.
#include <filesystem>
#include <memory>

#include "framework/BasicApplication.h"
#include "store/ProductionStore.h"
#include "zepgen/Directory.h"
#include "zepgen/Files.h"
#include "zeputil/ErrorLog.h"
#include "zepxml/XML.h"

using ZEP::ErrorInfo;
using ZEP::String;
using ZEP::XMLTag;

namespace {

constexpr char16_t kCodeMark[] = u" PC: ";

bool FileExists(String const& path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(std::filesystem::path(ZEP::ToStdUTF8(path)), error);
}

// The text of Production/<element> inside the document's top tag; empty when missing.
String ProductionText(ZEP::XML const& document, char16_t const* element)
{
    XMLTag const* production = document.TopTag()->FindNestedTag(u"Production");
    XMLTag const* found = production ? production->FindNestedTag(element) : nullptr;
    return found ? found->GetValue().TrimAll() : String();
}

bool SameCode(String a, String b) { return a.TrimAll().AsUpper() == b.TrimAll().AsUpper(); }

// Fetches the job of the codes; its name comes from the reply.
ErrorInfo* FetchJob(ZEP::BasicApplication& app, String const& email, String const& device, String const& code,
                    String const& crewCode, ZEP::SoapHandle& request, String& name)
{
    request = MakeServiceRequest(
        endpoint::kAcceptInvite,
        {{u"Rg", email}, {u"DeviceID", device}, {u"ProductionCode", code}, {u"CrewCode", crewCode}});
    if (ErrorInfo* error = SendServiceRequest(app, request))
        return error;
    name = ProductionText(*request.GetItem(), u"Name");
    if (name.IsEmpty())
        return ZEP::MakeError(String(u"The invitation's reply names no production"));
    // Nothing is saved of a reply that is no job.
    ProductionRecord checked;
    return ProductionStore::ReadProductionRecord(*request.GetItem(), checked);
}

} // namespace

bool ProductionStore::SplitJobEntry(String entry, String& name, String& productionCode, String& crewCode)
{
    int const mark = entry.FindLast(kCodeMark);
    if (mark < 0)
        return false;
    String const codes = entry.Mid(static_cast<size_t>(mark) + String(kCodeMark).Len());
    int const blank = codes.Find(u" ");
    if (blank <= 0 || static_cast<size_t>(blank) + 1 >= codes.Len())
        return false;
    name = entry.Left(static_cast<size_t>(mark));
    productionCode = codes.Left(static_cast<size_t>(blank));
    crewCode = codes.Mid(static_cast<size_t>(blank) + 1);
    return true;
}

String ProductionStore::JobNameShown(size_t i) const
{
    String name, code, crew;
    if (!SplitJobEntry(jobNames[i], name, code, crew))
        return jobNames[i];
    for (size_t j = 0; j < jobNames.Size(); ++j) {
        String other, otherCode, otherCrew;
        if (j != i && SplitJobEntry(jobNames[j], other, otherCode, otherCrew) && other == name)
            return name + u" (" + code + u")";
    }
    return name;
}

bool ProductionStore::FindJobEntry(String chosen, String& name, String& productionCode,
                                   String& crewCode) const
{
    for (bool byName : {false, true}) {
        for (size_t i = 0; i < jobNames.Size(); ++i) {
            String entryName, code, crew;
            if (!SplitJobEntry(jobNames[i], entryName, code, crew))
                continue;
            bool const found =
                byName ? entryName == chosen : jobNames[i] == chosen || JobNameShown(i) == chosen;
            if (found) {
                name = entryName;
                productionCode = code;
                crewCode = crew;
                return true;
            }
        }
    }
    return false;
}

String ProductionStore::JobFilePath(String jobName, String productionCode) const
{
    String const stem = app.dataFolder + ZEP::BaseFile::GetDirSeparator() + MakeFileSafeName(jobName);
    String const shared = stem + u"_Job.xml";
    if (productionCode.IsEmpty())
        return shared;
    String const own = stem + u"_" + MakeFileSafeName(productionCode) + u"_Job.xml";
    if (FileExists(own) || !FileExists(shared))
        return FileExists(own) ? own : shared;
    // The shared name is taken: by this job, or by another whose name reduces to the same.
    ZEP::XML held;
    ErrorInfo* error = held.ReadFile(shared);
    bool const ours = !error && SameCode(ProductionText(held, u"ProductionCode"), productionCode);
    delete error;
    return ours ? shared : own;
}

ErrorInfo* ProductionStore::OpenJobFile(String path, String jobName)
{
    ZEP::XML document(u"CastOrCrewJob");
    if (ErrorInfo* error = document.ReadFile(path))
        return error;
    auto record = std::make_unique<ProductionRecord>();
    if (ErrorInfo* error = ReadProductionRecord(document, *record))
        return error;
    jobXmlPath = path;
    currentJob = std::move(record);
    currentProduction.reset();
    WriteProfile(u"LastViewed", u"Job");
    WriteProfile(u"Production", String());
    WriteProfile(u"OriginalProduction", String());
    WriteProfile(u"Job", jobName);

    String folder;
    GetRecordingsFolder(folder);
    ErrorInfo* error = folder.IsEmpty()
        ? ZEP::MakeError(String(u"The job has no recordings folder: ") + jobName)
        : ZEP::DiscDirectory(folder, ZEP::Directory::ListFiles, u"*.*").EnsureExists();
    ZEP::LogAndResetError(error);
    return nullptr;
}

ErrorInfo* ProductionStore::OpenJob(String jobName)
{
    String name = jobName, code, crew;
    if (!FindJobEntry(jobName, name, code, crew))
        return OpenJobFile(JobFilePath(jobName, String()), jobName);
    return OpenJobFile(JobFilePath(name, code), name + kCodeMark + code + u" " + crew);
}

ErrorInfo* ProductionStore::AcceptInvitation(String productionCode, String crewCode, bool& recordingScript)
{
    recordingScript = false;
    ZEP::SoapHandle request;
    String name;
    if (ErrorInfo* error = FetchJob(app, userEmail, deviceCode, productionCode, crewCode, request, name))
        return error;

    String const entry = name + kCodeMark + productionCode + u" " + crewCode;
    bool listed = false;
    for (size_t i = 0; i < jobNames.Size() && !listed; ++i)
        listed = jobNames[i] == entry;
    if (!listed) {
        jobNames.Insert(entry, 0);
        TellUnsaved(app.WriteStringList(jobListName, jobNames));
    }

    String const path = JobFilePath(name, productionCode);
    if (ErrorInfo* error = request.GetItem()->Write(path))
        return error;
    if (ErrorInfo* error = OpenJobFile(path, entry))
        return error;

    ZEP::VArray<String> roles;
    if (currentJob->Personnel.Size() > 0)
        currentJob->Personnel.ValueAt(0).GetPrincipalRoles(roles);
    for (size_t i = 0; i < roles.Size(); ++i)
        OpenRoleRecording(roles[i]);
    recordingScript = roles.Size() > 0;
    if (recordingScript) {
        if (currentJob->Scenes.Size() > 0)
            WriteProfile(u"AudioScene", currentJob->Scenes[0]);
        WriteProfile(u"AudioCharacter", roles[0]);
    }
    return nullptr;
}

ErrorInfo* ProductionStore::UpdateJob(String chosen)
{
    String listedName, code, crew;
    if (!FindJobEntry(chosen, listedName, code, crew))
        return ZEP::MakeError(String(u"No job of the list is the chosen one: "), chosen);
    ZEP::SoapHandle request;
    String name;
    if (ErrorInfo* error = FetchJob(app, userEmail, deviceCode, code, crew, request, name))
        return error;
    String const path = JobFilePath(name, code);
    if (ErrorInfo* error = request.GetItem()->Write(path))
        return error;
    if (currentJob && SameCode(currentJob->ProductionCode, code))
        return OpenJobFile(path, name + kCodeMark + code + u" " + crew);
    return nullptr;
}
