// Editing the open production: each operation changes the record and the production file
// together, by a rewrite from the record or by an edit of the file's elements in place.
#include <memory>

#include "framework/BasicApplication.h"
#include "store/ProductionStore.h"
#include "zepgen/Files.h"
#include "zeputil/ErrorLog.h"
#include "zepxml/XML.h"

using ZEP::ErrorInfo;
using ZEP::String;
using ZEP::XMLTag;

namespace {

// Logs an error of a write; the error is deleted.
char16_t const* YesNo(bool on) { return on ? u"yes" : u"no"; }

// The nested element of that name, made at the end when missing.
XMLTag* NestedOrNew(XMLTag& parent, char16_t const* name)
{
    XMLTag* found = parent.FindNestedTag(name);
    return found ? found : parent.NestTag(name);
}

// The first nested element whose text, without white space at either end, is text.
XMLTag* NestedWithText(XMLTag const* parent, String const& text)
{
    for (size_t i = 0; parent && i < parent->NoOfNestedTags(); ++i) {
        XMLTag* tag = parent->GetNestedTag(i);
        String value = tag->GetValue();
        if (value.TrimAll() == text)
            return tag;
    }
    return nullptr;
}

// The Person element of the name inside the production's Personnel.
XMLTag* PersonElement(XMLTag& production, String const& name)
{
    XMLTag const* personnel = production.FindNestedTag(u"Personnel");
    return personnel ? personnel->FindNestedTagOnAttrValue(name, 0) : nullptr;
}

// The Character element of the person's role for the character.
XMLTag* RoleElement(XMLTag& person, String const& character)
{
    return NestedWithText(person.FindNestedTag(u"Characters"), character);
}

// Reads the file, lets edit change its Production element and writes it back when edit says
// so. Errors are logged; a file that cannot be read or has no Production is left alone.
template <typename Edit> void EditInPlace(String const& path, Edit edit)
{
    ZEP::XML document;
    ErrorInfo* error = document.ReadFile(path);
    XMLTag* production = error ? nullptr : document.TopTag()->FindNestedTag(u"Production");
    if (!error && !production)
        error = ZEP::MakeError(String(u"The production file holds no Production element: ") + path);
    if (!error && edit(*production))
        error = document.Write(path);
    ZEP::LogAndResetError(error);
}

// The position of the first scene of that text; -1 when there is none.
int SceneIndex(ProductionRecord const& record, String const& scene)
{
    for (size_t i = 0; i < record.Scenes.Size(); ++i) {
        if (record.Scenes[i] == scene)
            return static_cast<int>(i);
    }
    return -1;
}

} // namespace

String ProductionStore::FreeOriginalName(String name) const
{
    // Files are named after the original name, which a renamed production keeps: the name, or
    // the name and a number, whose files no listed production and no stored file has.
    auto taken = [&](String const& original) {
        String const safe = MakeFileSafeName(original);
        for (size_t i = 0; i < productions.entries.Size(); ++i)
            if (MakeFileSafeName(productions.entries[i].originalName) == safe)
                return true;
        String const stem = app.dataFolder + ZEP::BaseFile::GetDirSeparator() + safe;
        return PathExists(stem + u"_Production.xml") || PathExists(stem + u"_Committed.xml");
    };
    String original = name;
    for (int number = 2; taken(original); ++number) {
        original = name;
        original << u" " << number;
    }
    return original;
}

bool ProductionStore::CreateProduction(String name, String writer, String book)
{
    String const previousPath = productionXmlPath;
    String const previousCommitted = committedXmlPath;
    std::unique_ptr<ProductionRecord> previous = std::move(currentProduction);
    String const original = FreeOriginalName(name);
    currentProduction = std::make_unique<ProductionRecord>(name, original, writer, book);
    SetProductionPaths(original);
    if (ErrorInfo* unsaved = WriteProductionXml()) {
        currentProduction = std::move(previous);
        productionXmlPath = previousPath;
        committedXmlPath = previousCommitted;
        damagedFiles.TellUnsaved(unsaved);
        return false;
    }
    productions.entries.Insert({name, original, String()}, 0);
    damagedFiles.TellUnsaved(productions.Write(productions.entries));
    SetCharactersFinished(false);
    SetPersonnelFinished(false);
    SetRolesFinished(false);
    SetPrincipalsFinished(false);
    SetScenesFinished(false);
    settings.WriteProfile(u"Production", name);
    settings.WriteProfile(u"OriginalProduction", original);
    settings.WriteProfile(u"OpenProductionCode", String());
    return true;
}

void ProductionStore::RenameProduction(ProductionRecord& record, String newName)
{
    // The entry keeps the code that tells it from productions of the same name.
    String entryCode;
    if (int const at = productions.EntryOf(record); at >= 0) {
        entryCode = productions.entries[static_cast<size_t>(at)].code;
        productions.entries.Remove(static_cast<size_t>(at));
    }
    record.Name = newName;
    settings.WriteProfile(u"Production", newName);
    productions.entries.Add({newName, record.OriginalName, entryCode});
    damagedFiles.TellUnsaved(productions.Write(productions.entries));
    damagedFiles.TellUnsaved(WriteProductionXml());
}

bool ProductionStore::AddCharacter(String character)
{
    if (!currentProduction)
        return false;
    if (currentProduction->Characters.Find(character) >= 0)
        return true;
    currentProduction->Characters.AddWithSort(character);
    EditInPlace(productionXmlPath, [&](XMLTag& production) {
        NestedOrNew(production, u"Characters")->NestTag(u"Character", character);
        return true;
    });
    return false;
}

void ProductionStore::RemoveCharacter(String character)
{
    if (!currentProduction)
        return;
    int const at = currentProduction->Characters.Find(character);
    if (at >= 0)
        currentProduction->Characters.Remove(static_cast<size_t>(at));
    EditInPlace(productionXmlPath, [&](XMLTag& production) {
        XMLTag* element = NestedWithText(production.FindNestedTag(u"Characters"), character);
        if (!element)
            return false;
        element->Remove();
        return true;
    });
}

void ProductionStore::AddPerson(String name, String email)
{
    // A name listed twice would make the file unreadable.
    if (!currentProduction || currentProduction->Personnel.Find(name) >= 0)
        return;
    currentProduction->AddPerson(name, email);
    EditInPlace(productionXmlPath, [&](XMLTag& production) {
        NestedOrNew(production, u"Personnel")
            ->NestTag(u"Person")
            ->AddAttr(u"Name", name)
            ->AddAttr(u"Email", email);
        return true;
    });
}

void ProductionStore::UpdatePersonEmail(String name, String email)
{
    int const at = currentProduction ? currentProduction->Personnel.Find(name) : -1;
    if (at < 0)
        return;
    currentProduction->Personnel.ValueAt(static_cast<size_t>(at)).Email = email;
    bool found = true;
    EditInPlace(productionXmlPath, [&](XMLTag& production) {
        XMLTag* person = PersonElement(production, name);
        found = person != nullptr;
        if (person && person->NoOfAttributes() >= 2)
            person->SetAttrValue(1, email);
        else if (person)
            person->AddAttr(u"Email", email);
        return found;
    });
    // A file that lost the person takes the whole record again.
    if (!found)
        damagedFiles.TellUnsaved(WriteProductionXml());
}

void ProductionStore::RemovePerson(String name)
{
    if (!currentProduction)
        return;
    ProductionRecord& record = *currentProduction;
    for (size_t c = 0; c < record.Characters.Size(); ++c) {
        String const& character = record.Characters[c];
        String principal;
        record.GetPrincipalOfCharacter(principal, character);
        if (principal != name)
            continue;
        ZEP::NonSortableVArray<PersonnelEntry> actors;
        record.GetActorsOfCharacter(actors, character);
        for (size_t a = 0; a < actors.Size(); ++a) {
            if (actors[a].Name == name)
                continue;
            PersonnelEntry& other = record.Personnel[actors[a].Name];
            ActingRole const& role = other.Roles[character];
            other.SetActingRole(character, true, role.Understudy);
            break;
        }
    }
    int const at = record.Personnel.Find(name);
    if (at >= 0)
        record.Personnel.RemoveAt(static_cast<size_t>(at));
    damagedFiles.TellUnsaved(WriteProductionXml());
}

void ProductionStore::ToggleRole(String role, int personIndex)
{
    if (!currentProduction || personIndex < 0 ||
        static_cast<size_t>(personIndex) >= currentProduction->Personnel.Size())
        return;
    ProductionRecord& record = *currentProduction;
    bool PersonnelEntry::*const crew = PersonnelEntry::CrewFlagOf(role);
    if (!crew && record.Characters.Find(role) < 0)
        return;
    PersonnelEntry& person = record.Personnel.ValueAt(static_cast<size_t>(personIndex));
    EditInPlace(productionXmlPath, [&](XMLTag& production) {
        XMLTag* element = PersonElement(production, person.Name);
        if (!element)
            return false;
        if (crew) {
            person.*crew = !(person.*crew);
            XMLTag* flag = NestedOrNew(*element, role);
            flag->SetValue(YesNo(person.*crew));
        } else if (person.Roles.Find(role) >= 0) {
            person.RemoveActingRole(role);
            if (XMLTag* character = RoleElement(*element, role))
                character->Remove();
        } else {
            String principal;
            record.GetPrincipalOfCharacter(principal, role);
            person.SetActingRole(role, principal.IsEmpty(), false);
            NestedOrNew(*element, u"Characters")
                ->NestTag(u"Character", role)
                ->AddAttr(u"Principal", YesNo(principal.IsEmpty()))
                ->AddAttr(u"Understudy", u"no");
        }
        return true;
    });
}

void ProductionStore::AssignActingRole(String kind, int characterIndex, int personIndex)
{
    if (!currentProduction)
        return;
    ProductionRecord& record = *currentProduction;
    if (characterIndex < 0 || static_cast<size_t>(characterIndex) >= record.Characters.Size() ||
        personIndex < 0 || static_cast<size_t>(personIndex) >= record.Personnel.Size())
        return;
    String const character = record.Characters[static_cast<size_t>(characterIndex)];
    PersonnelEntry& person = record.Personnel.ValueAt(static_cast<size_t>(personIndex));
    if (person.Roles.Find(character) < 0)
        return;
    bool const principal = kind == u"Principal";
    bool const understudy = kind == u"Understudy";
    EditInPlace(productionXmlPath, [&](XMLTag& production) {
        XMLTag* element = PersonElement(production, person.Name);
        if (!element)
            return false;
        String previous;
        record.GetPrincipalOfCharacter(previous, character);
        if (principal && !previous.IsEmpty() && previous != person.Name) {
            PersonnelEntry& other = record.Personnel[previous];
            other.SetActingRole(character, false, other.Roles[character].Understudy);
            XMLTag* otherElement = PersonElement(production, previous);
            if (XMLTag* otherRole = otherElement ? RoleElement(*otherElement, character) : nullptr) {
                if (otherRole->NoOfAttributes() > 0)
                    otherRole->SetAttrValue(0, u"no");
            }
        }
        person.SetActingRole(character, principal, understudy);
        XMLTag* role = RoleElement(*element, character);
        if (!role)
            role = NestedOrNew(*element, u"Characters")->NestTag(u"Character", character);
        while (role->NoOfAttributes() < 2)
            role->AddAttr(role->NoOfAttributes() == 0 ? u"Principal" : u"Understudy", String());
        role->SetAttrValue(0, YesNo(principal));
        role->SetAttrValue(1, YesNo(understudy));
        return true;
    });
}

bool ProductionStore::AddScene(String scene)
{
    if (!currentProduction)
        return false;
    if (SceneIndex(*currentProduction, scene) >= 0)
        return true;
    currentProduction->AppendScene(scene);
    damagedFiles.TellUnsaved(WriteProductionXml());
    return false;
}

void ProductionStore::RemoveScene(String scene)
{
    if (!currentProduction)
        return;
    int const at = SceneIndex(*currentProduction, scene);
    if (at >= 0)
        currentProduction->RemoveSceneAt(static_cast<size_t>(at));
    damagedFiles.TellUnsaved(WriteProductionXml());
}

int ProductionStore::GetNextPersonIndex(String name) const
{
    if (!currentProduction)
        return -1;
    int const at = currentProduction->Personnel.Find(name);
    int const i = at < 0 ? 0 : at;
    return i + 1 < static_cast<int>(currentProduction->Personnel.Size()) ? i + 1 : -1;
}

int ProductionStore::GetPreviousPersonIndex(String name) const
{
    int const at = currentProduction ? currentProduction->Personnel.Find(name) : -1;
    return at > 0 ? at - 1 : -1;
}
