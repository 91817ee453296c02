// The lines of the stored production and job lists.
#include "store/ListEntries.h"

#include "store/FileSafeName.h"

using ZEP::String;

namespace {

// It is found from the end of the line, so a job name that itself holds " PC: " still parses.
constexpr char16_t kCodeMark[] = u" PC: ";

// Control characters, DEL and U+FFFD each make the whole line refused.
bool HoldsControl(String const& line)
{
    for (size_t i = 0; i < line.Len(); ++i)
        if (line[i] < 0x20 || line[i] == 0x7F || line[i] == 0xFFFD)
            return true;
    return false;
}

} // namespace

bool ProductionEntry::operator==(ProductionEntry const& other) const
{
    return name == other.name && originalName == other.originalName && code == other.code;
}

bool JobEntry::operator==(JobEntry const& other) const
{
    return name == other.name && productionCode == other.productionCode && crewCode == other.crewCode;
}

bool ParseProductionEntry(String const& line, ProductionEntry& entry)
{
    // A plus of 0 or below means there is no '+' or the name is empty, and either refuses the
    // line.
    int const plus = line.Find(u"+");
    if (plus <= 0 || HoldsControl(line))
        return false;
    String const rest = line.Mid(static_cast<size_t>(plus) + 1);
    int const second = rest.Find(u"+");
    // "Ham+Hamlet+AB12" gives name "Ham", original "Hamlet" and code "AB12", while "Ham+Hamlet"
    // leaves the code empty; a third '+' stays in the code, which then fails the safe-name test.
    ProductionEntry parsed{line.Left(static_cast<size_t>(plus)),
                           second < 0 ? rest : rest.Left(static_cast<size_t>(second)),
                           second < 0 ? String() : rest.Mid(static_cast<size_t>(second) + 1)};
    // A code after a second '+' must be non-empty letters and digits, so "Ham+Hamlet+" is refused.
    if (parsed.originalName.IsEmpty() || (second >= 0 && !IsFileSafeName(parsed.code)))
        return false;
    entry = parsed;
    return true;
}

String FormatProductionEntry(ProductionEntry const& entry)
{
    // This mirrors the parse: an empty code leaves out its '+', so a two-part line reads back the
    // same.
    String line = entry.name + u"+" + entry.originalName;
    if (!entry.code.IsEmpty())
        line << u"+" << entry.code;
    return line;
}

bool ParseJobEntry(String const& line, JobEntry& entry)
{
    int const mark = line.FindLast(kCodeMark);
    if (mark < 0)
        return false;
    String const codes = line.Mid(static_cast<size_t>(mark) + String(kCodeMark).Len());
    int const blank = codes.Find(u" ");
    // A blank of 0 or below means an empty production code, and the second test means an empty
    // crew code; "Tour PC: X9 7" gives "Tour", "X9", "7", and the crew code may itself hold
    // spaces.
    if (blank <= 0 || static_cast<size_t>(blank) + 1 >= codes.Len())
        return false;
    entry = {line.Left(static_cast<size_t>(mark)), codes.Left(static_cast<size_t>(blank)),
             codes.Mid(static_cast<size_t>(blank) + 1)};
    return true;
}

String FormatJobEntry(JobEntry const& entry)
{
    return entry.name + kCodeMark + entry.productionCode + u" " + entry.crewCode;
}

// The code is cut into pairs joined by " - ", with everything from the ninth character on kept as
// one group: "ABCDEFGHIJKL" gives "AB - CD - EF - GH - IJKL", and "ABC" gives "AB - C".
String SplitCode(String code)
{
    String split;
    for (size_t i = 0; i < code.Len(); i += 2) {
        if (i == 8) {
            split << u" - " << code.Mid(i);
            break;
        }
        if (i > 0)
            split << u" - ";
        split << code.Mid(i, 2);
    }
    return split;
}

String CodeShown(ProductionEntry const& entry)
{
    return entry.code.IsEmpty() ? String() : SplitCode(entry.code);
}

// Job codes are shown as stored, without grouping.
String CodeShown(JobEntry const& entry) { return entry.productionCode; }
