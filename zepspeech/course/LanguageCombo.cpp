/*
 * Models a language combination as fixed slot arrays of grades and levels that are created on
 * demand, with each level holding modules by number. A combination name "learning_native" splits
 * into its two languages. A module number maps to a grade and a level by division. The registry of
 * combinations keeps them by name and picks a nearby one when the requested pair is missing.
 */
#include "zepspeech/course/LanguageCombo.h"

namespace ZEP {

namespace {

int const kModulesPerGrade = 20000;
int const kModulesPerLevel = 1000;
int const kLevelsPerGrade = 20;

void SplitModuleNo(int moduleNumber, int& grade, int& level)
{
    // Module 0 maps to grade 0 and level 0. Otherwise, for example, 41234 gives grade 41234 /
    // 20000 + 1 = 3 and level (41234 / 1000) % 20 = 1.
    if (moduleNumber == 0) {
        grade = 0;
        level = 0;
        return;
    }
    grade = moduleNumber / kModulesPerGrade + 1;
    level = (moduleNumber / kModulesPerLevel) % kLevelsPerGrade;
}

ModuleHandle FindModule(ModuleMap const& modules, int moduleNumber)
{
    int index = modules.Find(moduleNumber);
    return index >= 0 ? modules.ValueAt(static_cast<size_t>(index)) : ModuleHandle();
}

} // namespace

Level::Level(Grade* parentGrade)
    : parent(parentGrade)
{
}

void Level::EnsureSingleModule(int moduleNumber)
{
    // One module object goes into both maps, so learning and native lookups give the same module.
    if (learningModules.Find(moduleNumber) >= 0)
        return;
    ModuleHandle module(new Module(this, moduleNumber));
    learningModules.Add(moduleNumber, module);
    nativeModules.Add(moduleNumber, module);
}

void Level::EnsurePairedModules(int moduleNumber)
{
    // Two separate modules are made for the one number. Either creator does nothing once the
    // number is in the learning map, whichever of them put it there.
    if (learningModules.Find(moduleNumber) >= 0)
        return;
    learningModules.Add(moduleNumber, ModuleHandle(new Module(this, moduleNumber)));
    nativeModules.Add(moduleNumber, ModuleHandle(new Module(this, moduleNumber)));
}

ModuleHandle Level::GetLearningModule(int moduleNumber) const
{
    return FindModule(learningModules, moduleNumber);
}

ModuleHandle Level::GetNativeModule(int moduleNumber) const
{
    return FindModule(nativeModules, moduleNumber);
}

Grade::Grade(LanguageCombo* parentCombo, int number)
    : parent(parentCombo)
    , gradeNumber(number)
{
}

LevelHandle Grade::EnsureLevel(int levelNumber)
{
    // Level numbers start at 1 and use slot number - 1. A number out of range gives an empty
    // handle and creates nothing.
    if (levelNumber < 1 || levelNumber > kLevels)
        return LevelHandle();
    LevelHandle& slot = levels[levelNumber - 1];
    if (!slot.GetItem())
        slot = LevelHandle(new Level(this));
    return slot;
}

LevelHandle Grade::GetLevel(int levelNumber) const
{
    if (levelNumber < 1 || levelNumber > kLevels)
        return LevelHandle();
    return levels[levelNumber - 1];
}

int Grade::GetLevelNo(LevelHandle level) const
{
    for (int i = 0; i < kLevels; ++i)
        if (level.GetItem() && levels[i].GetItem() == level.GetItem())
            return i + 1;
    // Gives kLevels + 1 for an empty handle or for a level that is not in this grade.
    return kLevels + 1;
}

int Grade::CountLevels() const
{
    int count = 0;
    for (auto const& slot : levels)
        if (slot.GetItem())
            ++count;
    return count;
}

void Grade::ClearCache()
{
    // Drops every level, and EnsureLevel later creates fresh, empty ones.
    for (auto& slot : levels)
        slot = LevelHandle();
}

LanguageCombo::LanguageCombo(String name)
{
    // The split is at the first "_". For example "de_en" gives "de" and "en", and "a_b_c" gives
    // "a" and "b_c". A name without "_" leaves both languages unset.
    int split = name.Find(u"_");
    if (split < 0)
        return;
    learningLanguage = name.Left(static_cast<size_t>(split));
    nativeLanguage = name.Mid(static_cast<size_t>(split) + 1);
}

GradeHandle LanguageCombo::EnsureGrade(int gradeNumber)
{
    if (gradeNumber < 1 || gradeNumber > kGrades)
        return GradeHandle();
    GradeHandle& slot = grades[gradeNumber - 1];
    if (!slot.GetItem())
        slot = GradeHandle(new Grade(this, gradeNumber));
    return slot;
}

GradeHandle LanguageCombo::GetGrade(int gradeNumber) const
{
    if (gradeNumber < 1 || gradeNumber > kGrades)
        return GradeHandle();
    return grades[gradeNumber - 1];
}

void LanguageCombo::ClearCache()
{
    for (auto& grade : grades)
        if (grade.GetItem())
            grade.GetItem()->ClearCache();
}

ErrorInfo* LanguageCombo::ParseModuleStr(String text, int& grade, int& level, int& moduleNumber)
{
    // Keeps only the text after the last "Module". A text that contains a "." then loses its last
    // four characters, so "Module41234.abc" reads as 41234, which is grade 3 and level 1.
    int keyword = text.FindLast(u"Module");
    if (keyword >= 0)
        text = text.Mid(static_cast<size_t>(keyword) + 6);
    if (text.Find(u".") >= 0)
        text = text.Left(text.Len() >= 4 ? text.Len() - 4 : 0);
    text >> moduleNumber;
    SplitModuleNo(moduleNumber, grade, level);
    // Module 0 is accepted. Any other number needs its grade within 1..kGrades and its level
    // within 1..Grade::kLevels, so 20000, whose level is 0, is rejected.
    if (moduleNumber == 0 || (grade >= 1 && grade <= kGrades && level >= 1 && level <= Grade::kLevels))
        return nullptr;
    String message(u"Module number ");
    message << moduleNumber << u" has no slot: grades run from 1 to 3 and levels from 1 to 15";
    return MakeError(message);
}

String LanguageCombo::ParseModuleNo(int moduleNumber, int& grade, int& level)
{
    // Gives the number as decimal text without checking its range.
    SplitModuleNo(moduleNumber, grade, level);
    String text;
    text << moduleNumber;
    return text;
}

void LegitLanguageCombos::AddComboSkeleton(String name)
{
    // A name already present keeps its existing combination.
    if (combos.Find(name) < 0)
        combos.Add(name, ComboHandle(new LanguageCombo(name)));
}

ComboHandle LegitLanguageCombos::GetLegitCombo(String name) const
{
    int index = combos.Find(name);
    return index >= 0 ? combos.ValueAt(static_cast<size_t>(index)) : ComboHandle();
}

VArray<String> LegitLanguageCombos::GetComboNameList() const
{
    VArray<String> names;
    for (size_t i = 0; i < combos.Size(); ++i)
        names.Add(combos.KeyAt(i));
    return names;
}

void LegitLanguageCombos::FindLegitComboClosestTo(String& learning, String& native) const
{
    // An exact match leaves both languages unchanged.
    if (combos.Find(learning + u"_" + native) >= 0)
        return;
    // The first combination, in name order, that has a "_" in its name and passes the test.
    auto first = [this](auto test) -> LanguageCombo const* {
        for (size_t i = 0; i < combos.Size(); ++i) {
            LanguageCombo const* combo = combos.ValueAt(i).GetItem();
            if (combos.KeyAt(i).Find(u"_") >= 0 && test(*combo))
                return combo;
        }
        return nullptr;
    };
    // The fallbacks are tried in order. A combination with the same native language sets the
    // learning language. Failing that, one with the same learning language sets the native
    // language. Failing that, the first combination sets both. With "fr"/"en" and combos "de_en"
    // and "fr_de", learning becomes "de". With no combination containing "_", nothing changes.
    if (auto const* sameNative =
            first([&](LanguageCombo const& c) { return c.NativeLanguage() == native; })) {
        learning = sameNative->LearningLanguage();
    } else if (auto const* sameLearning =
                   first([&](LanguageCombo const& c) { return c.LearningLanguage() == learning; })) {
        native = sameLearning->NativeLanguage();
    } else if (auto const* any = first([](LanguageCombo const&) { return true; })) {
        learning = any->LearningLanguage();
        native = any->NativeLanguage();
    }
}

void LegitLanguageCombos::ClearMemoryCaches()
{
    // The combinations stay, and only the levels cached under their grades are dropped.
    for (size_t i = 0; i < combos.Size(); ++i)
        combos.ValueAt(i).GetItem()->ClearCache();
}

} // namespace ZEP
