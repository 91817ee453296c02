// The job list, read and made again from the job files, and where each job's file is.
#include "store/JobList.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "framework/BasicApplication.h"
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

// A regular file, or a link to one, stands at path: a folder or a pipe there is no job's file.
bool IsRegularFile(String const& path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(std::filesystem::path(ZEP::ToStdUTF8(path)), error);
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

String ProductionText(ZEP::XML const& document, char16_t const* element)
{
    XMLTag const* production = document.TopTag()->FindNestedTag(u"Production");
    XMLTag const* found = production ? production->FindNestedTag(element) : nullptr;
    return found ? found->GetValue().TrimAll() : String();
}

bool SameCode(String a, String b) { return a.TrimAll().AsUpper() == b.TrimAll().AsUpper(); }

void JobList::Load()
{
    String const path = app.ListPath(listName);
    // A folder, a link or a pipe where the list should be is not read.
    bool const odd = IsOtherThanAFile(path);
    ZEP::VArray<String> lines;
    if (!odd)
        app.ReadStringList(listName, lines);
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
    entries = whole;
    if (!odd && !cut && !unsplit && lines.Size() > 0)
        return;
    std::vector<UnreadJob> unread;
    std::vector<JobFile> const files = ReadJobFiles(app.dataFolder, unread);
    if (!odd && !cut && !unsplit && files.empty() && unread.empty())
        return;

    // The profile names the open job by its stored entry.
    if (JobEntry open; ParseJobEntry(
            app.appConfig ? app.appConfig->GetString(u"Application", u"Job", String()) : String(), open))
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
            listed = FilePath(rebuilt[i].name, rebuilt[i].productionCode) == job.path;
        ErrorInfo* why = job.why.release();
        if (listed)
            ZEP::LogAndResetError(why);
        else
            damagedFiles.SetAsideDamaged(
                job.path, why,
                ZEP::NATIVE(u"To get the job back, enter the production and crew codes of its "
                            u"invitation under Register For Job."));
    }
    entries = rebuilt;
    damagedFiles.TellUnsaved(Write(entries));
}

ErrorInfo* JobList::Write(JobEntries const& list) const
{
    ZEP::VArray<String> lines;
    for (size_t i = 0; i < list.Size(); ++i)
        lines.Add(FormatJobEntry(list[i]));
    return app.WriteStringList(listName, lines);
}

bool JobList::Find(String chosen, JobEntry& found) const
{
    // An entry of an earlier name of the job (the profile may keep one) finds it by its code.
    JobEntry stored;
    bool const chosenEntry = ParseJobEntry(chosen, stored);
    for (int pass : {0, 1, 2}) {
        for (size_t i = 0; i < entries.Size(); ++i) {
            JobEntry const& entry = entries[i];
            bool const match = pass == 0 ? (chosenEntry && entry == stored) || NameShown(entries, i) == chosen
                : pass == 1              ? entry.name == chosen
                            : chosenEntry && SameCode(entry.productionCode, stored.productionCode);
            if (match) {
                found = entry;
                return true;
            }
        }
    }
    return false;
}

String JobList::FilePath(String jobName, String productionCode) const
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

void JobList::SetAsideUnreadable(String const& path) const
{
    if (!IsRegularFile(path))
        return;
    ZEP::XML held;
    if (ErrorInfo* error = held.ReadFile(path))
        damagedFiles.SetAsideDamaged(path, error, ZEP::NATIVE(u"The job is fetched again from the service."));
}
