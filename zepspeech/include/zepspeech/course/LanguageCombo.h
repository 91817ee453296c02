// The course structure above the module: language combinations, their grades and the levels
// of a grade with their modules, made lazily when first asked for.
//
// Module numbers pack grade and level: grade = number / 20000 + 1, level = (number / 1000)
// modulo 20. Only grades 1 to 3 and levels 1 to 15 have slots.
#pragma once

#include "zepgen/Containers.h"
#include "zepgen/ErrorInfo.h"
#include "zepgen/SafeItem.h"
#include "zepspeech/course/Module.h"

namespace ZEP {

class LanguageCombo;
class Grade;
class Level;

using ModuleHandle = SafeItem<Module>;
using ModuleMap = Map<ModuleHandle, int>;

class Level {
public:
    explicit Level(Grade* parent);
    Level(Level const&) = delete;
    Level& operator=(Level const&) = delete;

    Grade* GetParent() const { return parent; }
    ModuleMap& GetLearningModules() { return learningModules; }
    ModuleMap& GetNativeModules() { return nativeModules; }
    // One module for both languages, unless the number is there already.
    void EnsureSingleModule(int moduleNumber);
    // A module for each language, unless the number is there already.
    void EnsurePairedModules(int moduleNumber);
    // Empty when the number is not there.
    ModuleHandle GetLearningModule(int moduleNumber) const;
    ModuleHandle GetNativeModule(int moduleNumber) const;

private:
    ModuleMap learningModules{"learningModules"};
    ModuleMap nativeModules{"nativeModules"};
    Grade* parent;
};

using LevelHandle = SafeItem<Level>;

class Grade {
public:
    static constexpr int kLevels = 15;

    Grade(LanguageCombo* parent, int gradeNumber);
    Grade(Grade const&) = delete;
    Grade& operator=(Grade const&) = delete;

    LanguageCombo* GetParent() const { return parent; }
    int GradeNo() const { return gradeNumber; }
    // The level of slot 1 to 15, made when missing; empty for any other number.
    LevelHandle EnsureLevel(int levelNumber);
    // Empty when the slot is empty or there is no such slot.
    LevelHandle GetLevel(int levelNumber) const;
    // The slot (1 to 15) holding the level; 16 when this grade does not hold it.
    int GetLevelNo(LevelHandle level) const;
    int CountLevels() const;
    // Empties every slot; a level that no other handle holds goes with its modules.
    void ClearCache();

private:
    LanguageCombo* parent;
    int gradeNumber;
    LevelHandle levels[kLevels];
};

using GradeHandle = SafeItem<Grade>;

class LanguageCombo {
public:
    static constexpr int kGrades = 3;

    // "French_English": learning French, native English; a name without "_" leaves both empty.
    explicit LanguageCombo(String name);
    LanguageCombo(LanguageCombo const&) = delete;
    LanguageCombo& operator=(LanguageCombo const&) = delete;

    String LearningLanguage() const { return learningLanguage; }
    String NativeLanguage() const { return nativeLanguage; }
    // The grade of slot 1 to 3, made when missing; empty for any other number.
    GradeHandle EnsureGrade(int gradeNumber);
    GradeHandle GetGrade(int gradeNumber) const;
    // Empties the level slots of every grade; the grades stay.
    void ClearCache();

    // Reads the module number of a module's name or file name ("Module21005.txt": 21005,
    // grade 2, level 1) and splits it; a name without digits reads as 0 (grade and level 0).
    // A number other than 0 whose grade or level has no slot is refused with an error naming
    // it (the three results are set all the same); null otherwise.
    [[nodiscard]] static ErrorInfo* ParseModuleStr(String text, int& grade, int& level, int& moduleNumber);
    // Splits the number and gives it as decimal text.
    static String ParseModuleNo(int moduleNumber, int& grade, int& level);

private:
    String learningLanguage;
    String nativeLanguage;
    GradeHandle grades[kGrades];
};

using ComboHandle = SafeItem<LanguageCombo>;

// The registered language combinations, by name.
class LegitLanguageCombos {
public:
    LegitLanguageCombos() = default;
    LegitLanguageCombos(LegitLanguageCombos const&) = delete;
    LegitLanguageCombos& operator=(LegitLanguageCombos const&) = delete;

    size_t Count() const { return combos.Size(); }
    // Registers a combination of that name unless there is one.
    void AddComboSkeleton(String name);
    // Empty when the name is not registered.
    ComboHandle GetLegitCombo(String name) const;
    // The registered names, sorted.
    VArray<String> GetComboNameList() const;
    // Unless learning_native is registered: the first name (in sorted order) with the same
    // native language gives the learning language; else the first with the same learning
    // language gives the native one; else the first name gives both. Names without "_"
    // take no part.
    void FindLegitComboClosestTo(String& learning, String& native) const;
    // Every grade of every combination empties its level slots.
    void ClearMemoryCaches();

private:
    Map<ComboHandle, String> combos{"theCombos"};
};

} // namespace ZEP
