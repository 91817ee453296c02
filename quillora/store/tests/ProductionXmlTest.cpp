// The Production element of the production files: what is written from a record, what a file
// reads as, files edited in place, and malformed files refused without touching the record.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/testing/TestApp.h"
#include "store/ProductionStore.h"
#include "testsupport/AllocationCounter.h"
#include "testsupport/TempFolder.h"
#include "testsupport/ZepText.h"
#include "zepxml/XML.h"

using testsupport::ErrorText;
using ZEP::String;

namespace {

// Each line ends in CR LF, the last one included, which is how the written files end their lines.
std::string Lines(std::vector<std::string> const& lines)
{
    std::string text;
    for (auto const& line : lines)
        text += line + "\r\n";
    return text;
}

std::string const kHeader = "<?xml version=\"1.0\"?>";

// Gives the five crew elements in the file's fixed order SM, ASM, Sound, Lights, Props, each
// taking the value at the same position, so values must hold at least five entries.
std::vector<std::string> CrewLines(std::string const& indent, std::vector<char const*> const& values)
{
    char const* const names[] = {"SM", "ASM", "Sound", "Lights", "Props"};
    std::vector<std::string> lines;
    for (size_t i = 0; i < 5; ++i)
        lines.push_back(indent + "<" + names[i] + ">" + values[i] + "</" + names[i] + ">");
    return lines;
}

template <typename T> void Append(std::vector<T>& to, std::vector<T> const& more)
{
    to.insert(to.end(), more.begin(), more.end());
}

// The file that the record of Company() is written as.
std::string CompanyFile()
{
    // Characters, personnel and each person's roles appear sorted (Ann, Bob, Cat), while scenes
    // keep their order and duplicates; Cat has no roles, so her Person has no Characters element.
    std::vector<std::string> lines = {
        kHeader,
        "<QuilloraProduction>",
        "\t<Production>",
        "\t\t<Name>Romeo & Juliet</Name>",
        "\t\t<OriginalName>Romeo & Juliet</OriginalName>",
        "\t\t<Writer>W. Shakespeare</Writer>",
        "\t\t<Book>First Folio, 1623</Book>",
        "\t\t<ProductionCode>P123456789</ProductionCode>",
        "\t\t<Characters>",
        "\t\t\t<Character>Juliet</Character>",
        "\t\t\t<Character>Nurse</Character>",
        "\t\t\t<Character>Romeo</Character>",
        "\t\t</Characters>",
        "\t\t<Personnel>",
        "\t\t\t<Person Name=\"Ann\" Email=\"ann@example.org\">",
    };
    Append(lines, CrewLines("\t\t\t\t", {"no", "no", "no", "yes", "no"}));
    Append(lines,
           {
               "\t\t\t\t<Characters>",
               "\t\t\t\t\t<Character Principal=\"no\" Understudy=\"yes\">Romeo</Character>",
               "\t\t\t\t</Characters>",
               "\t\t\t</Person>",
               "\t\t\t<Person Name=\"Bob\" Email=\"bob@example.org\">",
           });
    Append(lines, CrewLines("\t\t\t\t", {"no", "yes", "yes", "no", "yes"}));
    Append(lines,
           {
               "\t\t\t\t<Characters>",
               "\t\t\t\t\t<Character Principal=\"no\" Understudy=\"no\">Juliet</Character>",
               "\t\t\t\t\t<Character Principal=\"yes\" Understudy=\"no\">Romeo</Character>",
               "\t\t\t\t</Characters>",
               "\t\t\t</Person>",
               "\t\t\t<Person Name=\"Cat\" Email=\"cat@example.org\">",
           });
    Append(lines, CrewLines("\t\t\t\t", {"yes", "no", "no", "no", "no"}));
    Append(lines,
           {
               "\t\t\t</Person>",
               "\t\t</Personnel>",
               "\t\t<Scenes>",
               "\t\t\t<Scene>Verona, a public place</Scene>",
               "\t\t\t<Scene>Capulet's orchard</Scene>",
               "\t\t\t<Scene>Verona, a public place</Scene>",
               "\t\t</Scenes>",
               "\t</Production>",
               "</QuilloraProduction>",
           });
    return Lines(lines);
}

// Characters and persons are added in an order different from the file's, so the expected file
// checks that writing sorts them.
ProductionRecord Company()
{
    ProductionRecord record(u"Romeo & Juliet", u"Romeo & Juliet", u"W. Shakespeare", u"First Folio, 1623");
    record.ProductionCode = u"P123456789";
    for (char16_t const* character : {u"Romeo", u"Nurse", u"Juliet"})
        record.Characters.AddWithSort(character);
    PersonnelEntry& cat = record.AddPerson(u"Cat", u"cat@example.org");
    cat.SM = true;
    PersonnelEntry& bob = record.AddPerson(u"Bob", u"bob@example.org");
    // These flags give Bob's crew line no, yes, yes, no, yes in the file's order SM, ASM, Sound,
    // Lights, Props.
    bob.ASM = bob.Sound = bob.Props = true;
    bob.SetActingRole(u"Romeo", true, false);
    bob.SetActingRole(u"Juliet", false, false);
    PersonnelEntry& ann = record.AddPerson(u"Ann", u"ann@example.org");
    ann.Lights = true;
    ann.SetActingRole(u"Romeo", false, true);
    for (char16_t const* scene : {u"Verona, a public place", u"Capulet's orchard", u"Verona, a public place"})
        record.AppendScene(scene);
    return record;
}

// A company as users have them: accents, marks, Cyrillic, apostrophes and ampersands in every
// text, several roles a person, a role for a character not listed, blanks at the ends of texts.
ProductionRecord Troupe()
{
    // The double blank in the original name is collapsed by the constructor, so the file shows a
    // single space.
    ProductionRecord record(u"Love's Labour's Lost & Found", u"Love's  Labour's Lost & Found",
                            u"Zoë Ærø-Łódź", u"Первое издание & Co");
    record.ProductionCode = u"P000000815";
    for (char16_t const* character :
         {u"Офелия", u"Ægir", u"King's Fool", u"Nurse & Friar", u"Zoë", u"Ophelia", u" Holofernes "})
        record.Characters.AddWithSort(character);
    PersonnelEntry& zoe = record.AddPerson(u"Zoë Ærø-Łódź", u"zoe@example.org");
    zoe.SM = zoe.Props = true;
    zoe.SetActingRole(u"Офелия", true, false);
    zoe.SetActingRole(u"King's Fool", false, true);
    zoe.SetActingRole(u"Zoë", false, false);
    PersonnelEntry& olga = record.AddPerson(u"Офелия Петрова", u"olga@пример.рф");
    olga.Sound = true;
    olga.SetActingRole(u"Ophelia", true, false);
    olga.SetActingRole(u"Офелия", false, true);
    PersonnelEntry& sean = record.AddPerson(u"Seán O'Brien", u"sean.o'brien@example.org");
    // Hamlet is not a listed character, so this role does not appear in the expected file.
    sean.SetActingRole(u"Hamlet", true, false);
    sean.SetActingRole(u"Nurse & Friar", true, true);
    sean.SetActingRole(u"Ægir", false, false);
    // An empty e-mail is written as Email="", and a person with crew flags but no roles gets no
    // Characters element.
    PersonnelEntry& crew = record.AddPerson(u"Smith & Jones", u"");
    crew.ASM = crew.Lights = true;
    // The end blanks of the first scene are trimmed on writing, the tab inside the third is kept,
    // and the duplicate last scene stays.
    for (char16_t const* scene : {u" Act 1, scene 1: the King's park ", u"Act 2 & 3: дом Капулетти",
                                  u"Act 5: 🎭 the masque\tat night", u"Act 1, scene 1: the King's park"})
        record.AppendScene(scene);
    return record;
}

// The file that the record of Troupe() is written as, byte for byte.
std::string TroupeFile()
{
    std::vector<std::string> lines = {
        kHeader,
        "<QuilloraProduction>",
        "\t<Production>",
        "\t\t<Name>Love's Labour's Lost & Found</Name>",
        "\t\t<OriginalName>Love's Labour's Lost & Found</OriginalName>",
        "\t\t<Writer>Zoë Ærø-Łódź</Writer>",
        "\t\t<Book>Первое издание & Co</Book>",
        "\t\t<ProductionCode>P000000815</ProductionCode>",
        "\t\t<Characters>",
        "\t\t\t<Character>Holofernes</Character>",
        "\t\t\t<Character>King's Fool</Character>",
        "\t\t\t<Character>Nurse & Friar</Character>",
        "\t\t\t<Character>Ophelia</Character>",
        "\t\t\t<Character>Zoë</Character>",
        "\t\t\t<Character>Ægir</Character>",
        "\t\t\t<Character>Офелия</Character>",
        "\t\t</Characters>",
        "\t\t<Personnel>",
        "\t\t\t<Person Name=\"Seán O'Brien\" Email=\"sean.o'brien@example.org\">",
    };
    Append(lines, CrewLines("\t\t\t\t", {"no", "no", "no", "no", "no"}));
    Append(lines,
           {
               "\t\t\t\t<Characters>",
               "\t\t\t\t\t<Character Principal=\"yes\" Understudy=\"yes\">Nurse & Friar</Character>",
               "\t\t\t\t\t<Character Principal=\"no\" Understudy=\"no\">Ægir</Character>",
               "\t\t\t\t</Characters>",
               "\t\t\t</Person>",
               "\t\t\t<Person Name=\"Smith & Jones\" Email=\"\">",
           });
    Append(lines, CrewLines("\t\t\t\t", {"no", "yes", "no", "yes", "no"}));
    Append(lines,
           {
               "\t\t\t</Person>",
               "\t\t\t<Person Name=\"Zoë Ærø-Łódź\" Email=\"zoe@example.org\">",
           });
    Append(lines, CrewLines("\t\t\t\t", {"yes", "no", "no", "no", "yes"}));
    Append(lines,
           {
               "\t\t\t\t<Characters>",
               "\t\t\t\t\t<Character Principal=\"no\" Understudy=\"yes\">King's Fool</Character>",
               "\t\t\t\t\t<Character Principal=\"no\" Understudy=\"no\">Zoë</Character>",
               "\t\t\t\t\t<Character Principal=\"yes\" Understudy=\"no\">Офелия</Character>",
               "\t\t\t\t</Characters>",
               "\t\t\t</Person>",
               "\t\t\t<Person Name=\"Офелия Петрова\" Email=\"olga@пример.рф\">",
           });
    Append(lines, CrewLines("\t\t\t\t", {"no", "no", "yes", "no", "no"}));
    Append(lines,
           {
               "\t\t\t\t<Characters>",
               "\t\t\t\t\t<Character Principal=\"yes\" Understudy=\"no\">Ophelia</Character>",
               "\t\t\t\t\t<Character Principal=\"no\" Understudy=\"yes\">Офелия</Character>",
               "\t\t\t\t</Characters>",
               "\t\t\t</Person>",
               "\t\t</Personnel>",
               "\t\t<Scenes>",
               "\t\t\t<Scene>Act 1, scene 1: the King's park</Scene>",
               "\t\t\t<Scene>Act 2 & 3: дом Капулетти</Scene>",
               "\t\t\t<Scene>Act 5: 🎭 the masque\tat night</Scene>",
               "\t\t\t<Scene>Act 1, scene 1: the King's park</Scene>",
               "\t\t</Scenes>",
               "\t</Production>",
               "</QuilloraProduction>",
           });
    return Lines(lines);
}

// A company of that many persons (5/8 as many characters, half as many scenes), most with a role,
// every third with a second one.
ProductionRecord LargeCompany(int persons)
{
    static char const* const names[] = {"Zoë Ærø-Łódź", "Офелия Петрова", "Seán O'Brien", "Smith & Jones"};
    // With 80 persons there are 50 characters, and role numbers wrap modulo that count, so persons
    // must be at least 2 or the modulo would divide by zero.
    int const characters = persons * 5 / 8;
    ProductionRecord record(u"The Winter's Tale", u"The Winter's Tale", u"W. Shakespeare", u"First Folio");
    for (int c = 0; c < characters; ++c)
        record.Characters.AddWithSort(ZEP::FromStdUTF8("Character " + std::to_string(c)));
    for (int p = 0; p < persons; ++p) {
        std::string const n = std::to_string(p);
        // The four names repeat, and the index suffix keeps every personnel key unique.
        PersonnelEntry& person = record.AddPerson(ZEP::FromStdUTF8(names[p % 4] + (" " + n)),
                                                  ZEP::FromStdUTF8("person" + n + "@example.org"));
        person.Lights = p % 3 == 1;
        // The first three quarters of the persons are principals, and every third person is also
        // understudy of the character seven further on; p = 0 is principal of Character 0 and
        // understudy of Character 7.
        if (p < persons * 3 / 4)
            person.SetActingRole(ZEP::FromStdUTF8("Character " + std::to_string(p % characters)), true,
                                 false);
        if (p % 3 == 0)
            person.SetActingRole(ZEP::FromStdUTF8("Character " + std::to_string((p + 7) % characters)), false,
                                 true);
    }
    for (int scene = 0; scene < persons / 2; ++scene)
        record.AppendScene(ZEP::FromStdUTF8("Act " + std::to_string(scene) + ": a room in the palace"));
    return record;
}

// Every field of a record, roles for unlisted characters included, as one text.
std::string Describe(ProductionRecord const& record)
{
    std::string text = ZEP::ToStdUTF8(record.Name) + "|" + ZEP::ToStdUTF8(record.OriginalName) + "|" +
        ZEP::ToStdUTF8(record.Writer) + "|" + ZEP::ToStdUTF8(record.Book) + "|" +
        ZEP::ToStdUTF8(record.ProductionCode) + "\ncharacters:";
    for (size_t i = 0; i < record.Characters.Size(); ++i)
        text += " [" + ZEP::ToStdUTF8(record.Characters[i]) + "]";
    for (size_t i = 0; i < record.Personnel.Size(); ++i) {
        PersonnelEntry const& p = record.Personnel.ValueAt(i);
        // The key and Name are both shown, and the flags follow in the order SM, ASM, Lights,
        // Sound, Props, not the file's order, so "00100" means Lights alone.
        text += "\nperson " + ZEP::ToStdUTF8(record.Personnel.KeyAt(i)) + " " + ZEP::ToStdUTF8(p.Name) + " " +
            ZEP::ToStdUTF8(p.Email) + " " + std::to_string(p.SM) + std::to_string(p.ASM) +
            std::to_string(p.Lights) + std::to_string(p.Sound) + std::to_string(p.Props);
        for (size_t r = 0; r < p.Roles.Size(); ++r) {
            ActingRole const& role = p.Roles.ValueAt(r);
            text += " (" + ZEP::ToStdUTF8(role.Character) + " " + std::to_string(role.Principal) +
                std::to_string(role.Understudy) + ")";
        }
    }
    text += "\nscenes:";
    for (size_t i = 0; i < record.Scenes.Size(); ++i)
        text += " [" + ZEP::ToStdUTF8(record.Scenes[i]) + "]";
    return text;
}

// The record read from the text of a file; the error text, "" for none.
std::string Read(std::string const& file, ProductionRecord& record)
{
    ZEP::XML document;
    // A parse failure is prefixed "XML: ", which keeps it apart from a record refusal; the
    // malformed-file test checks that refusals never start with it.
    std::string const parse = ErrorText(document.ReadText(ZEP::FromStdUTF8(file)));
    if (!parse.empty())
        return "XML: " + parse;
    return ErrorText(ReadProductionRecord(document, record));
}

std::string Written(ProductionRecord const& record)
{
    // The top tag matches the one written by the store, so this text can be compared with a file
    // byte for byte.
    ZEP::XML document(u"QuilloraProduction");
    WriteProductionRecord(record, document);
    return ZEP::ToStdUTF8(document.GetText());
}

// A production file around the given lines of the Production element.
std::string ProductionFile(std::vector<std::string> const& inside,
                           std::string const& top = "QuilloraProduction")
{
    // Each given line gets two tabs, placing it inside Production; top lets a case use a different
    // top tag.
    std::vector<std::string> lines = {kHeader, "<" + top + ">", "\t<Production>"};
    for (auto const& line : inside)
        lines.push_back("\t\t" + line);
    Append(lines, {"\t</Production>", "</" + top + ">"});
    return Lines(lines);
}

// The four elements whose absence makes the reader refuse a file.
std::vector<std::string> const kNames = {"<Name>N</Name>", "<OriginalName>O</OriginalName>",
                                         "<Writer>W</Writer>", "<Book>B</Book>"};

std::vector<std::string> WithNames(std::vector<std::string> const& more)
{
    std::vector<std::string> lines = kNames;
    Append(lines, more);
    return lines;
}

} // namespace

class ProductionXmlTest : public ::testing::Test {
protected:
    void SetUp() override { app.dataFolder = testsupport::ZPath(dir.Root()); }

    testsupport::TempFolder dir;
    ZEP::testing::TestApp app;
    // No user: these uses make no request.
    ZEP::String const noUser;
    ProductionStore store{app, noUser, noUser};
};

TEST_F(ProductionXmlTest, TheProductionFileHoldsTheElementsInOrder)
{
    store.currentProduction = std::make_unique<ProductionRecord>(Company());
    // The path comes from the safe original name, so "Romeo & Juliet" is written as
    // RomeoJuliet_Production.xml.
    store.SetProductionPaths(store.currentProduction->OriginalName);
    ASSERT_EQ(ErrorText(store.WriteProductionXml()), "");
    EXPECT_EQ(testsupport::ReadFile(dir / "RomeoJuliet_Production.xml"), CompanyFile());
}

TEST_F(ProductionXmlTest, AFileWithAccentsMarksAndAmpersandsKeepsItsBytes)
{
    store.currentProduction = std::make_unique<ProductionRecord>(Troupe());
    store.SetProductionPaths(store.currentProduction->OriginalName);
    ASSERT_EQ(ErrorText(store.WriteProductionXml()), "");
    EXPECT_EQ(testsupport::ReadFile(dir / "LovesLaboursLostFound_Production.xml"), TroupeFile());
    // The text of WriteProductionRecord alone equals the file, so the store's write puts exactly
    // the document's text on disk.
    EXPECT_EQ(Written(Troupe()), TroupeFile());
}

// The heap work of a write grows with the file, not with the elements in it: a large company
// costs only the output buffer's few doublings more than a small one.
TEST_F(ProductionXmlTest, WritingALargeCompanyCostsFewAllocations)
{
    struct Cost {
        long allocations;
        long bytes;
        size_t file;
    };
    // The first write runs uncounted; only the second, with the record and paths already set, is
    // measured.
    auto write = [this](int persons) {
        store.currentProduction = std::make_unique<ProductionRecord>(LargeCompany(persons));
        store.SetProductionPaths(store.currentProduction->OriginalName);
        EXPECT_EQ(ErrorText(store.WriteProductionXml()), "");
        std::atomic<long> allocations{0};
        std::atomic<long> bytes{0};
        {
            testsupport::CountAllocations countAllocations(allocations);
            testsupport::CountAllocatedBytes countBytes(bytes);
            EXPECT_EQ(ErrorText(store.WriteProductionXml()), "");
        }
        return Cost{allocations, bytes, testsupport::ReadFile(dir / "TheWintersTale_Production.xml").size()};
    };
    Cost const small = write(80);
    Cost const large = write(8000);
    // The large company has 100 times the persons of the small one, yet may cost only 16 more
    // allocations.
    EXPECT_LE(large.allocations, small.allocations + 16);
    // All bytes allocated during the write stay within four times the size of the file produced.
    EXPECT_LE(large.bytes, 4 * static_cast<long>(large.file));
}

// Reading grows the record's lists once, not by a fixed step: the bytes allocated per person
// stay the same for ten times as many persons.
TEST_F(ProductionXmlTest, ReadingALargeCompanyAllocatesAlikeForEveryPerson)
{
    auto bytesPerPerson = [this](int persons) {
        std::string const path = dir / "large.xml";
        ZEP::XML written(u"QuilloraProduction");
        WriteProductionRecord(LargeCompany(persons), written);
        EXPECT_EQ(ErrorText(written.Write(ZEP::FromStdUTF8(path))), "");
        ZEP::XML document;
        EXPECT_EQ(ErrorText(document.ReadFile(ZEP::FromStdUTF8(path))), "");
        ProductionRecord record;
        std::atomic<long> bytes{0};
        {
            testsupport::CountAllocatedBytes count(bytes);
            EXPECT_EQ(ErrorText(ReadProductionRecord(document, record)), "");
        }
        EXPECT_EQ(record.Personnel.Size(), static_cast<size_t>(persons));
        // Dividing by the number of persons lets the two sizes be compared directly.
        return static_cast<double>(bytes) / persons;
    };
    double const small = bytesPerPerson(2000);
    double const large = bytesPerPerson(20000);
    // Ten times the persons may cost at most 10% more bytes per person.
    EXPECT_LE(large, small * 1.1);
}

TEST_F(ProductionXmlTest, WritingReplacesTheFile)
{
    // The old file is 100000 bytes of 'x', far longer than the new one; the read-back below parses
    // only if none of it is left behind.
    testsupport::WriteFile(dir / "N_Production.xml", std::string(100000, 'x'));
    store.currentProduction = std::make_unique<ProductionRecord>(u"N", u"N", u"W", u"B");
    store.SetProductionPaths(u"N");
    ASSERT_EQ(ErrorText(store.WriteProductionXml()), "");
    ProductionRecord back;
    EXPECT_EQ(Read(testsupport::ReadFile(dir / "N_Production.xml"), back), "");
    EXPECT_EQ(Describe(back), Describe(*store.currentProduction));
}

TEST_F(ProductionXmlTest, WritingWithoutAnOpenProductionOrAFolderFails)
{
    store.SetProductionPaths(u"N");
    // With no current production the write fails and creates no file.
    EXPECT_NE(ErrorText(store.WriteProductionXml()), "");
    EXPECT_FALSE(dir.Exists("N_Production.xml"));

    app.dataFolder = testsupport::ZPath(dir / "missing");
    // The paths are built when SetProductionPaths is called, so it is called again after the data
    // folder changes to one that does not exist.
    store.SetProductionPaths(u"N");
    store.currentProduction = std::make_unique<ProductionRecord>(u"N", u"N", u"W", u"B");
    EXPECT_NE(ErrorText(store.WriteProductionXml()), "");
}

// Reading and writing again gives the same bytes for self-closing empty lists, empty texts, an
// empty Character and a person whose only element content is crew flags.
TEST_F(ProductionXmlTest, AFileReadAndWrittenAgainIsTheSameBytes)
{
    std::string const files[] = {
        CompanyFile(),
        // No code, nothing listed.
        ProductionFile(WithNames({"<Characters />", "<Personnel />", "<Scenes />"})),
        // A person without roles, empty texts, a job's top tag.
        ProductionFile({"<Name>Job</Name>",
                        "<OriginalName>Job</OriginalName>",
                        "<Writer />",
                        "<Book />",
                        "<ProductionCode>P000000042</ProductionCode>",
                        "<Characters>",
                        "\t<Character />",
                        "\t<Character>Ghost</Character>",
                        "</Characters>",
                        "<Personnel>",
                        "\t<Person Name=\"Zoe\" Email=\"\">",
                        "\t\t<SM>no</SM>",
                        "\t\t<ASM>no</ASM>",
                        "\t\t<Sound>no</Sound>",
                        "\t\t<Lights>no</Lights>",
                        "\t\t<Props>yes</Props>",
                        "\t</Person>",
                        "</Personnel>",
                        "<Scenes>",
                        "\t<Scene>Elsinore</Scene>",
                        "</Scenes>"}),
    };
    for (std::string const& file : files) {
        std::string const path = dir / "p.xml";
        testsupport::WriteFile(path, file);
        ZEP::XML document;
        ASSERT_EQ(ErrorText(document.ReadFile(ZEP::FromStdUTF8(path))), "");
        ProductionRecord record;
        ASSERT_EQ(ErrorText(ReadProductionRecord(document, record)), "");
        // The top tag is taken from the read document, so a file under any top tag is written back
        // under the same one.
        ZEP::XML again(document.TopTag()->GetName());
        WriteProductionRecord(record, again);
        ASSERT_EQ(ErrorText(again.Write(ZEP::FromStdUTF8(path))), "");
        EXPECT_EQ(testsupport::ReadFile(path), file);
    }
}

TEST_F(ProductionXmlTest, ACodelessRecordWritesNoCodeAndReadsBackWithout)
{
    ProductionRecord record = Company();
    // An empty code writes no ProductionCode element, and reading a file without one empties the
    // "stale" code already in the record.
    record.ProductionCode.SetEmpty();
    std::string const file = Written(record);
    EXPECT_EQ(file.find("ProductionCode"), std::string::npos);
    ProductionRecord back;
    back.ProductionCode = u"stale";
    ASSERT_EQ(Read(file, back), "");
    EXPECT_TRUE(back.ProductionCode.IsEmpty());
    EXPECT_EQ(Describe(back), Describe(record));
}

TEST_F(ProductionXmlTest, RolesForCharactersNotListedAreDropped)
{
    ProductionRecord record = Company();
    // With Romeo unlisted, every Romeo role is dropped on writing: Ann loses her only role and her
    // Characters element, and Bob keeps only Juliet.
    record.Characters.Remove(static_cast<size_t>(record.Characters.Find(u"Romeo")));
    // Ann acted only Romeo: no Characters element is left for her.
    std::string const file = Written(record);
    EXPECT_EQ(file.find(">Romeo<"), std::string::npos);
    EXPECT_EQ(file.find("Understudy=\"yes\""), std::string::npos);
    ProductionRecord back;
    ASSERT_EQ(Read(file, back), "");
    // Personnel is read in name order, so index 0 is Ann and index 1 is Bob.
    EXPECT_EQ(back.Personnel.ValueAt(0).Roles.Size(), 0u);
    EXPECT_EQ(back.Personnel.ValueAt(1).Roles.Size(), 1u);
    EXPECT_EQ(Written(back), file);
}

TEST_F(ProductionXmlTest, WhatAFileReadsAs)
{
    struct Case {
        char const* what;
        std::string file;
        std::string record;
    } const cases[] = {
        {"crew flags are exactly yes",
         ProductionFile(
             WithNames({"<Personnel>", "\t<Person Name=\"A\" Email=\"a@x\">", "\t\t<SM>Yes</SM>",
                        "\t\t<ASM>YES</ASM>", "\t\t<Sound>yes </Sound>", "\t\t<Lights>yes</Lights>",
                        "\t\t<Props>true</Props>", "\t</Person>", "</Personnel>"})),
         "N|O|W|B|\ncharacters:\nperson A A a@x 00100\nscenes:"},
        {"no crew elements",
         ProductionFile(WithNames({"<Personnel>", "\t<Person Name=\"A\" Email=\"a@x\" />", "</Personnel>"})),
         "N|O|W|B|\ncharacters:\nperson A A a@x 00000\nscenes:"},
        {"renamed production; texts without blanks at the ends, as written; the original name collapsed",
         ProductionFile({"<Name> B  b </Name>", "<OriginalName>  A   a </OriginalName>", "<Writer>W</Writer>",
                         "<Book>B</Book>", "<Characters>", "\t<Character> Zed </Character>",
                         "\t<Character>Zed</Character>", "</Characters>", "<Scenes>",
                         "\t<Scene>\tAct 1 </Scene>", "</Scenes>"}),
         "B  b|A a|W|B|\ncharacters: [Zed]\nscenes: [Act 1]"},
        {"edited in place: a character, a person and a role added last",
         ProductionFile(
             WithNames({"<Characters>", "\t<Character>Romeo</Character>", "\t<Character>Juliet</Character>",
                        "\t<Character>Abbot</Character>", "</Characters>", "<Personnel>",
                        "\t<Person Name=\"Zed\" Email=\"z@x\">", "\t\t<Characters>",
                        "\t\t\t<Character Principal=\"yes\" Understudy=\"no\">Romeo</Character>",
                        "\t\t\t<Character Principal=\"no\" Understudy=\"yes\">Abbot</Character>",
                        "\t\t</Characters>", "\t\t<Props>yes</Props>", "\t</Person>",
                        "\t<Person Name=\"Al\" Email=\"al@x\" />", "</Personnel>"})),
         "N|O|W|B|\ncharacters: [Abbot] [Juliet] [Romeo]\nperson Al Al al@x 00000\nperson Zed Zed z@x 00001 "
         "(Abbot "
         "01) (Romeo 10)\nscenes:"},
        {"attributes by position, missing role attributes read as no, a role given twice takes its last "
         "flags",
         ProductionFile(WithNames({"<Personnel>", "\t<Person Who=\"Bo\" Mail=\"b@x\" Extra=\"1\">",
                                   "\t\t<Characters>", "\t\t\t<Role Principal=\"yes\">Ghost</Role>",
                                   "\t\t\t<Role Principal=\"Yes\">Hamlet</Role>", "\t\t\t<Role>Ghost</Role>",
                                   "\t\t\t<Role A=\"no\" B=\"yes\">Ophelia</Role>", "\t\t</Characters>",
                                   "\t</Person>", "</Personnel>"})),
         "N|O|W|B|\ncharacters:\nperson Bo Bo b@x 00000 (Ghost 00) (Hamlet 00) (Ophelia 01)\nscenes:"},
        {"a character listed twice is kept once, scenes keep duplicates and order",
         ProductionFile(
             WithNames({"<Characters>", "\t<Character>B</Character>", "\t<Character>A</Character>",
                        "\t<Character>B</Character>", "</Characters>", "<Scenes>", "\t<Scene>2</Scene>",
                        "\t<Scene>1</Scene>", "\t<Scene>2</Scene>", "</Scenes>"})),
         "N|O|W|B|\ncharacters: [A] [B]\nscenes: [2] [1] [2]"},
        {"the first element counts, whatever the top tag and later elements",
         Lines({kHeader, "<CastOrCrewJob>", "\t<Production>", "\t\t<Book>B</Book>", "\t\t<Writer>W</Writer>",
                "\t\t<OriginalName>O</OriginalName>", "\t\t<Name>N</Name>",
                "\t\t<ProductionCode>P1</ProductionCode>", "\t</Production>", "\t<Success>0</Success>",
                "</CastOrCrewJob>"}),
         "N|O|W|B|P1\ncharacters:\nscenes:"},
    };
    for (auto const& c : cases) {
        ProductionRecord record;
        ASSERT_EQ(Read(c.file, record), "") << c.what;
        EXPECT_EQ(Describe(record), c.record) << c.what;
    }
}

TEST_F(ProductionXmlTest, AMalformedFileIsRefusedAndTheRecordKept)
{
    struct Case {
        char const* what;
        std::string file;
        std::string error; // a part of the message
    } const cases[] = {
        {"no Name",
         ProductionFile({"<OriginalName>O</OriginalName>", "<Writer>W</Writer>", "<Book>B</Book>"}), "Name"},
        {"no OriginalName", ProductionFile({"<Name>N</Name>", "<Writer>W</Writer>", "<Book>B</Book>"}),
         "OriginalName"},
        {"no Writer", ProductionFile({"<Name>N</Name>", "<OriginalName>O</OriginalName>", "<Book>B</Book>"}),
         "Writer"},
        {"no Book",
         ProductionFile({"<Name>N</Name>", "<OriginalName>O</OriginalName>", "<Writer>W</Writer>"}), "Book"},
        {"no Production element", Lines({kHeader, "<QuilloraProduction />"}), "Production element"},
        {"a Person without its attributes",
         ProductionFile(WithNames({"<Personnel>", "\t<Person Name=\"A\" Email=\"a@x\" />",
                                   "\t<Person Name=\"B\" />", "</Personnel>"})),
         "Person 2"},
        {"a Person listed twice",
         ProductionFile(WithNames({"<Personnel>", "\t<Person Name=\"A\" Email=\"a@x\" />",
                                   "\t<Person Name=\"A\" Email=\"other@x\" />", "</Personnel>"})),
         "\"A\""},
    };
    ProductionRecord const original = Company();
    for (auto const& c : cases) {
        // Each case starts from an unchanged copy, so the check after it shows a refused read left
        // every field of the record as it was.
        ProductionRecord record = original;
        std::string const error = Read(c.file, record);
        EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(error.rfind("XML: ", 0), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(Describe(record), Describe(original)) << c.what;
    }
}

// A document that holds nothing is refused, and the record keeps all of its contents.
TEST_F(ProductionXmlTest, AnEmptyDocumentIsRefused)
{
    ZEP::XML document;
    ProductionRecord record = Company();
    EXPECT_NE(ErrorText(ReadProductionRecord(document, record)), "");
    EXPECT_EQ(Describe(record), Describe(Company()));
}
