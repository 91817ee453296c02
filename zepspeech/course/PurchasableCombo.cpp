/*
 * Holds the catalogue of purchasable course content as a tree, reads it from XML and writes it
 * back. The tree is a combo of learning and native language holding grades, grades holding levels,
 * and levels holding modules with their topic titles. Reading goes by position: a tag's first
 * attribute is its number, and its first four nested tags are the learning and native titles and
 * descriptions, in the order WriteTexts writes them. Adding a grade or level whose number is
 * already present merges its children into the existing one, so catalogues read from several
 * scripts combine. Find searches each grade and level in order for a module number.
 */
#include "zepspeech/course/PurchasableCombo.h"

#include "MapEntry.h"
#include "zepxml/XML.h"

namespace ZEP {

namespace {

int ReadNumber(String const& text)
{
    int number = 0;
    text >> number;
    return number;
}

String NumberText(int number)
{
    String text;
    text << number;
    return text;
}

void WriteTexts(XMLTag* tag, String learningTitle, String learningDescription, String nativeTitle,
                String nativeDescription)
{
    // The order matters, because readers take these four texts back by position rather than by tag
    // name.
    tag->NestTag(u"learningtitle", learningTitle);
    tag->NestTag(u"learningdescription", learningDescription);
    tag->NestTag(u"nativetitle", nativeTitle);
    tag->NestTag(u"nativedescription", nativeDescription);
}

// Attribute and child values by position, empty when missing.
String AttributeAt(XMLTag const* tag, size_t index)
{
    // Positions follow the order in which WriteXml adds attributes: the number first, then the
    // module's version.
    return index < tag->NoOfAttributes() ? tag->GetAttrVal(index) : String();
}

String ChildValueAt(XMLTag const* tag, size_t index)
{
    // A null nested tag gives an empty text.
    XMLTag const* child = tag->GetNestedTag(index);
    return child ? child->GetValue() : String();
}

// The children of the named child, in order; none when it is missing.
template <typename Visit> void ForEachChildOf(XMLTag const* tag, char16_t const* listName, Visit visit)
{
    XMLTag const* list = tag->FindNestedTag(listName);
    // list is tested on each pass, so a missing list runs no visits.
    for (size_t i = 0; list && i < list->NoOfNestedTags(); ++i)
        visit(list->GetNestedTag(i));
}

PurchasableModule ReadModule(XMLTag const* tag)
{
    // Nested tags 0 to 3 are the learning title, learning description, native title and native
    // description. The Topics list comes after them and is found by name.
    PurchasableModule module(AttributeAt(tag, 0), ChildValueAt(tag, 0), ChildValueAt(tag, 1),
                             ChildValueAt(tag, 2), ChildValueAt(tag, 3));
    module.SetSoftwareVersion(ReadNumber(AttributeAt(tag, 1)));
    ForEachChildOf(tag, u"Topics", [&](XMLTag const* topic) {
        // The topicnumber attribute is not read. Topics are kept in file order, and WriteXml
        // numbers them again from 1.
        module.AddTopicTitle(ChildValueAt(topic, 0), ChildValueAt(topic, 1));
    });
    return module;
}

PurchasableLevel ReadLevel(XMLTag const* tag)
{
    PurchasableLevel level(AttributeAt(tag, 0), ChildValueAt(tag, 0), ChildValueAt(tag, 1),
                           ChildValueAt(tag, 2), ChildValueAt(tag, 3));
    ForEachChildOf(tag, u"Modules",
                   [&](XMLTag const* module) { level.AddPurchasableModule(ReadModule(module)); });
    return level;
}

PurchasableGrade ReadGrade(XMLTag const* tag)
{
    // A grade carries no texts, only its number, which is its first attribute.
    PurchasableGrade grade(ReadNumber(AttributeAt(tag, 0)));
    ForEachChildOf(tag, u"Levels", [&](XMLTag const* level) { grade.AddPurchasableLevel(ReadLevel(level)); });
    return grade;
}

} // namespace

PurchasableModule::PurchasableModule(int number)
    : moduleNumber(number)
{
}

PurchasableModule::PurchasableModule(int number, String learningTitle_, String learningDescription_,
                                     String nativeTitle_, String nativeDescription_)
    : moduleNumber(number)
    , learningTitle(learningTitle_)
    , learningDescription(learningDescription_)
    , nativeTitle(nativeTitle_)
    , nativeDescription(nativeDescription_)
{
}

PurchasableModule::PurchasableModule(String number, String learningTitle_, String learningDescription_,
                                     String nativeTitle_, String nativeDescription_)
    : PurchasableModule(ReadNumber(number), learningTitle_, learningDescription_, nativeTitle_,
                        nativeDescription_)
{
}

void PurchasableModule::SetTitles(String learning, String native)
{
    learningTitle = learning;
    nativeTitle = native;
}

void PurchasableModule::SetDescriptions(String learning, String native)
{
    learningDescription = learning;
    nativeDescription = native;
}

void PurchasableModule::AddTopicTitle(String learning, String native) { topicTitles.Add({learning, native}); }

void PurchasableModule::WriteXml(XMLTag* parent) const
{
    XMLTag* tag = parent->NestTag(u"Module");
    tag->AddAttr(u"modulenumber", NumberText(moduleNumber));
    tag->AddAttr(u"moduleversion", NumberText(softwareVersion));
    WriteTexts(tag, learningTitle, learningDescription, nativeTitle, nativeDescription);
    XMLTag* topics = tag->NestTag(u"Topics");
    for (size_t i = 0; i < topicTitles.Size(); ++i) {
        XMLTag* topic = topics->NestTag(u"Topic");
        // Topics are numbered by position from 1, e.g. the third topic written gets 3.
        topic->AddAttr(u"topicnumber", NumberText(static_cast<int>(i) + 1));
        topic->NestTag(u"learningtitle", topicTitles[i].first);
        topic->NestTag(u"nativetitle", topicTitles[i].second);
    }
}

PurchasableLevel::PurchasableLevel(int number)
    : levelNumber(number)
{
}

PurchasableLevel::PurchasableLevel(int number, String learningTitle_, String learningDescription_,
                                   String nativeTitle_, String nativeDescription_)
    : levelNumber(number)
    , learningTitle(learningTitle_)
    , learningDescription(learningDescription_)
    , nativeTitle(nativeTitle_)
    , nativeDescription(nativeDescription_)
{
}

PurchasableLevel::PurchasableLevel(String number, String learningTitle_, String learningDescription_,
                                   String nativeTitle_, String nativeDescription_)
    : PurchasableLevel(ReadNumber(number), learningTitle_, learningDescription_, nativeTitle_,
                       nativeDescription_)
{
}

void PurchasableLevel::SetTitles(String learning, String native)
{
    learningTitle = learning;
    nativeTitle = native;
}

void PurchasableLevel::SetDescriptions(String learning, String native)
{
    learningDescription = learning;
    nativeDescription = native;
}

void PurchasableLevel::AddPurchasableModule(PurchasableModule const& module)
{
    // The module number is the key, so modules of a level are found and merged by their number.
    SetMapEntry(modules, module.ModuleNo(), module);
}

PurchasableModule* PurchasableLevel::Find(int moduleNumber)
{
    int index = modules.Find(moduleNumber);
    // Returns null when no module has this number.
    return index >= 0 ? &modules.ValueAt(static_cast<size_t>(index)) : nullptr;
}

void PurchasableLevel::WriteXml(XMLTag* parent) const
{
    XMLTag* tag = parent->NestTag(u"Level");
    tag->AddAttr(u"levelnumber", NumberText(levelNumber));
    WriteTexts(tag, learningTitle, learningDescription, nativeTitle, nativeDescription);
    XMLTag* list = tag->NestTag(u"Modules");
    for (size_t i = 0; i < modules.Size(); ++i)
        modules.ValueAt(i).WriteXml(list);
}

PurchasableGrade::PurchasableGrade(int number)
    : gradeNumber(number)
{
}

void PurchasableGrade::AddPurchasableLevel(PurchasableLevel const& level)
{
    // A new level number is stored whole. A repeated number passes each module of the added level
    // into the level already present, so the present level keeps its own titles and descriptions.
    int index = levels.Find(level.LevelNo());
    if (index < 0) {
        levels.Add(level.LevelNo(), level);
        return;
    }
    PurchasableLevel& present = levels.ValueAt(static_cast<size_t>(index));
    auto const& added = level.PurchasableModules();
    for (size_t i = 0; i < added.Size(); ++i)
        present.AddPurchasableModule(added.ValueAt(i));
}

PurchasableModule* PurchasableGrade::Find(int moduleNumber)
{
    for (size_t i = 0; i < levels.Size(); ++i)
        if (PurchasableModule* module = levels.ValueAt(i).Find(moduleNumber))
            return module;
    return nullptr;
}

void PurchasableGrade::WriteXml(XMLTag* parent) const
{
    XMLTag* tag = parent->NestTag(u"Grade");
    tag->AddAttr(u"gradenumber", NumberText(gradeNumber));
    XMLTag* list = tag->NestTag(u"Levels");
    for (size_t i = 0; i < levels.Size(); ++i)
        levels.ValueAt(i).WriteXml(list);
}

PurchasableCombo::PurchasableCombo(String learning, String native)
    : learningLanguage(learning)
    , nativeLanguage(native)
{
}

void PurchasableCombo::AddPurchasableGrade(PurchasableGrade const& grade)
{
    // Works the same as level merging one layer up: a repeated grade number merges the added
    // grade's levels into the present grade, level by level.
    int index = grades.Find(grade.GradeNo());
    if (index < 0) {
        grades.Add(grade.GradeNo(), grade);
        return;
    }
    PurchasableGrade& present = grades.ValueAt(static_cast<size_t>(index));
    auto const& added = grade.PurchasableLevels();
    for (size_t i = 0; i < added.Size(); ++i)
        present.AddPurchasableLevel(added.ValueAt(i));
}

PurchasableModule* PurchasableCombo::Find(int moduleNumber)
{
    // Grades are searched in map order, and the first module found is returned.
    for (size_t i = 0; i < grades.Size(); ++i)
        if (PurchasableModule* module = grades.ValueAt(i).Find(moduleNumber))
            return module;
    return nullptr;
}

void PurchasableCombo::WriteXml(XMLTag* parent) const
{
    XMLTag* tag = parent->NestTag(u"Combo");
    tag->AddAttr(u"learning", learningLanguage);
    tag->AddAttr(u"native", nativeLanguage);
    XMLTag* list = tag->NestTag(u"Grades");
    for (size_t i = 0; i < grades.Size(); ++i)
        grades.ValueAt(i).WriteXml(list);
}

SafeItem<PurchasableCombo> AssembleCatalogue(XMLTag* comboTag)
{
    // Without a tag the result is an empty combo with empty language names rather than a null
    // item.
    if (!comboTag)
        return SafeItem<PurchasableCombo>(new PurchasableCombo(String(), String()));
    SafeItem<PurchasableCombo> combo(
        new PurchasableCombo(AttributeAt(comboTag, 0), AttributeAt(comboTag, 1)));
    ForEachChildOf(comboTag, u"Grades",
                   [&](XMLTag const* grade) { combo.GetItem()->AddPurchasableGrade(ReadGrade(grade)); });
    return combo;
}

} // namespace ZEP
