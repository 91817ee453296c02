// The Production element of the production, committed and job files, read into a record and
// written from one.
#include "store/ProductionStore.h"

#include <algorithm>
#include <vector>

#include "zepxml/XML.h"

using ZEP::ErrorInfo;
using ZEP::MakeError;
using ZEP::String;
using ZEP::XMLTag;

namespace {

char16_t const* YesNo(bool on) { return on ? u"yes" : u"no"; }

bool IsYes(String const& text) { return text == u"yes"; }

// An element's text as the writer keeps it: without white space at either end.
String TextOf(XMLTag const& element)
{
    String text = element.GetValue();
    return text.TrimAll();
}

// The text of a nested element that must be there.
ErrorInfo* RequiredText(XMLTag const& production, char16_t const* element, String& text)
{
    XMLTag const* found = production.FindNestedTag(element);
    if (!found)
        return MakeError(String(u"The Production element has no ") + element + u" element");
    text = TextOf(*found);
    return nullptr;
}

// The number of elements inside list, 0 when it is missing.
size_t CountInside(XMLTag const* list) { return list ? list->NoOfNestedTags() : 0; }

// Sorts in the order of String's operator<, equal keys keeping their file order. The lists are
// sorted once and then appended, so that a long list out of order does not take quadratic time.
template <typename T, typename Key> void SortByKey(std::vector<T>& items, Key key)
{
    std::stable_sort(items.begin(), items.end(), [&](T const& a, T const& b) { return key(a) < key(b); });
}

void ReadCharacters(XMLTag const* list, ProductionRecord& record)
{
    std::vector<String> characters;
    for (size_t i = 0; i < CountInside(list); ++i)
        characters.push_back(TextOf(*list->GetNestedTag(i)));
    SortByKey(characters, [](String const& character) -> String const& { return character; });
    for (size_t i = 0; i < characters.size(); ++i) {
        if (i == 0 || characters[i - 1] != characters[i])
            record.Characters.Add(characters[i]);
    }
}

// A role given twice takes its last flags.
void ReadActingRoles(XMLTag const* list, PersonnelEntry& person)
{
    std::vector<ActingRole> roles;
    for (size_t i = 0; i < CountInside(list); ++i) {
        XMLTag const* role = list->GetNestedTag(i);
        size_t const attributes = role->NoOfAttributes();
        roles.push_back(ActingRole{TextOf(*role), attributes > 0 && IsYes(role->GetAttrVal(0)),
                                   attributes > 1 && IsYes(role->GetAttrVal(1))});
    }
    SortByKey(roles, [](ActingRole const& role) -> String const& { return role.Character; });
    for (size_t i = 0; i < roles.size(); ++i) {
        if (i + 1 == roles.size() || roles[i + 1].Character != roles[i].Character)
            person.Roles.Add(roles[i].Character, roles[i]);
    }
}

ErrorInfo* ReadPerson(XMLTag const& element, size_t position, PersonnelEntry& person)
{
    if (element.NoOfAttributes() < 2) {
        String text(u"Person ");
        text << static_cast<int>(position + 1) << u" of Personnel lacks its name and e-mail attributes";
        return MakeError(text);
    }
    // By position: the files of the web service may name them otherwise.
    person.Name = element.GetAttrVal(0);
    person.Email = element.GetAttrVal(1);
    for (PersonnelEntry::CrewFlag const& crew : PersonnelEntry::kCrewFlags) {
        XMLTag const* flag = element.FindNestedTag(crew.name);
        person.*crew.flag = flag && IsYes(flag->GetValue());
    }
    ReadActingRoles(element.FindNestedTag(u"Characters"), person);
    return nullptr;
}

ErrorInfo* ReadPersonnel(XMLTag const* list, ProductionRecord& record)
{
    std::vector<PersonnelEntry> personnel(CountInside(list));
    for (size_t i = 0; i < personnel.size(); ++i) {
        if (ErrorInfo* error = ReadPerson(*list->GetNestedTag(i), i, personnel[i]))
            return error;
    }
    SortByKey(personnel, [](PersonnelEntry const& person) -> String const& { return person.Name; });
    for (size_t i = 0; i < personnel.size(); ++i) {
        if (i > 0 && personnel[i - 1].Name == personnel[i].Name)
            return MakeError(String(u"Person \"") + personnel[i].Name + u"\" is listed twice in Personnel");
        record.Personnel.Add(personnel[i].Name, personnel[i]);
    }
    return nullptr;
}

// Roles only for the record's characters, in their order (the roles are kept in that same
// order); no Characters element without one.
void WriteActingRoles(ProductionRecord const& record, PersonnelEntry const& person, XMLTag& element)
{
    XMLTag* written = nullptr;
    for (size_t i = 0; i < person.Roles.Size(); ++i) {
        ActingRole const& role = person.Roles.ValueAt(i);
        if (record.Characters.Find(role.Character) < 0)
            continue;
        if (!written)
            written = element.NestTag(u"Characters");
        written->NestTag(u"Character", role.Character)
            ->AddAttr(u"Principal", YesNo(role.Principal))
            ->AddAttr(u"Understudy", YesNo(role.Understudy));
    }
}

} // namespace

ErrorInfo* ProductionStore::ReadProductionRecord(ZEP::XML const& document, ProductionRecord& record)
{
    XMLTag const* top = document.TopTag();
    XMLTag const* production = top ? top->GetNestedTag(0) : nullptr;
    if (!production)
        return MakeError(u"The production file holds no Production element");

    ProductionRecord read;
    String originalName;
    if (ErrorInfo* error = RequiredText(*production, u"Name", read.Name))
        return error;
    if (ErrorInfo* error = RequiredText(*production, u"OriginalName", originalName))
        return error;
    read.OriginalName = CollapseSpaces(originalName);
    if (ErrorInfo* error = RequiredText(*production, u"Writer", read.Writer))
        return error;
    if (ErrorInfo* error = RequiredText(*production, u"Book", read.Book))
        return error;
    if (XMLTag const* code = production->FindNestedTag(u"ProductionCode"))
        read.ProductionCode = TextOf(*code);

    ReadCharacters(production->FindNestedTag(u"Characters"), read);
    if (ErrorInfo* error = ReadPersonnel(production->FindNestedTag(u"Personnel"), read))
        return error;
    XMLTag const* scenes = production->FindNestedTag(u"Scenes");
    for (size_t i = 0; i < CountInside(scenes); ++i)
        read.AppendScene(TextOf(*scenes->GetNestedTag(i)));

    record = read;
    return nullptr;
}

void ProductionStore::WriteProductionRecord(ProductionRecord const& record, ZEP::XML& document)
{
    XMLTag* production = document.TopTag()->NestTag(u"Production");
    production->NestTag(u"Name", record.Name);
    production->NestTag(u"OriginalName", record.OriginalName);
    production->NestTag(u"Writer", record.Writer);
    production->NestTag(u"Book", record.Book);
    if (!record.ProductionCode.IsEmpty())
        production->NestTag(u"ProductionCode", record.ProductionCode);

    XMLTag* characters = production->NestTag(u"Characters");
    for (size_t i = 0; i < record.Characters.Size(); ++i)
        characters->NestTag(u"Character", record.Characters[i]);

    XMLTag* personnel = production->NestTag(u"Personnel");
    for (size_t i = 0; i < record.Personnel.Size(); ++i) {
        PersonnelEntry const& person = record.Personnel.ValueAt(i);
        XMLTag* element = personnel->NestTag(u"Person");
        element->AddAttr(u"Name", person.Name)->AddAttr(u"Email", person.Email);
        for (PersonnelEntry::CrewFlag const& crew : PersonnelEntry::kCrewFlags)
            element->NestTag(crew.name, YesNo(person.*crew.flag));
        WriteActingRoles(record, person, *element);
    }

    XMLTag* scenes = production->NestTag(u"Scenes");
    for (size_t i = 0; i < record.Scenes.Size(); ++i)
        scenes->NestTag(u"Scene", record.Scenes[i]);
}

ErrorInfo* ProductionStore::WriteProductionXml()
{
    if (!currentProduction)
        return MakeError(u"No production is open");
    ZEP::XML document(u"QuilloraProduction");
    WriteProductionRecord(*currentProduction, document);
    return document.Write(productionXmlPath);
}
