// The course catalogue: what a language combination offers, grade by grade, level by level and
// module by module, with titles and descriptions in both languages; plain data, written into
// an XML tree and read back from one.
#pragma once

#include "zepgen/Containers.h"
#include "zepgen/SafeItem.h"
#include "zepgen/String.h"

namespace ZEP {

class XMLTag;

// Learning and native title of a topic.
using TopicTitleList = NonSortableVArray<pair<String, String>>;

class PurchasableModule {
public:
    PurchasableModule() = default;
    explicit PurchasableModule(int moduleNumber);
    PurchasableModule(int moduleNumber, String learningTitle, String learningDescription, String nativeTitle,
                      String nativeDescription);
    // The number as decimal text.
    PurchasableModule(String moduleNumber, String learningTitle, String learningDescription,
                      String nativeTitle, String nativeDescription);

    int ModuleNo() const { return moduleNumber; }
    int SoftwareVersionNo() const { return softwareVersion; }
    void SetSoftwareVersion(int version) { softwareVersion = version; }
    String LearningTitle() const { return learningTitle; }
    String LearningDescription() const { return learningDescription; }
    String NativeTitle() const { return nativeTitle; }
    String NativeDescription() const { return nativeDescription; }
    void SetTitles(String learning, String native);
    void SetDescriptions(String learning, String native);
    TopicTitleList& TopicTitles() { return topicTitles; }
    TopicTitleList const& TopicTitles() const { return topicTitles; }
    void AddTopicTitle(String learningTitle, String nativeTitle);

    // Appends a "Module" element with everything below it to the parent.
    void WriteXml(XMLTag* parent) const;

private:
    int moduleNumber = 0;
    int softwareVersion = 0;
    String learningTitle;
    String learningDescription;
    String nativeTitle;
    String nativeDescription;
    TopicTitleList topicTitles;
};

using PurchasableModuleMap = Map<PurchasableModule, int>;

class PurchasableLevel {
public:
    PurchasableLevel() = default;
    explicit PurchasableLevel(int levelNumber);
    PurchasableLevel(int levelNumber, String learningTitle, String learningDescription, String nativeTitle,
                     String nativeDescription);
    // The number as decimal text.
    PurchasableLevel(String levelNumber, String learningTitle, String learningDescription, String nativeTitle,
                     String nativeDescription);

    int LevelNo() const { return levelNumber; }
    String LearningTitle() const { return learningTitle; }
    String LearningDescription() const { return learningDescription; }
    String NativeTitle() const { return nativeTitle; }
    String NativeDescription() const { return nativeDescription; }
    void SetTitles(String learning, String native);
    void SetDescriptions(String learning, String native);
    PurchasableModuleMap& PurchasableModules() { return modules; }
    PurchasableModuleMap const& PurchasableModules() const { return modules; }

    // A module of a number already here takes over the given module's contents; another
    // is entered as a copy.
    void AddPurchasableModule(PurchasableModule const& module);
    // Null when no module has the number.
    PurchasableModule* Find(int moduleNumber);
    void WriteXml(XMLTag* parent) const;

private:
    int levelNumber = 0;
    String learningTitle;
    String learningDescription;
    String nativeTitle;
    String nativeDescription;
    PurchasableModuleMap modules{"purchasableModules"};
};

using PurchasableLevelMap = Map<PurchasableLevel, int>;

class PurchasableGrade {
public:
    PurchasableGrade() = default;
    explicit PurchasableGrade(int gradeNumber);

    int GradeNo() const { return gradeNumber; }
    PurchasableLevelMap& PurchasableLevels() { return levels; }
    PurchasableLevelMap const& PurchasableLevels() const { return levels; }

    // A level of a number already here keeps its texts and receives the given level's
    // modules; another is entered as a copy.
    void AddPurchasableLevel(PurchasableLevel const& level);
    PurchasableModule* Find(int moduleNumber);
    void WriteXml(XMLTag* parent) const;

private:
    int gradeNumber = 0;
    PurchasableLevelMap levels{"purchasableLevels"};
};

using PurchasableGradeMap = Map<PurchasableGrade, int>;

class PurchasableCombo {
public:
    PurchasableCombo(String learningLanguage, String nativeLanguage);

    String LearningLanguage() const { return learningLanguage; }
    String NativeLanguage() const { return nativeLanguage; }
    PurchasableGradeMap& PurchasableGrades() { return grades; }
    PurchasableGradeMap const& PurchasableGrades() const { return grades; }

    // A grade of a number already here receives the given grade's levels; another is
    // entered as a copy.
    void AddPurchasableGrade(PurchasableGrade const& grade);
    PurchasableModule* Find(int moduleNumber);
    void WriteXml(XMLTag* parent) const;

private:
    String learningLanguage;
    String nativeLanguage;
    PurchasableGradeMap grades{"purchasableGrades"};
};

// The catalogue of a "Combo" element as WriteXml writes it. Numbers and texts are taken by
// position; a missing attribute or text reads as empty (number 0), a missing list as empty.
SafeItem<PurchasableCombo> AssembleCatalogue(XMLTag* combo);

} // namespace ZEP
