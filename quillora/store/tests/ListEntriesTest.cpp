// The lines of the stored production and job lists: read into entries and written back as they were.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "store/ListEntries.h"
#include "zepgen/String.h"

using ZEP::String;

namespace {

// Converts to UTF-8 so gtest can compare the parts with plain string literals and print a failing
// line in readable form.
std::string U8(String const& s) { return ZEP::ToStdUTF8(s); }

// A stored line, whether it is read, and the three parts read from it.
struct Case {
    char16_t const* line;
    bool read;
    // The parts follow Parts() below: a production's name, original name and code, or a job's
    // name, production code and crew code; for a line that is not read they stay empty and are
    // never compared.
    std::array<std::string, 3> parts;
};

std::array<std::string, 3> Parts(ProductionEntry const& entry)
{
    return {U8(entry.name), U8(entry.originalName), U8(entry.code)};
}

std::array<std::string, 3> Parts(JobEntry const& entry)
{
    return {U8(entry.name), U8(entry.productionCode), U8(entry.crewCode)};
}

// Each line that is read is written back as it was; one that is not leaves the entry untouched.
template <typename Entry>
void ExpectReadAndWrittenBack(std::vector<Case> const& cases, bool (*parse)(String const&, Entry&),
                              String (*format)(Entry const&))
{
    for (Case const& c : cases) {
        // Each field starts as "-", so a parse that fails but still writes any field shows up
        // against the fresh "-" entry.
        Entry entry{u"-", u"-", u"-"};
        ASSERT_EQ(parse(c.line, entry), c.read) << U8(c.line);
        EXPECT_EQ(Parts(entry), c.read ? c.parts : Parts(Entry{u"-", u"-", u"-"})) << U8(c.line);
        if (c.read) {
            // Writing back must give the exact line, so "Hamlet+Hamlet" with its empty code
            // returns without a trailing "+".
            EXPECT_EQ(U8(format(entry)), U8(c.line));
        }
    }
}

TEST(ListEntries, AProductionLineIsReadIntoItsPartsAndWrittenBackAsItWas)
{
    // The refused lines here have four parts, a code with spaces and dashes, an empty first or
    // last part, no "+", a tab, a replacement character, or nothing at all.
    ExpectReadAndWrittenBack<ProductionEntry>(
        {
            {u"Hamlet+Hamlet", true, {"Hamlet", "Hamlet", ""}},
            {u"Romeo and Juliet+Romeo and Juliet 2+P123456789",
             true,
             {"Romeo and Juliet", "Romeo and Juliet 2", "P123456789"}},
            {u"Zoë's Dream+Zoë's Dream+p1", true, {"Zoë's Dream", "Zoë's Dream", "p1"}},
            {u"Офелия+Офелия 2", true, {"Офелия", "Офелия 2", ""}},
            {u"Hamlet PC: P1 C1+Hamlet PC: P1 C1", true, {"Hamlet PC: P1 C1", "Hamlet PC: P1 C1", ""}},
            {u"A+B+C+D", false, {}},
            {u"Hamlet+Hamlet+P1 - 23", false, {}},
            {u"Hamlet+Hamlet+", false, {}},
            {u"Hamlet+", false, {}},
            {u"+Hamlet", false, {}},
            {u"Hamlet", false, {}},
            {u"Ham\tlet+Hamlet", false, {}},
            {u"Hamlet+Ham\uFFFDlet", false, {}},
            {u"", false, {}},
        },
        ParseProductionEntry, FormatProductionEntry);
}

TEST(ListEntries, AJobLineIsReadAtTheLastCodeMarkAndWrittenBackAsItWas)
{
    // The name ends at the last " PC: ", so "A PC: B PC: P1 C1" gives the name "A PC: B";
    // everything after the first space following the production code is the crew code, so "C1 C2"
    // is kept whole. A crew code that is missing or empty, or an empty production code, refuses
    // the line.
    ExpectReadAndWrittenBack<JobEntry>(
        {
            {u"Hamlet PC: P123456789 C123456789", true, {"Hamlet", "P123456789", "C123456789"}},
            {u"A PC: B PC: P1 C1", true, {"A PC: B", "P1", "C1"}},
            {u"Zoë's Play + Hamlet PC: P1 C2", true, {"Zoë's Play + Hamlet", "P1", "C2"}},
            {u"Офелия PC: P1 ?", true, {"Офелия", "P1", "?"}},
            {u"Hamlet PC: P1 C1 C2", true, {"Hamlet", "P1", "C1 C2"}},
            {u" PC: P1 C1", true, {"", "P1", "C1"}},
            {u"Hamlet P123456789 C123456789", false, {}},
            {u"Hamlet PC: P123456789", false, {}},
            {u"Hamlet PC: P123456789 ", false, {}},
            {u"Hamlet PC:  C1", false, {}},
            {u"", false, {}},
        },
        ParseJobEntry, FormatJobEntry);
}

// Two entries of one name are told apart by their codes, a production's split as codes are shown.
TEST(ListEntries, OnlyANameSharedWithAnotherEntryIsShownWithItsCode)
{
    ProductionEntries productions;
    for (ProductionEntry const& entry :
         {ProductionEntry{u"Hamlet", u"Hamlet", u"P123456789"}, ProductionEntry{u"Hamlet", u"Hamlet 2", u""},
          ProductionEntry{u"Zoë's Dream", u"Zoë's Dream", u"P2"}})
        productions.Add(entry);
    // The code P123456789 is shown in groups, "P1 - 23 - 45 - 67 - 89"; the second Hamlet has no
    // code and is shown by its name alone.
    EXPECT_EQ(U8(NameShown(productions, 0)), "Hamlet (P1 - 23 - 45 - 67 - 89)");
    EXPECT_EQ(U8(NameShown(productions, 1)), "Hamlet");
    EXPECT_EQ(U8(NameShown(productions, 2)), "Zoë's Dream");

    JobEntries jobs;
    for (JobEntry const& entry : {JobEntry{u"Hamlet", u"P111111111", u"C1"},
                                  JobEntry{u"Hamlet", u"P2", u"C2"}, JobEntry{u"Офелия", u"P3", u"C3"}})
        jobs.Add(entry);
    // A job's production code is shown as stored, without grouping.
    EXPECT_EQ(U8(NameShown(jobs, 0)), "Hamlet (P111111111)");
    EXPECT_EQ(U8(NameShown(jobs, 1)), "Hamlet (P2)");
    EXPECT_EQ(U8(NameShown(jobs, 2)), "Офелия");
}

} // namespace
