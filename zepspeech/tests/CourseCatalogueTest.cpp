// The course catalogue: its XML form written and read back, merging grade by grade, and the
// catalogue read from course scripts.
#include "CourseScriptFolder.h"

#include "zepspeech/course/PurchasableCombo.h"
#include "zepxml/XML.h"

#include <gtest/gtest.h>

using namespace coursetest;
using namespace ZEP;
using testsupport::ErrorText;
using testsupport::ZPath;

namespace {

// Writes the combo under a fresh "Catalogue" top tag and returns the whole document as UTF-8 text,
// so that two combos can be compared as plain strings and searched for fragments of their written
// form.
std::string XmlText(PurchasableCombo const& combo)
{
    XML document(u"Catalogue");
    combo.WriteXml(document.TopTag());
    return ToStdUTF8(document.GetText());
}

// Reads the numbers by index, in the order the level stores its modules. Comparing the result with
// a vector therefore checks the stored order as well as which modules are present.
std::vector<int> ModuleNumbers(PurchasableLevel const& level)
{
    std::vector<int> numbers;
    for (size_t i = 0; i < level.PurchasableModules().Size(); ++i)
        numbers.push_back(level.PurchasableModules().ValueAt(i).ModuleNo());
    return numbers;
}

// Grades go in as 2 then 1, and modules as 21003 then 21005, so the written form shows whether
// sorting happens. Grade 1 gets no levels at all, and level "4" has empty titles and descriptions,
// so empty lists and empty texts are written too. Only module 21005 carries a version (3) and
// topic titles (three).
PurchasableCombo SampleCombo()
{
    PurchasableCombo combo(u"French", u"English");
    PurchasableModule greetings(u"21005", u"Salutations", u"Dire bonjour", u"Greetings", u"Saying hello");
    greetings.SetSoftwareVersion(3);
    greetings.AddTopicTitle(u"Rencontre", u"Meeting");
    greetings.AddTopicTitle(u"Au revoir", u"Goodbye");
    greetings.AddTopicTitle(u"Merci", u"Thanks");
    PurchasableLevel one(1, u"Niveau un", u"Premiers pas", u"Level one", u"First steps");
    one.AddPurchasableModule(PurchasableModule(21003));
    one.AddPurchasableModule(greetings);
    PurchasableGrade two(2);
    two.AddPurchasableLevel(one);
    // A level built from the text "4" with every title and description empty. The written form
    // gives it levelnumber "4", after level 1.
    two.AddPurchasableLevel(PurchasableLevel(u"4", u"", u"", u"", u""));
    combo.AddPurchasableGrade(two);
    // An empty grade. Grade 2 and this grade each write a "<Levels" tag, so the text holds two of
    // them even though this list is empty.
    combo.AddPurchasableGrade(PurchasableGrade(1));
    return combo;
}

TEST(CourseCatalogue, WrittenAndReadBackEqual)
{
    PurchasableCombo combo = SampleCombo();
    // The round trip goes through a real file in a temporary folder, so both Write and ReadFile
    // are exercised as well as the XML text.
    testsupport::TempFolder folder("catalogue");
    XML written(u"Catalogue");
    combo.WriteXml(written.TopTag());
    std::string path = folder.Path("catalogue.xml");
    ASSERT_EQ(ErrorText(written.Write(ZPath(path))), "");

    XML read;
    ASSERT_EQ(ErrorText(read.ReadFile(ZPath(path))), "");
    // WriteXml puts the combo as a "Combo" child of the tag it is given, so the reader has to be
    // handed that nested tag rather than the top tag.
    SafeItem<PurchasableCombo> again = AssembleCatalogue(read.TopTag()->FindNestedTag(u"Combo"));
    // Equal texts mean every written field survived the read. The checks below then look at single
    // fields through the object's own accessors.
    EXPECT_EQ(XmlText(*again.GetItem()), XmlText(combo));

    // Topic titles are pairs of learning title then native title, kept in the order they were
    // added. The third pair is ("Merci", "Thanks").
    PurchasableModule* greetings = again.GetItem()->Find(21005);
    ASSERT_NE(greetings, nullptr);
    EXPECT_EQ(greetings->SoftwareVersionNo(), 3);
    EXPECT_EQ(ToStdUTF8(greetings->NativeDescription()), "Saying hello");
    ASSERT_EQ(greetings->TopicTitles().Size(), 3u);
    EXPECT_EQ(ToStdUTF8(greetings->TopicTitles()[2].first), "Merci");
    EXPECT_EQ(ToStdUTF8(greetings->TopicTitles()[2].second), "Thanks");
}

TEST(CourseCatalogue, XmlForm)
{
    // Each fragment is searched for separately, and the full text is printed on failure.
    // "topicnumber" values 1 and 3 show that topics are numbered from 1 in the order they were
    // added.
    std::string text = XmlText(SampleCombo());
    for (char const* part :
         {"<Combo learning=\"French\" native=\"English\">", "<Grade gradenumber=\"1\">",
          "<Level levelnumber=\"4\">", "<Module modulenumber=\"21005\" moduleversion=\"3\">",
          "<Topic topicnumber=\"1\">", "<Topic topicnumber=\"3\">", "<learningtitle>Merci"})
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    // Grades, levels and modules in ascending order; empty lists written all the same.
    EXPECT_LT(text.find("gradenumber=\"1\""), text.find("gradenumber=\"2\""));
    // Level 4 is written after level 1 even though its number came from a text. Modules 21003 and
    // 21005 follow the same ascending rule.
    EXPECT_LT(text.find("levelnumber=\"1\""), text.find("levelnumber=\"4\""));
    EXPECT_LT(text.find("modulenumber=\"21003\""), text.find("modulenumber=\"21005\""));
    // The first and last "<Levels" differ only if there are at least two, which proves that the
    // empty grade 1 still wrote its list.
    EXPECT_NE(text.find("<Levels"), text.rfind("<Levels"));
}

// Modules added as 20003, 20001, 20002 come back as 20001, 20002, 20003. Find returns null for an
// absent number, and also for a combo that has no grades.
TEST(CourseCatalogue, ModulesAreKeptInNumberOrder)
{
    PurchasableLevel level(1);
    for (int number : {20003, 20001, 20002})
        level.AddPurchasableModule(PurchasableModule(number));
    EXPECT_EQ(ModuleNumbers(level), (std::vector<int>{20001, 20002, 20003}));
    EXPECT_EQ(level.Find(20004), nullptr);
    EXPECT_EQ(PurchasableCombo(u"French", u"English").Find(20001), nullptr);
}

// Two grades numbered 1 become one grade. Level 2 appears in both, so its module lists are united.
// Levels 3 and 5 are each added beside it.
TEST(CourseCatalogue, GradesOfTheSameNumberMerge)
{
    PurchasableCombo combo(u"French", u"English");
    PurchasableGrade first(1);
    PurchasableLevel sharedFirst(2, u"Premier", u"", u"First", u"");
    sharedFirst.AddPurchasableModule(PurchasableModule(2001, u"Vieux", u"", u"Old", u""));
    sharedFirst.AddPurchasableModule(PurchasableModule(2002));
    first.AddPurchasableLevel(sharedFirst);
    first.AddPurchasableLevel(PurchasableLevel(3));
    combo.AddPurchasableGrade(first);

    PurchasableGrade second(1);
    PurchasableLevel sharedSecond(2, u"Second", u"", u"Second", u"");
    PurchasableModule replacement(2001, u"Nouveau", u"", u"New", u"");
    replacement.SetSoftwareVersion(7);
    replacement.AddTopicTitle(u"Sujet", u"Topic");
    sharedSecond.AddPurchasableModule(replacement);
    sharedSecond.AddPurchasableModule(PurchasableModule(2003));
    second.AddPurchasableLevel(sharedSecond);
    second.AddPurchasableLevel(PurchasableLevel(5));
    combo.AddPurchasableGrade(second);

    // One grade results, with levels 2, 3 and 5. The level at index 0 is the shared level 2.
    ASSERT_EQ(combo.PurchasableGrades().Size(), 1u);
    PurchasableGrade& grade = combo.PurchasableGrades().ValueAt(0);
    ASSERT_EQ(grade.PurchasableLevels().Size(), 3u);
    PurchasableLevel& level = grade.PurchasableLevels().ValueAt(0);
    // The shared level keeps the titles from the first grade ("Premier"), not from the second
    // ("Second").
    EXPECT_EQ(ToStdUTF8(level.LearningTitle()), "Premier");
    // Modules 2001 and 2002 come from the first grade and 2003 from the second. Module 2001
    // appears only once.
    EXPECT_EQ(ModuleNumbers(level), (std::vector<int>{2001, 2002, 2003}));
    PurchasableModule* merged = combo.Find(2001);
    ASSERT_NE(merged, nullptr);
    // The later module 2001 replaces the earlier one as a whole. The title becomes "Nouveau", the
    // version becomes 7 instead of 0, and only the later list of one topic title is kept.
    EXPECT_EQ(ToStdUTF8(merged->LearningTitle()), "Nouveau");
    EXPECT_EQ(merged->SoftwareVersionNo(), 7);
    EXPECT_EQ(merged->TopicTitles().Size(), 1u);
}

// The top tag carries only attributes under other names and an empty "Grades" list. Reading still
// gives a combo: the expected learning language is the text "English", and the empty list yields
// no grades.
TEST(CourseCatalogue, MissingPartsReadAsEmpty)
{
    XML document(u"Combo");
    document.TopTag()->AddAttr(u"native-first", u"English");
    document.TopTag()->AddAttr(u"learning-second", u"French");
    document.TopTag()->NestTag(u"Grades");
    SafeItem<PurchasableCombo> combo = AssembleCatalogue(document.TopTag());
    EXPECT_EQ(ToStdUTF8(combo.GetItem()->LearningLanguage()), "English");
    EXPECT_EQ(combo.GetItem()->PurchasableGrades().Size(), 0u);

    // The grade, level and module tags have no number attributes, and only the module's learning
    // title is given. The module is then found under number 0, with version 0 and no topic titles,
    // and the combo's learning language is empty.
    XML sparse(u"Combo");
    XMLTag* grade = sparse.TopTag()->NestTag(u"Grades")->NestTag(u"Grade");
    XMLTag* module = grade->NestTag(u"Levels")->NestTag(u"Level")->NestTag(u"Modules")->NestTag(u"Module");
    module->NestTag(u"learningtitle", u"Seul");
    SafeItem<PurchasableCombo> read = AssembleCatalogue(sparse.TopTag());
    EXPECT_TRUE(read.GetItem()->LearningLanguage().IsEmpty());
    PurchasableModule* only = read.GetItem()->Find(0);
    ASSERT_NE(only, nullptr);
    EXPECT_EQ(ToStdUTF8(only->LearningTitle()), "Seul");
    EXPECT_EQ(only->SoftwareVersionNo(), 0);
    EXPECT_EQ(only->TopicTitles().Size(), 0u);

    // A null tag still gives a combo object, one with no grades, so GetItem can be used without a
    // null check.
    EXPECT_EQ(AssembleCatalogue(nullptr).GetItem()->PurchasableGrades().Size(), 0u);
}

TEST(CourseCatalogue, ReadFromScripts)
{
    CourseScriptFolder scripts;
    // LEVEL, LEVEL-MANIFEST, MODULE and MANIFEST each give the English text first and the learning
    // text second. The second MODULE line changes nothing, and "BadAccent" is not part of the
    // topic title. The second Start-Topic has no End-Topic but still counts as a topic.
    std::string path = scripts.Script("LANGUAGE French\n"
                                      "VERSION 4\n"
                                      "LEVEL 1 \"Level one\" \"Niveau un\"\n"
                                      "LEVEL-MANIFEST \"About\" \"A propos\"\n"
                                      "MODULE \"Greetings\" \"Salutations\"\n"
                                      "MANIFEST \"Saying hello\" \"Dire bonjour\"\n"
                                      "MODULE \"ignored\"\n"
                                      "Start-Topic \"Meeting\" \"Rencontre\" BadAccent\n"
                                      "End-Topic\n"
                                      "Start-Topic \"Leaving\" \"Partir\"\n",
                                      21005);
    PurchasableCombo combo(u"French", u"English");
    ScriptParser reader;
    // The script names only "LEVEL 1", yet the module lands in grade 2 as well as level 1.
    ASSERT_EQ(ErrorText(reader.CatalogueParse(ZPath(path), combo, String(), 21005)), "");
    ASSERT_EQ(combo.PurchasableGrades().Size(), 1u);
    EXPECT_EQ(combo.PurchasableGrades().ValueAt(0).GradeNo(), 2);
    PurchasableLevel& level = combo.PurchasableGrades().ValueAt(0).PurchasableLevels().ValueAt(0);
    EXPECT_EQ(level.LevelNo(), 1);
    EXPECT_EQ(ToStdUTF8(level.LearningTitle()), "Niveau un");
    EXPECT_EQ(ToStdUTF8(level.NativeTitle()), "Level one");
    EXPECT_EQ(ToStdUTF8(level.LearningDescription()), "A propos");
    EXPECT_EQ(ToStdUTF8(level.NativeDescription()), "About");
    PurchasableModule* module = combo.Find(21005);
    ASSERT_NE(module, nullptr);
    // "VERSION 4" becomes the module's version. The titles and descriptions are stored with the
    // learning text and the native text swapped back from their order in the script.
    EXPECT_EQ(module->SoftwareVersionNo(), 4);
    EXPECT_EQ(ToStdUTF8(module->LearningTitle()), "Salutations");
    EXPECT_EQ(ToStdUTF8(module->NativeTitle()), "Greetings");
    EXPECT_EQ(ToStdUTF8(module->LearningDescription()), "Dire bonjour");
    EXPECT_EQ(ToStdUTF8(module->NativeDescription()), "Saying hello");
    // Two topics are read, each stored as (learning, English): the first is ("Rencontre",
    // "Meeting").
    ASSERT_EQ(module->TopicTitles().Size(), 2u);
    EXPECT_EQ(ToStdUTF8(module->TopicTitles()[0].first), "Rencontre");
    EXPECT_EQ(ToStdUTF8(module->TopicTitles()[0].second), "Meeting");

    // A second script of the same level adds its module beside the first.
    std::string second =
        scripts.Script("LANGUAGE French\nVERSION 1 extra\nMODULE \"Numbers\" \"Nombres\"\n", 21006);
    // This script has no LEVEL line, yet its module joins the same level object that the earlier
    // reference still points to. Modules 21005 and 21006 are kept in number order.
    ASSERT_EQ(ErrorText(reader.CatalogueParse(ZPath(second), combo, String(), 21006)), "");
    EXPECT_EQ(ModuleNumbers(level), (std::vector<int>{21005, 21006}));
    // "VERSION 1 extra" leaves the version at 0 rather than 1.
    EXPECT_EQ(combo.Find(21006)->SoftwareVersionNo(), 0);
}

// A missing script file gives an error that names the file, but module 1005 is still added to the
// catalogue, with an empty title and no topics.
TEST(CourseCatalogue, MissingScriptStillAddsItsModule)
{
    PurchasableCombo combo(u"French", u"English");
    ScriptParser reader;
    testsupport::TempFolder folder("catalogue");
    std::string error =
        ErrorText(reader.CatalogueParse(ZPath(folder.Path("none.txt")), combo, String(), 1005));
    EXPECT_NE(error.find("none.txt"), std::string::npos) << error;
    PurchasableModule* module = combo.Find(1005);
    ASSERT_NE(module, nullptr);
    EXPECT_TRUE(module->LearningTitle().IsEmpty());
    EXPECT_EQ(module->TopicTitles().Size(), 0u);
}

// Numbers 5, 16000 and 61000 each get a "has no slot" error naming the number. None of them adds a
// grade, even though the file is also missing.
TEST(CourseCatalogue, ModuleNumberWithoutSlotIsRefused)
{
    PurchasableCombo combo(u"French", u"English");
    ScriptParser reader;
    testsupport::TempFolder folder("catalogue");
    for (int number : {5, 16000, 61000}) {
        std::string error =
            ErrorText(reader.CatalogueParse(ZPath(folder.Path("none.txt")), combo, String(), number));
        EXPECT_NE(error.find("Module number " + std::to_string(number) + " has no slot"), std::string::npos)
            << error;
    }
    EXPECT_EQ(combo.PurchasableGrades().Size(), 0u);
}

} // namespace
