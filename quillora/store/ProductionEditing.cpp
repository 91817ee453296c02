// Editing the open production: each operation changes the record and the production file
#include "store/ProductionEditing.h"

// together, by a rewrite from the record or by an edit of the file's elements in place.
#include <memory>

#include "framework/BasicApplication.h"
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
    // An existing element of that name is reused, so repeated calls add no second container; a new
    // one is nested only when the lookup finds none.
    XMLTag* found = parent.FindNestedTag(name);
    return found ? found : parent.NestTag(name);
}

// The first nested element whose text, without white space at either end, is text.
XMLTag* NestedWithText(XMLTag const* parent, String const& text)
{
    // The null check in the loop condition lets callers pass a FindNestedTag result directly: a
    // missing container gives nullptr. Only the element's text is trimmed, so text with blanks at
    // either end never matches.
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
    // Persons are matched on their first attribute, which is where AddPerson puts Name; a
    // production without Personnel gives nullptr.
    XMLTag const* personnel = production.FindNestedTag(u"Personnel");
    return personnel ? personnel->FindNestedTagOnAttrValue(name, 0) : nullptr;
}

// The Character element of the person's role for the character.
XMLTag* RoleElement(XMLTag& person, String const& character)
{
    // A person without a Characters element gives a null parent, which NestedWithText turns into
    // nullptr.
    return NestedWithText(person.FindNestedTag(u"Characters"), character);
}

// Reads the file, lets edit change its Production element and writes it back when edit says
// so. Errors are logged; a file that cannot be read or has no Production is left alone.
template <typename Edit> void EditInPlace(String const& path, Edit edit)
{
    ZEP::XML document;
    ErrorInfo* error = document.ReadFile(path);
    // The Production element is looked up only after a successful read, since TopTag is used only
    // then.
    XMLTag* production = error ? nullptr : document.TopTag()->FindNestedTag(u"Production");
    if (!error && !production)
        error = ZEP::MakeError(String(u"The production file holds no Production element: ") + path);
    // The edit's return value decides the write. Returning false leaves the file untouched, and no
    // edit runs at all after a read error.
    if (!error && edit(*production))
        error = document.Write(path);
    // Every path ends here, so read, missing-element and write errors are logged and reset here
    // and never reach the caller.
    ZEP::LogAndResetError(error);
}

// The position of the first scene of that text; -1 when there is none.
int SceneIndex(ProductionRecord const& record, String const& scene)
{
    // Scenes are compared by exact text in list order. With scenes "A", "B", "B", looking up "B"
    // gives 1.
    for (size_t i = 0; i < record.Scenes.Size(); ++i) {
        if (record.Scenes[i] == scene)
            return static_cast<int>(i);
    }
    return -1;
}

} // namespace

ProductionEditing::ProductionEditing(std::unique_ptr<ProductionRecord> const& production,
                                     String const& productionXmlPath, DamagedFiles const& damagedFiles)
    : production(production)
    , productionXmlPath(productionXmlPath)
    , damagedFiles(damagedFiles)
{
}

// The whole file is rewritten from the record rather than edited element by element. Callers hand
// the result to damagedFiles.TellUnsaved.
ErrorInfo* ProductionEditing::WriteProductionXml() const
{
    return production ? WriteProductionFile(*production, productionXmlPath)
                      : ZEP::MakeError(u"No production is open");
}

// Returns true only when the character was already listed, and false after adding it or when no
// production is open.
bool ProductionEditing::AddCharacter(String character)
{
    if (!production)
        return false;
    if (production->Characters.Find(character) >= 0)
        return true;
    // The record keeps characters sorted, while the file gets the new element appended at the end
    // of Characters, so the two orders can differ.
    production->Characters.AddWithSort(character);
    EditInPlace(productionXmlPath, [&](XMLTag& production) {
        NestedOrNew(production, u"Characters")->NestTag(u"Character", character);
        return true;
    });
    return false;
}

void ProductionEditing::RemoveCharacter(String character)
{
    if (!production)
        return;
    int const at = production->Characters.Find(character);
    if (at >= 0)
        production->Characters.Remove(static_cast<size_t>(at));
    // The file is searched even when the record lacked the character, so either side is cleaned on
    // its own; with no matching element nothing is written.
    EditInPlace(productionXmlPath, [&](XMLTag& production) {
        XMLTag* element = NestedWithText(production.FindNestedTag(u"Characters"), character);
        if (!element)
            return false;
        element->Remove();
        return true;
    });
}

void ProductionEditing::AddPerson(String name, String email)
{
    // A name listed twice would make the file unreadable.
    if (!production || production->Personnel.Find(name) >= 0)
        return;
    production->AddPerson(name, email);
    // Name is added before Email. PersonElement matches on the first attribute, and
    // UpdatePersonEmail writes the second.
    EditInPlace(productionXmlPath, [&](XMLTag& production) {
        NestedOrNew(production, u"Personnel")
            ->NestTag(u"Person")
            ->AddAttr(u"Name", name)
            ->AddAttr(u"Email", email);
        return true;
    });
}

void ProductionEditing::UpdatePersonEmail(String name, String email)
{
    // A missing production and an unknown name both give -1, so one check covers both.
    int const at = production ? production->Personnel.Find(name) : -1;
    if (at < 0)
        return;
    production->Personnel.ValueAt(static_cast<size_t>(at)).Email = email;
    // This starts true, so a read failure, where the edit never runs, does not cause the full
    // rewrite below.
    bool found = true;
    EditInPlace(productionXmlPath, [&](XMLTag& production) {
        XMLTag* person = PersonElement(production, name);
        found = person != nullptr;
        // An element with fewer than two attributes has no Email in second place, so one is
        // appended instead.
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

void ProductionEditing::RemovePerson(String name)
{
    if (!production)
        return;
    ProductionRecord& record = *production;
    // For each character this person plays as principal, the first other actor found takes over as
    // principal and keeps their understudy flag.
    for (size_t c = 0; c < record.Characters.Size(); ++c) {
        String const& character = record.Characters[c];
        String principal;
        record.GetPrincipalOfCharacter(principal, character);
        if (principal != name)
            continue;
        ZEP::NonSortableVArray<PersonnelEntry> actors;
        record.GetActorsOfCharacter(actors, character);
        for (size_t a = 0; a < actors.Size(); ++a) {
            // The person being removed cannot inherit their own role.
            if (actors[a].Name == name)
                continue;
            PersonnelEntry& other = record.Personnel[actors[a].Name];
            ActingRole const& role = other.Roles[character];
            other.SetActingRole(character, true, role.Understudy);
            // Only one actor is promoted per character.
            break;
        }
    }
    int const at = record.Personnel.Find(name);
    if (at >= 0)
        record.Personnel.RemoveAt(static_cast<size_t>(at));
    // After the record is changed, the whole file is rewritten rather than edited in place,
    // because several Person elements may change.
    damagedFiles.TellUnsaved(WriteProductionXml());
}

void ProductionEditing::ToggleRole(String role, int personIndex)
{
    if (!production || personIndex < 0 || static_cast<size_t>(personIndex) >= production->Personnel.Size())
        return;
    ProductionRecord& record = *production;
    // A null member pointer means the role is not a crew flag, so it is then treated as a
    // character name.
    bool PersonnelEntry::*const crew = PersonnelEntry::CrewFlagOf(role);
    if (!crew && record.Characters.Find(role) < 0)
        return;
    PersonnelEntry& person = record.Personnel.ValueAt(static_cast<size_t>(personIndex));
    EditInPlace(productionXmlPath, [&](XMLTag& production) {
        XMLTag* element = PersonElement(production, person.Name);
        if (!element)
            return false;
        if (crew) {
            // The record is changed only inside the edit, so a file that cannot be read or lacks
            // the person leaves the record unchanged as well.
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
            // A new actor becomes principal only when the character has none yet. For a character
            // without a principal, the element gets Principal "yes" and Understudy "no".
            person.SetActingRole(role, principal.IsEmpty(), false);
            NestedOrNew(*element, u"Characters")
                ->NestTag(u"Character", role)
                ->AddAttr(u"Principal", YesNo(principal.IsEmpty()))
                ->AddAttr(u"Understudy", u"no");
        }
        return true;
    });
}

void ProductionEditing::AssignActingRole(String kind, int characterIndex, int personIndex)
{
    if (!production)
        return;
    ProductionRecord& record = *production;
    if (characterIndex < 0 || static_cast<size_t>(characterIndex) >= record.Characters.Size() ||
        personIndex < 0 || static_cast<size_t>(personIndex) >= record.Personnel.Size())
        return;
    String const character = record.Characters[static_cast<size_t>(characterIndex)];
    PersonnelEntry& person = record.Personnel.ValueAt(static_cast<size_t>(personIndex));
    if (person.Roles.Find(character) < 0)
        return;
    // A kind that is neither "Principal" nor "Understudy" clears both flags for the role.
    bool const principal = kind == u"Principal";
    bool const understudy = kind == u"Understudy";
    EditInPlace(productionXmlPath, [&](XMLTag& production) {
        XMLTag* element = PersonElement(production, person.Name);
        if (!element)
            return false;
        String previous;
        record.GetPrincipalOfCharacter(previous, character);
        // Taking the principal part from someone else demotes them in the record and sets their
        // first role attribute, Principal, to "no" in the file.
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
        // Pads the element so that positions 0 and 1 exist. An element holding only Principal gets
        // an empty Understudy, which is then set below.
        while (role->NoOfAttributes() < 2)
            role->AddAttr(role->NoOfAttributes() == 0 ? u"Principal" : u"Understudy", String());
        role->SetAttrValue(0, YesNo(principal));
        role->SetAttrValue(1, YesNo(understudy));
        return true;
    });
}

// Returns true only when the scene already existed. New scenes are written by a full rewrite, and
// a failed write is reported as unsaved.
bool ProductionEditing::AddScene(String scene)
{
    if (!production)
        return false;
    if (SceneIndex(*production, scene) >= 0)
        return true;
    production->AppendScene(scene);
    damagedFiles.TellUnsaved(WriteProductionXml());
    return false;
}

void ProductionEditing::RemoveScene(String scene)
{
    if (!production)
        return;
    int const at = SceneIndex(*production, scene);
    if (at >= 0)
        production->RemoveSceneAt(static_cast<size_t>(at));
    // The rewrite happens even when no scene matched, so the file is brought back in line with the
    // record.
    damagedFiles.TellUnsaved(WriteProductionXml());
}

int ProductionEditing::GetNextPersonIndex(String name) const
{
    if (!production)
        return -1;
    int const at = production->Personnel.Find(name);
    // An unknown name counts as position 0. With three persons, an unknown name gives 1, the last
    // person gives -1, and a name at 0 gives 1.
    int const i = at < 0 ? 0 : at;
    return i + 1 < static_cast<int>(production->Personnel.Size()) ? i + 1 : -1;
}

int ProductionEditing::GetPreviousPersonIndex(String name) const
{
    int const at = production ? production->Personnel.Find(name) : -1;
    // The first person, an unknown name and no open production all give -1.
    return at > 0 ? at - 1 : -1;
}
