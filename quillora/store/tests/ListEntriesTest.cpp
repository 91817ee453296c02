// The lines of the stored production and job lists: read into entries and written back as they were.
#include <gtest/gtest.h>

#include <string>

#include "store/ListEntries.h"
#include "zepgen/String.h"

using ZEP::String;

namespace {

std::string U8(String const& s) { return ZEP::ToStdUTF8(s); }

TEST(ListEntries, AProductionLineIsReadIntoItsPartsAndWrittenBackAsItWas)
{
    struct Case {
        char16_t const* line;
        bool read;
        char const* name;
        char const* originalName;
        char const* code;
    } const cases[] = {
        {u"Hamlet+Hamlet", true, "Hamlet", "Hamlet", ""},
        {u"Romeo and Juliet+Romeo and Juliet 2+P123456789", true, "Romeo and Juliet", "Romeo and Juliet 2",
         "P123456789"},
        {u"Zoë's Dream+Zoë's Dream+p1", true, "Zoë's Dream", "Zoë's Dream", "p1"},
        {u"Офелия+Офелия 2", true, "Офелия", "Офелия 2", ""},
        {u"Hamlet PC: P1 C1+Hamlet PC: P1 C1", true, "Hamlet PC: P1 C1", "Hamlet PC: P1 C1", ""},
        {u"A+B+C+D", false, "", "", ""},
        {u"Hamlet+Hamlet+P1 - 23", false, "", "", ""},
        {u"Hamlet+Hamlet+", false, "", "", ""},
        {u"Hamlet+", false, "", "", ""},
        {u"+Hamlet", false, "", "", ""},
        {u"Hamlet", false, "", "", ""},
        {u"Ham\tlet+Hamlet", false, "", "", ""},
        {u"Hamlet+Ham\uFFFDlet", false, "", "", ""},
        {u"", false, "", "", ""},
    };
    for (auto const& c : cases) {
        ProductionEntry entry{u"-", u"-", u"-"};
        ASSERT_EQ(ParseProductionEntry(c.line, entry), c.read) << U8(c.line);
        if (!c.read) {
            EXPECT_EQ(entry, (ProductionEntry{u"-", u"-", u"-"})) << U8(c.line);
            continue;
        }
        EXPECT_EQ(U8(entry.name), c.name);
        EXPECT_EQ(U8(entry.originalName), c.originalName);
        EXPECT_EQ(U8(entry.code), c.code);
        EXPECT_EQ(U8(FormatProductionEntry(entry)), U8(c.line));
    }
}

TEST(ListEntries, AJobLineIsReadAtTheLastCodeMarkAndWrittenBackAsItWas)
{
    struct Case {
        char16_t const* line;
        bool read;
        char const* name;
        char const* code;
        char const* crew;
    } const cases[] = {
        {u"Hamlet PC: P123456789 C123456789", true, "Hamlet", "P123456789", "C123456789"},
        {u"A PC: B PC: P1 C1", true, "A PC: B", "P1", "C1"},
        {u"Zoë's Play + Hamlet PC: P1 C2", true, "Zoë's Play + Hamlet", "P1", "C2"},
        {u"Офелия PC: P1 ?", true, "Офелия", "P1", "?"},
        {u"Hamlet PC: P1 C1 C2", true, "Hamlet", "P1", "C1 C2"},
        {u" PC: P1 C1", true, "", "P1", "C1"},
        {u"Hamlet P123456789 C123456789", false, "", "", ""},
        {u"Hamlet PC: P123456789", false, "", "", ""},
        {u"Hamlet PC: P123456789 ", false, "", "", ""},
        {u"Hamlet PC:  C1", false, "", "", ""},
        {u"", false, "", "", ""},
    };
    for (auto const& c : cases) {
        JobEntry entry{u"-", u"-", u"-"};
        ASSERT_EQ(ParseJobEntry(c.line, entry), c.read) << U8(c.line);
        if (!c.read) {
            EXPECT_EQ(entry, (JobEntry{u"-", u"-", u"-"})) << U8(c.line);
            continue;
        }
        EXPECT_EQ(U8(entry.name), c.name);
        EXPECT_EQ(U8(entry.productionCode), c.code);
        EXPECT_EQ(U8(entry.crewCode), c.crew);
        EXPECT_EQ(U8(FormatJobEntry(entry)), U8(c.line));
    }
}

// Two entries of one name are told apart by their codes, a production's split as codes are shown.
TEST(ListEntries, OnlyANameSharedWithAnotherEntryIsShownWithItsCode)
{
    ProductionEntries productions;
    for (ProductionEntry const& entry :
         {ProductionEntry{u"Hamlet", u"Hamlet", u"P123456789"}, ProductionEntry{u"Hamlet", u"Hamlet 2", u""},
          ProductionEntry{u"Zoë's Dream", u"Zoë's Dream", u"P2"}})
        productions.Add(entry);
    EXPECT_EQ(U8(NameShown(productions, 0)), "Hamlet (P1 - 23 - 45 - 67 - 89)");
    EXPECT_EQ(U8(NameShown(productions, 1)), "Hamlet");
    EXPECT_EQ(U8(NameShown(productions, 2)), "Zoë's Dream");

    JobEntries jobs;
    for (JobEntry const& entry : {JobEntry{u"Hamlet", u"P111111111", u"C1"},
                                  JobEntry{u"Hamlet", u"P2", u"C2"}, JobEntry{u"Офелия", u"P3", u"C3"}})
        jobs.Add(entry);
    EXPECT_EQ(U8(NameShown(jobs, 0)), "Hamlet (P111111111)");
    EXPECT_EQ(U8(NameShown(jobs, 1)), "Hamlet (P2)");
    EXPECT_EQ(U8(NameShown(jobs, 2)), "Офелия");
}

} // namespace
