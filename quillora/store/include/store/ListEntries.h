// The entries of the production list and the job list, as the program holds them, and their
// lines in the stored lists.
#pragma once

#include <cstddef>

#include "zepgen/Containers.h"
#include "zepgen/String.h"

// A production of the list: its name, the original name its files are named after, and the
// service's code, empty until it has one.
struct ProductionEntry {
    ZEP::String name;
    ZEP::String originalName;
    ZEP::String code;

    bool operator==(ProductionEntry const& other) const;
    bool operator!=(ProductionEntry const& other) const { return !(*this == other); }
};

// An accepted job: the production's name, its code and the user's crew code in it.
struct JobEntry {
    ZEP::String name;
    ZEP::String productionCode;
    ZEP::String crewCode;

    bool operator==(JobEntry const& other) const;
    bool operator!=(JobEntry const& other) const { return !(*this == other); }
};

// The most recently created or accepted first.
using ProductionEntries = ZEP::NonSortableVArray<ProductionEntry>;
using JobEntries = ZEP::NonSortableVArray<JobEntry>;

// A stored line "name+OriginalName", or "name+OriginalName+production code" as the service lists
// a production (neither name may hold "+", the code only letters and digits, no control
// character anywhere); false, entry untouched, for anything else.
bool ParseProductionEntry(ZEP::String const& line, ProductionEntry& entry);
ZEP::String FormatProductionEntry(ProductionEntry const& entry);
// A stored line "Name PC: code crew" (the name may itself hold " PC: "); false, entry untouched,
// when it has no " PC: " or no blank after the code.
bool ParseJobEntry(ZEP::String const& line, JobEntry& entry);
ZEP::String FormatJobEntry(JobEntry const& entry);

// A code as shown to people: P123456789 -> "P1 - 23 - 45 - 67 - 89".
ZEP::String SplitCode(ZEP::String code);
// The code as a list page shows it: a production's split in groups (SplitCode),
// a job's as it is.
ZEP::String CodeShown(ProductionEntry const& entry);
ZEP::String CodeShown(JobEntry const& entry);

// The name a list page shows for entry i: its name, followed by " (" + its code as shown + ")"
// when another entry has the same name and it has a code.
template <typename Entries> ZEP::String NameShown(Entries const& list, size_t i)
{
    for (size_t j = 0; j < list.Size(); ++j) {
        if (j == i || list[j].name != list[i].name)
            continue;
        ZEP::String const code = CodeShown(list[i]);
        return code.IsEmpty() ? list[i].name : list[i].name + u" (" + code + u")";
    }
    return list[i].name;
}
