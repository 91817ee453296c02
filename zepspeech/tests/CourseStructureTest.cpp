// The course structure: module numbers, language combinations and the closest registered
// one, grades, levels and their modules.
#include "zepspeech/course/LanguageCombo.h"

#include "testsupport/ZepText.h"

#include <gtest/gtest.h>

using namespace ZEP;
using testsupport::ErrorText;

namespace {

// Each text is parsed for the module number in its last path part, so
// "Modules/Module1005/Module3007.txt" gives 3007. Every case fits grade = number / 20000 + 1 and
// level = number % 20000 / 1000 with truncating division: 21005 gives grade 2, level 1, and 39999
// gives grade 2, level 19. A refusal comes only when grade leaves 1..3 or level leaves 1..15. A
// text with no number, and "0" itself, gives zeros with no refusal.
TEST(CourseStructure, ModuleNumbersFromNames)
{
    // One expectation per text: the number, grade and level written back, and the refusal text,
    // which is empty when the text is accepted.
    struct Case {
        char16_t const* text;
        int moduleNumber;
        int grade;
        int level;
        std::string refusal;
    } const cases[] = {
        {u"Module21005.txt", 21005, 2, 1, ""},
        {u"Modules/Module1005/Module3007.txt", 3007, 1, 3, ""},
        {u"Module1005", 1005, 1, 1, ""},
        {u"15999", 15999, 1, 15, ""},
        {u"45005.txt", 45005, 3, 5, ""},
        {u"0", 0, 0, 0, ""},
        {u"Module.txt", 0, 0, 0, ""},
        {u"Lesson", 0, 0, 0, ""},
        {u"5", 5, 1, 0, "Module number 5 has no slot: grades run from 1 to 3 and levels from 1 to 15"},
        {u"39999", 39999, 2, 19,
         "Module number 39999 has no slot: grades run from 1 to 3 and levels from 1 to 15"},
        {u"40000", 40000, 3, 0,
         "Module number 40000 has no slot: grades run from 1 to 3 and levels from 1 to 15"},
        {u"16000", 16000, 1, 16,
         "Module number 16000 has no slot: grades run from 1 to 3 and levels from 1 to 15"},
        {u"Module61000.txt", 61000, 4, 1,
         "Module number 61000 has no slot: grades run from 1 to 3 and levels from 1 to 15"},
        {u"-1000", -1000, 1, -1,
         "Module number -1000 has no slot: grades run from 1 to 3 and levels from 1 to 15"},
    };
    for (auto const& c : cases) {
        // The outputs start at -9, so an output the parser never writes fails the check instead of
        // passing by chance.
        int grade = -9;
        int level = -9;
        int number = -9;
        // The returned error is compared as text; it is empty when the number is accepted.
        std::string refusal = ErrorText(LanguageCombo::ParseModuleStr(c.text, grade, level, number));
        std::string name = ToStdUTF8(c.text);
        EXPECT_EQ(number, c.moduleNumber) << name;
        EXPECT_EQ(grade, c.grade) << name;
        EXPECT_EQ(level, c.level) << name;
        EXPECT_EQ(refusal, c.refusal) << name;
    }

    int grade = 0;
    int level = 0;
    // ParseModuleNo works from the number alone: it returns the number as text and fills grade and
    // level by the same split.
    EXPECT_EQ(ToStdUTF8(LanguageCombo::ParseModuleNo(1005, grade, level)), "1005");
    EXPECT_EQ(grade, 1);
    EXPECT_EQ(level, 1);
}

// The name splits at its first underscore into learning and native language. A name with no
// underscore leaves both sides empty, and only the first underscore counts, so
// "Old_French_English" has native "French_English".
TEST(CourseStructure, CombinationNames)
{
    LanguageCombo both(u"French_English");
    EXPECT_EQ(ToStdUTF8(both.LearningLanguage()), "French");
    EXPECT_EQ(ToStdUTF8(both.NativeLanguage()), "English");
    LanguageCombo none(u"French");
    EXPECT_TRUE(none.LearningLanguage().IsEmpty());
    EXPECT_TRUE(none.NativeLanguage().IsEmpty());
    LanguageCombo firstSplit(u"Old_French_English");
    EXPECT_EQ(ToStdUTF8(firstSplit.NativeLanguage()), "French_English");
}

// Adding a name already present keeps the first combination, so the handle taken earlier still
// points at the stored one and the count stays 2. An unknown name gives a null handle. The name
// list comes back in name order, not in the order the names were added.
TEST(CourseStructure, RegistryKeepsOneCombinationPerName)
{
    LegitLanguageCombos combos;
    combos.AddComboSkeleton(u"German_Dutch");
    combos.AddComboSkeleton(u"French_English");
    ComboHandle french = combos.GetLegitCombo(u"French_English");
    combos.AddComboSkeleton(u"French_English");
    EXPECT_EQ(combos.Count(), 2u);
    EXPECT_EQ(combos.GetLegitCombo(u"French_English").GetItem(), french.GetItem());
    EXPECT_EQ(combos.GetLegitCombo(u"Spanish_English").GetItem(), nullptr);
    VArray<String> names = combos.GetComboNameList();
    ASSERT_EQ(names.Size(), 2u);
    EXPECT_EQ(ToStdUTF8(names[0]), "French_English");
    EXPECT_EQ(ToStdUTF8(names[1]), "German_Dutch");
}

// The closest combination, as these cases show: an exact pair is kept. Otherwise a combination
// sharing the learning or the native language is chosen, the first in name order when several
// share it (case five picks French_English over German_English). With no shared language, the
// first in name order is chosen. When only names without languages are registered, or none at all,
// the pair is left as given.
TEST(CourseStructure, ClosestLegitimateCombination)
{
    struct Case {
        std::vector<char16_t const*> registered;
        char16_t const* learning;
        char16_t const* native;
        std::string closestLearning;
        std::string closestNative;
    } const cases[] = {
        {{u"French_English", u"German_Dutch"}, u"French", u"English", "French", "English"},
        {{u"French_English", u"German_Dutch"}, u"Spanish", u"English", "French", "English"},
        {{u"French_English", u"German_Dutch"}, u"German", u"Spanish", "German", "Dutch"},
        {{u"French_English", u"German_Dutch"}, u"Italian", u"Polish", "French", "English"},
        {{u"German_English", u"French_English"}, u"Spanish", u"English", "French", "English"},
        {{u"Welsh", u"German_Dutch"}, u"Italian", u"Polish", "German", "Dutch"},
        {{u"Welsh"}, u"Italian", u"Polish", "Italian", "Polish"},
        {{}, u"Italian", u"Polish", "Italian", "Polish"},
    };
    for (auto const& c : cases) {
        LegitLanguageCombos combos;
        for (auto const* name : c.registered)
            combos.AddComboSkeleton(name);
        String learning = c.learning;
        String native = c.native;
        // Both strings are rewritten in place with the chosen combination's languages.
        combos.FindLegitComboClosestTo(learning, native);
        EXPECT_EQ(ToStdUTF8(learning), c.closestLearning)
            << ToStdUTF8(c.learning) << "_" << ToStdUTF8(c.native);
        EXPECT_EQ(ToStdUTF8(native), c.closestNative) << ToStdUTF8(c.learning) << "_" << ToStdUTF8(c.native);
    }
}

TEST(CourseStructure, GradesAndLevelsHaveSlots)
{
    // Grade slots run from 1 to 3 and level slots from 1 to 15. EnsureGrade and EnsureLevel refuse
    // any number outside these with a null handle. GetGrade and GetLevel never create, so grade 2
    // is null until it is ensured.
    LanguageCombo combo(u"French_English");
    for (int outside : {-1, 0, 4, 20})
        EXPECT_EQ(combo.EnsureGrade(outside).GetItem(), nullptr) << outside;
    EXPECT_EQ(combo.GetGrade(0).GetItem(), nullptr);
    EXPECT_EQ(combo.GetGrade(4).GetItem(), nullptr);
    EXPECT_EQ(combo.GetGrade(2).GetItem(), nullptr);

    GradeHandle grade = combo.EnsureGrade(2);
    ASSERT_NE(grade.GetItem(), nullptr);
    // Ensuring an existing slot returns the same object, and that object records the combination
    // or grade that made it.
    EXPECT_EQ(combo.EnsureGrade(2).GetItem(), grade.GetItem());
    EXPECT_EQ(grade.GetItem()->GradeNo(), 2);
    EXPECT_EQ(grade.GetItem()->GetParent(), &combo);

    Grade& two = *grade.GetItem();
    for (int outside : {0, 16, 19})
        EXPECT_EQ(two.EnsureLevel(outside).GetItem(), nullptr) << outside;
    EXPECT_EQ(two.GetLevel(16).GetItem(), nullptr);
    LevelHandle level = two.EnsureLevel(15);
    EXPECT_EQ(two.EnsureLevel(15).GetItem(), level.GetItem());
    EXPECT_EQ(level.GetItem()->GetParent(), &two);
    two.EnsureLevel(1);
    // Only filled slots count: levels 1 and 15 make 2, not 15.
    EXPECT_EQ(two.CountLevels(), 2);
    EXPECT_EQ(two.GetLevelNo(level), 15);

    GradeHandle other = combo.EnsureGrade(1);
    LevelHandle elsewhere = other.GetItem()->EnsureLevel(15);
    // A level that this grade does not hold, whether from another grade or an empty handle, gets
    // 16, one past the last slot.
    EXPECT_EQ(two.GetLevelNo(elsewhere), 16);
    EXPECT_EQ(two.GetLevelNo(LevelHandle()), 16);

    // Clearing empties the slots; a handle held elsewhere keeps its level alive.
    combo.ClearCache();
    EXPECT_EQ(two.CountLevels(), 0);
    EXPECT_EQ(two.GetLevel(15).GetItem(), nullptr);
    EXPECT_NE(level.GetItem(), nullptr);
    // ClearCache empties the level slots but leaves the grades themselves in place.
    EXPECT_EQ(combo.GetGrade(2).GetItem(), grade.GetItem());
}

// ClearMemoryCaches reaches every registered combination: the level made under grade 1 of each is
// gone, while grade 1 itself still answers.
TEST(CourseStructure, RegistryClearsEveryCombination)
{
    LegitLanguageCombos combos;
    combos.AddComboSkeleton(u"French_English");
    combos.AddComboSkeleton(u"German_Dutch");
    for (char16_t const* name : {u"French_English", u"German_Dutch"})
        combos.GetLegitCombo(name).GetItem()->EnsureGrade(1).GetItem()->EnsureLevel(3);
    combos.ClearMemoryCaches();
    for (char16_t const* name : {u"French_English", u"German_Dutch"})
        EXPECT_EQ(combos.GetLegitCombo(name).GetItem()->GetGrade(1).GetItem()->CountLevels(), 0);
}

TEST(CourseStructure, SingleAndPairedModules)
{
    // A grade and level built on their own, with no combination above them, are enough for module
    // slots.
    Grade grade(nullptr, 1);
    Level level(&grade);
    level.EnsureSingleModule(1005);
    ModuleHandle learning = level.GetLearningModule(1005);
    ASSERT_NE(learning.GetItem(), nullptr);
    // A single module serves as both the learning and the native module of its number.
    EXPECT_EQ(level.GetNativeModule(1005).GetItem(), learning.GetItem());
    EXPECT_EQ(learning.GetItem()->GetParent(), &level);
    EXPECT_EQ(learning.GetItem()->GetModuleNo(), 1005);
    // Pairing a number that already holds a single module keeps it single. Likewise, a single
    // request on a paired number below keeps the pair.
    level.EnsurePairedModules(1005);
    EXPECT_EQ(level.GetNativeModule(1005).GetItem(), learning.GetItem());

    level.EnsurePairedModules(1006);
    Module* pairedLearning = level.GetLearningModule(1006).GetItem();
    Module* pairedNative = level.GetNativeModule(1006).GetItem();
    ASSERT_NE(pairedLearning, nullptr);
    ASSERT_NE(pairedNative, nullptr);
    EXPECT_NE(pairedLearning, pairedNative);
    level.EnsureSingleModule(1006);
    EXPECT_EQ(level.GetNativeModule(1006).GetItem(), pairedNative);

    EXPECT_EQ(level.GetLearningModule(1007).GetItem(), nullptr);
    // Each list holds one entry per module number, 1005 and 1006, whether that number is single or
    // paired.
    EXPECT_EQ(level.GetLearningModules().Size(), 2u);
    EXPECT_EQ(level.GetNativeModules().Size(), 2u);
}

} // namespace
