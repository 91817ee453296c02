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

// A regular file, or a link to one, stands at path: a folder or a pipe there is no job's file.
bool IsRegularFile(String const& path)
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

// What a job file gives of its list entry; the crew code only when the service's reply held it.
struct JobFile {
    String name, code, crew;
    std::filesystem::file_time_type written;
};

// A job file that cannot be read, and why.
struct UnreadJob {
    String path;
    std::unique_ptr<ErrorInfo> why;
};

// The readable job files of the folder, the most recently written first; the others in unread.
std::vector<JobFile> ReadJobFiles(String const& folder, std::vector<UnreadJob>& unread)
{
    namespace fs = std::filesystem;
    std::vector<JobFile> found;
    std::error_code failed;
    for (fs::directory_iterator it(fs::path(ZEP::ToStdUTF8(folder)), failed), end; !failed && it != end;
         it.increment(failed)) {
        std::string const file = it->path().filename().string();
        if (file.size() <= 8 || file.compare(file.size() - 8, 8, "_Job.xml") != 0 || !it->is_regular_file())
            continue;
        ZEP::XML document(u"CastOrCrewJob");
        String const path = ZEP::FromStdUTF8(it->path().string());
        if (ErrorInfo* error = document.ReadFile(path)) {
            unread.push_back({path, std::unique_ptr<ErrorInfo>(error)});
            continue;
        }
        XMLTag const* crew = document.TopTag()->FindNestedTag(u"CrewCode");
        JobFile job{ProductionText(document, u"Name"), ProductionText(document, u"ProductionCode"),
                    crew ? crew->GetValue().TrimAll() : String(), it->last_write_time(failed)};
        if (!job.code.IsEmpty())
            found.push_back(job);
    }
    std::stable_sort(found.begin(), found.end(),
                     [](JobFile const& a, JobFile const& b) { return a.written > b.written; });
    return found;
}

} // namespace

void ProductionStore::LoadJobNames()
{
    String const path = app.ListPath(jobListName);
    // A folder, a link or a pipe where the list should be is not read.
    bool const odd = IsOtherThanAFile(path);
    ZEP::VArray<String> lines;
    if (!odd)
        app.ReadStringList(jobListName, lines);
    std::string const bytes = odd ? std::string() : ReadFileBytes(path);
    // A whole list ends with the zero byte after its last line; an empty one is empty.
    bool const cut = !bytes.empty() && bytes.back() != '\0';
    // Zero bytes before the end: a file zero-filled by a crash, whose lines are none.
    bool const zeros = !bytes.empty() && bytes.find('\0') < bytes.size() - 1;
    // The entries still whole: a cut list may end in a cut entry.
    JobEntries whole;
    bool unsplit = zeros;
    for (size_t i = 0; i < lines.Size(); ++i) {
        JobEntry entry;
        bool const split = ParseJobEntry(lines[i], entry);
        unsplit = unsplit || !split;
        if (split && !(cut && i + 1 == lines.Size()))
            whole.Add(entry);
    }
    jobNames = whole;
    if (!odd && !cut && !unsplit && lines.Size() > 0)
        return;
    std::vector<UnreadJob> unread;
    std::vector<JobFile> const files = ReadJobFiles(app.dataFolder, unread);
    if (!odd && !cut && !unsplit && files.empty() && unread.empty())
        return;

    // The profile names the open job by its stored entry.
    if (JobEntry open; ParseJobEntry(AudioEntry(u"Job"), open))
        whole.Add(open);
    auto crewOf = [&](JobFile const& job) {
        if (!job.crew.IsEmpty())
            return job.crew;
        for (size_t i = 0; i < whole.Size(); ++i)
            if (SameCode(whole[i].productionCode, job.code))
                return whole[i].crewCode;
        return String(kUnknownCrew);
    };
    JobEntries rebuilt;
    for (JobFile const& job : files)
        rebuilt.Add({job.name, job.code, crewOf(job)});
    // Entries of jobs without a readable file stay as they were, the open job's among them: a
    // damaged job file is set aside when the job is opened, and "Update Job" fetches it again.
    for (size_t i = 0; i < whole.Size(); ++i) {
        String const& code = whole[i].productionCode;
        bool const listed = std::any_of(files.begin(), files.end(),
                                        [&](JobFile const& job) { return SameCode(job.code, code); });
        bool kept = false;
        for (size_t k = 0; k < rebuilt.Size() && !kept; ++k)
            kept = SameCode(rebuilt[k].productionCode, code);
        if (!listed && !kept)
            rebuilt.Add(whole[i]);
    }

    ErrorInfo* why = odd || PathExists(path)
        ? ZEP::MakeError(String(odd           ? u"The list is not a file"
                                    : cut     ? u"The list is cut short"
                                    : unsplit ? u"The list holds lines that are no job"
                                              : u"The list is empty while job files exist"))
        : nullptr;
    if (!damagedFiles.TellListMadeAgain(path, why,
                                        ZEP::NATIVE(u"The list of jobs is made again from the job files.")))
        return;
    // A job file that cannot be read is never dropped in silence: one still listed is told and kept
    // aside when it is opened, and "Update Job" fetches it again; one whose entry was lost too is
    // told and kept aside now, to be got back by its invitation's codes.
    for (UnreadJob& job : unread) {
        bool listed = false;
        for (size_t i = 0; i < rebuilt.Size() && !listed; ++i)
            listed = JobFilePath(rebuilt[i].name, rebuilt[i].productionCode) == job.path;
        ErrorInfo* why = job.why.release();
        if (listed)
            ZEP::LogAndResetError(why);
        else
            damagedFiles.SetAsideDamaged(
                job.path, why,
                ZEP::NATIVE(u"To get the job back, enter the production and crew codes of its "
                            u"invitation under Register For Job."));
    }
    jobNames = rebuilt;
    damagedFiles.TellUnsaved(WriteJobList(jobNames));
}

ErrorInfo* ProductionStore::WriteJobList(JobEntries const& list) const
{
    ZEP::VArray<String> lines;
    for (size_t i = 0; i < list.Size(); ++i)
        lines.Add(FormatJobEntry(list[i]));
    return app.WriteStringList(jobListName, lines);
}

bool ProductionStore::FindJobEntry(String chosen, JobEntry& found) const
{
    // An entry of an earlier name of the job (the profile may keep one) finds it by its code.
    JobEntry stored;
    bool const chosenEntry = ParseJobEntry(chosen, stored);
    for (int pass : {0, 1, 2}) {
        for (size_t i = 0; i < jobNames.Size(); ++i) {
            JobEntry const& entry = jobNames[i];
            bool const match = pass == 0
                ? (chosenEntry && entry == stored) || NameShown(jobNames, i) == chosen
                : pass == 1 ? entry.name == chosen
                            : chosenEntry && SameCode(entry.productionCode, stored.productionCode);
            if (match) {
                found = entry;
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
    if (IsRegularFile(own) || !IsRegularFile(shared))
        return IsRegularFile(own) ? own : shared;
    // The shared name is taken: by this job, or by another whose name reduces to the same. A file
    // that cannot be read is taken as this job's, to be set aside and told.
    ZEP::XML held;
    ErrorInfo* error = held.ReadFile(shared);
    bool const ours = error || SameCode(ProductionText(held, u"ProductionCode"), productionCode);
    delete error;
    return ours ? shared : own;
}

void ProductionStore::SetAsideUnreadableJob(String const& path)
{
    if (!IsRegularFile(path))
        return;
    ZEP::XML held;
    if (ErrorInfo* error = held.ReadFile(path))
        damagedFiles.SetAsideDamaged(path, error, ZEP::NATIVE(u"The job is fetched again from the service."));
}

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
    if (!FindJobEntry(jobName, entry))
        return OpenJobFile(JobFilePath(jobName, String()), jobName);
    return OpenJobFile(JobFilePath(entry.name, entry.productionCode), FormatJobEntry(entry));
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
    for (size_t i = 0; i < jobNames.Size(); ++i) {
        String const& code = jobNames[i].productionCode;
        String const& crew = jobNames[i].crewCode;
        bool const same = SameCode(code, productionCode);
        if (same && (crew == crewCode || crew == String(kUnknownCrew) || gone(code, crew))) {
            if (!placed)
                listed.Add(entry);
            placed = true;
        } else {
            listed.Add(jobNames[i]);
        }
    }
    if (!placed)
        listed.Insert(entry, 0);

    // The job file first, then the list, which is written every time: a list left unwritten by an
    // earlier failure is whole again.
    String const path = JobFilePath(name, productionCode);
    SetAsideUnreadableJob(path);
    ErrorInfo* saved = request.GetItem()->Write(path);
    if (!saved)
        saved = WriteJobList(listed);
    if (saved) {
        if (unsaved)
            *unsaved = true;
        return saved;
    }
    jobNames = listed;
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
    if (!FindJobEntry(chosen, listedEntry))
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
    String const path = JobFilePath(name, code);
    String const before = JobFilePath(listedEntry.name, code);
    SetAsideUnreadableJob(path);
    if (ErrorInfo* error = request.GetItem()->Write(path))
        return error;
    JobEntry const entry{name, code, crew};
    if (listedEntry.name != name) {
        JobEntries listed = jobNames;
        for (size_t i = 0; i < listed.Size(); ++i)
            if (SameCode(listed[i].productionCode, code) && listed[i].crewCode == crew)
                listed[i] = entry;
        if (ErrorInfo* error = WriteJobList(listed))
            return error;
        jobNames = listed;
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
