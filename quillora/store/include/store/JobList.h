// The user's job list: the accepted jobs, the most recently accepted first, as the stored list
// "JobNames" keeps them, and where each job's file is.
#pragma once

#include "store/DamagedFiles.h"
#include "store/ListEntries.h"
#include "zepgen/ErrorInfo.h"
#include "zepgen/String.h"

namespace ZEP {
class BasicApplication;
class XML;
} // namespace ZEP

class JobList {
public:
    // app gives the data folder, the stored lists and the profile's "Job"; damagedFiles tells of a
    // damaged list or job file.
    JobList(ZEP::BasicApplication& app, DamagedFiles const& damagedFiles)
        : app(app)
        , damagedFiles(damagedFiles)
    {
    }
    JobList(JobList const&) = delete;
    JobList& operator=(JobList const&) = delete;

    // Reads the list "JobNames". A list that is damaged (cut short, or emptied or missing while
    // job files exist) is set aside, the user is told, and the list is made again from the job
    // files, the most recently written first, with the crew codes of the entries still whole
    // there, of the job file or of the profile's "Job"; an unknown crew code is kUnknownCrew.
    void Load();
    static constexpr char16_t kUnknownCrew[] = u"?";
    // The job list entry that is chosen, or is shown as it (NameShown), else the first whose job
    // name equals it, else the first of the production code of the stored entry chosen (the
    // profile's "Job", which may name the job as it was called before); false when none matches.
    bool Find(ZEP::String chosen, JobEntry& found) const;
    // Writes the list to its stored file, one line per entry; the writer's error.
    [[nodiscard]] ZEP::ErrorInfo* Write(JobEntries const& list) const;
    // dataFolder/<safe job name>_Job.xml, or, when that file holds another production's job,
    // dataFolder/<safe job name>_<safe code>_Job.xml.
    // A file there that cannot be read is taken as this job's.
    ZEP::String FilePath(ZEP::String jobName, ZEP::String productionCode) const;
    // A job file at path that cannot be read is set aside and told before a fetched job is
    // written there.
    void SetAsideUnreadable(ZEP::String const& path) const;

    ZEP::String listName{u"JobNames"};
    JobEntries entries;

private:
    ZEP::BasicApplication& app;
    DamagedFiles const& damagedFiles;
};

// The text of Production/<element> inside the document's top tag, trimmed; empty when missing.
ZEP::String ProductionText(ZEP::XML const& document, char16_t const* element);
// Whether two production codes are the same, blanks and case aside.
bool SameCode(ZEP::String a, ZEP::String b);
