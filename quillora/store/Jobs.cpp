// Jobs: accepting an invitation, opening and updating a job, and the job list entries.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "framework/BasicApplication.h"
#include "store/ProductionStore.h"
#include "zepgen/Directory.h"
#include "zepgen/Files.h"
#include "zeputil/ErrorLog.h"
#include "zeputil/Native.h"
#include "zepxml/XML.h"

using ZEP::ErrorInfo;
using ZEP::String;
using ZEP::XMLTag;

namespace {

// Fetches the job of the codes and reads its record from the reply; its name comes from the reply.
[[nodiscard]] ErrorInfo* FetchJob(ZEP::BasicApplication& app, String const& email, String const& device,
                                  String const& code, String const& crewCode, ZEP::SoapHandle& request,
                                  String& name, ProductionRecord& record)
{
    request = MakeServiceRequest(
        endpoint::kAcceptInvite,
        {{u"Rg", email}, {u"DeviceID", device}, {u"ProductionCode", code}, {u"CrewCode", crewCode}});
    if (ErrorInfo* error = SendServiceRequest(app, request))
        return RequestFailure(app, error, request);
    name = ProductionText(*request.GetItem(), u"Name");
    if (name.IsEmpty())
        return ZEP::MakeError(String(u"The invitation's reply names no production"));
    // Nothing is saved of a reply that is no job.
    return ReadProductionRecord(*request.GetItem(), record);
}

} // namespace

ErrorInfo* ProductionStore::OpenJobFile(String path, String jobName)
{
    ZEP::XML document(u"CastOrCrewJob");
    auto record = std::make_unique<ProductionRecord>();
    ErrorInfo* error = document.ReadFile(path);
    if (!error)
        error = ReadProductionRecord(document, *record);
    if (error) {
        // A file that is there but serves no job is kept aside; "Update Job" fetches it again.
        if (PathExists(path))
            damagedFiles.SetAsideDamaged(
                path, error->CopyError(),
                ZEP::NATIVE(u"To get the job back, press Change Job on the More tab, then Update Job."));
        return error;
    }
    KeepJob(path, jobName, std::move(record));
    return nullptr;
}

void ProductionStore::KeepJob(String path, String jobName, std::unique_ptr<ProductionRecord> record)
{
    jobXmlPath = path;
    currentJob = std::move(record);
    // A job opens on its office report, whose help is screen 7.
    Screens().SetHelpScreen(7);
    currentProduction.reset();
    settings.WriteProfile(u"LastViewed", u"Job");
    settings.WriteProfile(u"Production", String());
    settings.WriteProfile(u"OriginalProduction", String());
    settings.WriteProfile(u"OpenProductionCode", String());
    settings.WriteProfile(u"Job", jobName);

    String folder;
    GetRecordingsFolder(folder);
    ErrorInfo* error = folder.IsEmpty()
        ? ZEP::MakeError(String(u"The job has no recordings folder: ") + jobName)
        : ZEP::DiscDirectory(folder, ZEP::Directory::ListFiles, u"*.*").EnsureExists();
    ZEP::LogAndResetError(error);
}

ErrorInfo* ProductionStore::OpenJob(String jobName)
{
    JobEntry entry;
    if (!jobs.Find(jobName, entry))
        return OpenJobFile(jobs.FilePath(jobName, String()), jobName);
    return OpenJobFile(jobs.FilePath(entry.name, entry.productionCode), FormatJobEntry(entry));
}

ErrorInfo* ProductionStore::AcceptInvitation(String productionCode, String crewCode, bool& recordingScript,
                                             bool* unsaved, bool* refused)
{
    recordingScript = false;
    if (unsaved)
        *unsaved = false;
    if (refused)
        *refused = false;
    ZEP::SoapHandle request;
    String name;
    auto record = std::make_unique<ProductionRecord>();
    if (ErrorInfo* error =
            FetchJob(app, userEmail, deviceCode, productionCode, crewCode, request, name, *record)) {
        if (refused)
            *refused = !ServiceRefusal(request).IsEmpty();
        return error;
    }

    // One job per production and person: an entry of the production made again without its crew
    // code gets it back, and one whose crew code the service no longer knows (its person was
    // removed and added again) gives way to this one.
    JobEntry const entry{name, productionCode, crewCode};
    auto gone = [&](String const& code, String const& crew) {
        ZEP::SoapHandle check;
        String checkedName;
        ProductionRecord checked;
        ErrorInfo* error = FetchJob(app, userEmail, deviceCode, code, crew, check, checkedName, checked);
        bool const refused = error && !ServiceRefusal(check).IsEmpty();
        delete error;
        return refused;
    };
    JobEntries listed;
    bool placed = false;
    for (size_t i = 0; i < jobs.entries.Size(); ++i) {
        String const& code = jobs.entries[i].productionCode;
        String const& crew = jobs.entries[i].crewCode;
        bool const same = SameCode(code, productionCode);
        if (same && (crew == crewCode || crew == String(JobList::kUnknownCrew) || gone(code, crew))) {
            if (!placed)
                listed.Add(entry);
            placed = true;
        } else {
            listed.Add(jobs.entries[i]);
        }
    }
    if (!placed)
        listed.Insert(entry, 0);

    // The job file first, then the list, which is written every time: a list left unwritten by an
    // earlier failure is whole again.
    String const path = jobs.FilePath(name, productionCode);
    jobs.SetAsideUnreadable(path);
    ErrorInfo* saved = request.GetItem()->Write(path);
    if (!saved)
        saved = jobs.Write(listed);
    if (saved) {
        if (unsaved)
            *unsaved = true;
        return saved;
    }
    jobs.entries = listed;
    KeepJob(path, FormatJobEntry(entry), std::move(record));

    ZEP::VArray<String> roles;
    if (currentJob->Personnel.Size() > 0)
        currentJob->Personnel.ValueAt(0).GetPrincipalRoles(roles);
    for (size_t i = 0; i < roles.Size(); ++i)
        recordings.OpenRoleRecording(roles[i]);
    recordingScript = roles.Size() > 0;
    if (recordingScript) {
        if (currentJob->Scenes.Size() > 0)
            settings.WriteProfile(u"AudioScene", currentJob->Scenes[0]);
        settings.WriteProfile(u"AudioCharacter", roles[0]);
    }
    return nullptr;
}

ErrorInfo* ProductionStore::UpdateJob(String chosen)
{
    JobEntry listedEntry;
    if (!jobs.Find(chosen, listedEntry))
        return ZEP::MakeError(String(u"No job of the list is the chosen one: "), chosen);
    String const& code = listedEntry.productionCode;
    String const& crew = listedEntry.crewCode;
    ZEP::SoapHandle request;
    String name;
    auto record = std::make_unique<ProductionRecord>();
    if (ErrorInfo* error = FetchJob(app, userEmail, deviceCode, code, crew, request, name, *record))
        return error;
    // A job follows its production's code: after a rename its file and its entry take the new
    // name, and the file of the old name goes once the list names the new one.
    String const path = jobs.FilePath(name, code);
    String const before = jobs.FilePath(listedEntry.name, code);
    jobs.SetAsideUnreadable(path);
    if (ErrorInfo* error = request.GetItem()->Write(path))
        return error;
    JobEntry const entry{name, code, crew};
    if (listedEntry.name != name) {
        JobEntries listed = jobs.entries;
        for (size_t i = 0; i < listed.Size(); ++i)
            if (SameCode(listed[i].productionCode, code) && listed[i].crewCode == crew)
                listed[i] = entry;
        if (ErrorInfo* error = jobs.Write(listed))
            return error;
        jobs.entries = listed;
        ZEP::XML held;
        ErrorInfo* unread = held.ReadFile(before);
        if (before != path && !unread && SameCode(ProductionText(held, u"ProductionCode"), code))
            std::remove(ZEP::ToStdUTF8(before).c_str());
        delete unread;
        if (AudioEntry(u"Job") == FormatJobEntry(listedEntry))
            settings.WriteProfile(u"Job", FormatJobEntry(entry));
    }
    if (currentJob && SameCode(currentJob->ProductionCode, code))
        KeepJob(path, FormatJobEntry(entry), std::move(record));
    return nullptr;
}
