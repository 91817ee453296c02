// The Production element of the production, committed and job files, read into a record and
// written from one.
#include "store/ProductionRecord.h"

#include <algorithm>
#include <vector>

#include "zepxml/XML.h"
#include "zepxml/XMLWriter.h"

using ZEP::ErrorInfo;
using ZEP::MakeError;
using ZEP::String;
using ZEP::XMLTag;

namespace {

// The names of the elements and the texts of the flags, made once.
struct Names {
    String const production{u"Production"};
    String const name{u"Name"};
    String const originalName{u"OriginalName"};
    String const writer{u"Writer"};
    String const book{u"Book"};
    String const productionCode{u"ProductionCode"};
    String const characters{u"Characters"};
    String const character{u"Character"};
    String const personnel{u"Personnel"};
    String const person{u"Person"};
    String const email{u"Email"};
    String const principal{u"Principal"};
    String const understudy{u"Understudy"};
    String const scenes{u"Scenes"};
    String const scene{u"Scene"};
    String const version{u"Version"};
    String const crew[5] = {PersonnelEntry::kCrewFlags[0].name, PersonnelEntry::kCrewFlags[1].name,
                            PersonnelEntry::kCrewFlags[2].name, PersonnelEntry::kCrewFlags[3].name,
                            PersonnelEntry::kCrewFlags[4].name};
    String const yes{u"yes"};
    String const no{u"no"};

    String const& YesNo(bool on) const { return on ? yes : no; }
};

Names const& ElementNames()
{
    static Names const names;
    return names;
}

bool IsYes(String const& text) { return text == u"yes"; }

// An element's text as the writer keeps it: without white space at either end.
String TextOf(XMLTag const& element)
{
    String text = element.GetValue();
    return text.TrimAll();
}

// The text of a nested element that must be there.
[[nodiscard]] ErrorInfo* RequiredText(XMLTag const& production, char16_t const* element, String& text)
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

// Runs add with the container's step of growth set to n, so that the n elements it appends
// make the container grow once.
template <typename Container, typename Add> auto AddAtOnce(Container& container, size_t n, Add add)
{
    size_t const step = container.CapacityIncrease();
    container.SetCapacityIncrease(n);
    auto const result = add();
    container.SetCapacityIncrease(step);
    return result;
}

void ReadCharacters(XMLTag const* list, ProductionRecord& record)
{
    std::vector<String> characters;
    characters.reserve(CountInside(list));
    for (size_t i = 0; i < CountInside(list); ++i)
        characters.push_back(TextOf(*list->GetNestedTag(i)));
    SortByKey(characters, [](String const& character) -> String const& { return character; });
    AddAtOnce(record.Characters, characters.size(), [&] {
        for (size_t i = 0; i < characters.size(); ++i) {
            if (i == 0 || characters[i - 1] != characters[i])
                record.Characters.Add(characters[i]);
        }
        return true;
    });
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

[[nodiscard]] ErrorInfo* ReadPerson(XMLTag const& element, size_t position, PersonnelEntry& person)
{
    if (element.NoOfAttributes() < 2) {
        String text(u"Person ");
        text << static_cast<int>(position + 1) << u" of Personnel lacks its name and e-mail attributes";
        return MakeError(text);
    }
    // By position: the files of the web service may name them otherwise.
    person.Name = element.GetAttrVal(0);
    person.Email = element.GetAttrVal(1);
    Names const& names = ElementNames();
    for (size_t f = 0; f < 5; ++f) {
        XMLTag const* flag = element.FindNestedTag(names.crew[f]);
        person.*PersonnelEntry::kCrewFlags[f].flag = flag && IsYes(flag->GetValue());
    }
    ReadActingRoles(element.FindNestedTag(names.characters), person);
    return nullptr;
}

[[nodiscard]] ErrorInfo* ReadPersonnel(XMLTag const* list, ProductionRecord& record)
{
    std::vector<PersonnelEntry> personnel(CountInside(list));
    for (size_t i = 0; i < personnel.size(); ++i) {
        if (ErrorInfo* error = ReadPerson(*list->GetNestedTag(i), i, personnel[i]))
            return error;
    }
    // The entries stay where they were read; only pointers to them are sorted.
    std::vector<PersonnelEntry const*> sorted(personnel.size());
    for (size_t i = 0; i < personnel.size(); ++i)
        sorted[i] = &personnel[i];
    SortByKey(sorted, [](PersonnelEntry const* person) -> String const& { return person->Name; });
    return AddAtOnce(record.Personnel, sorted.size(), [&]() -> ErrorInfo* {
        for (size_t i = 0; i < sorted.size(); ++i) {
            if (i > 0 && sorted[i - 1]->Name == sorted[i]->Name)
                return MakeError(String(u"Person \"") + sorted[i]->Name + u"\" is listed twice in Personnel");
            record.Personnel.Add(sorted[i]->Name, *sorted[i]);
        }
        return nullptr;
    });
}

// Elements nested into a document's tree.
class TreeElements {
public:
    explicit TreeElements(XMLTag* top)
        : at(top)
    {
    }
    void Open(String const& name) { at = at->NestTag(name); }
    void Open(String const& name, String const& text) { at = at->NestTag(name, text); }
    void Attribute(String const& name, String const& value) { at->AddAttr(name, value); }
    void Close() { at = at->GetParent(); }
    void Element(String const& name, String const& text) { at->NestTag(name, text); }

private:
    XMLTag* at;
};

// The Production element, given to elements (TreeElements or ZEP::XMLWriter) in file order. A
// person's roles only for the record's characters, in their order (the roles are kept in that
// same order); no Characters element without one.
template <typename Elements> void PutProduction(ProductionRecord const& record, Elements& elements)
{
    Names const& names = ElementNames();
    elements.Open(names.production);
    elements.Element(names.name, record.Name);
    elements.Element(names.originalName, record.OriginalName);
    elements.Element(names.writer, record.Writer);
    elements.Element(names.book, record.Book);
    if (!record.ProductionCode.IsEmpty())
        elements.Element(names.productionCode, record.ProductionCode);

    elements.Open(names.characters);
    for (size_t i = 0; i < record.Characters.Size(); ++i)
        elements.Element(names.character, record.Characters[i]);
    elements.Close();

    elements.Open(names.personnel);
    for (size_t i = 0; i < record.Personnel.Size(); ++i) {
        PersonnelEntry const& person = record.Personnel.ValueAt(i);
        elements.Open(names.person);
        elements.Attribute(names.name, person.Name);
        elements.Attribute(names.email, person.Email);
        for (size_t f = 0; f < 5; ++f)
            elements.Element(names.crew[f], names.YesNo(person.*PersonnelEntry::kCrewFlags[f].flag));
        bool roles = false;
        for (size_t r = 0; r < person.Roles.Size(); ++r) {
            ActingRole const& role = person.Roles.ValueAt(r);
            if (record.Characters.Find(role.Character) < 0)
                continue;
            if (!roles)
                elements.Open(names.characters);
            roles = true;
            elements.Open(names.character, role.Character);
            elements.Attribute(names.principal, names.YesNo(role.Principal));
            elements.Attribute(names.understudy, names.YesNo(role.Understudy));
            elements.Close();
        }
        if (roles)
            elements.Close();
        elements.Close();
    }
    elements.Close();

    elements.Open(names.scenes);
    for (size_t i = 0; i < record.Scenes.Size(); ++i)
        elements.Element(names.scene, record.Scenes[i]);
    elements.Close();
    if (!record.Version.IsEmpty())
        elements.Element(names.version, record.Version);
    elements.Close();
}

} // namespace

ErrorInfo* ReadProductionRecord(ZEP::XML const& document, ProductionRecord& record, size_t element)
{
    XMLTag const* top = document.TopTag();
    XMLTag const* production = top && element < top->NoOfNestedTags() ? top->GetNestedTag(element) : nullptr;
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
    AddAtOnce(read.Scenes, CountInside(scenes), [&] {
        for (size_t i = 0; i < CountInside(scenes); ++i)
            read.AppendScene(TextOf(*scenes->GetNestedTag(i)));
        return true;
    });
    if (XMLTag const* version = production->FindNestedTag(u"Version"))
        read.Version = TextOf(*version);

    record = read;
    return nullptr;
}

void WriteProductionRecord(ProductionRecord const& record, ZEP::XML& document)
{
    TreeElements elements(document.TopTag());
    PutProduction(record, elements);
}

// Written as the document of WriteProductionRecord would be, without building it.
ErrorInfo* WriteProductionFile(ProductionRecord const& record, String const& path)
{
    ZEP::XMLWriter writer(u"QuilloraProduction");
    PutProduction(record, writer);
    return writer.Write(path);
}

String BaseVersion(ProductionRecord const& record)
{
    return record.Version.IsEmpty() ? String(u"0") : record.Version;
}
