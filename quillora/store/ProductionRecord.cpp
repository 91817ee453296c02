// The production record, its personnel entries and their queries.
#include "store/ProductionRecord.h"

#include <string>

using ZEP::String;

namespace {

// Step of growth that the constructors below give to the Roles and Personnel containers.
constexpr size_t kGrowStep = 80;

} // namespace

// Keeps only the first of each run of plain spaces, so "A   B" becomes "A B"; tabs and other white
// space are kept as they are. The constructor applies it to the name and the original name.
String CollapseSpaces(String text)
{
    text.TrimAll();
    std::u16string collapsed;
    collapsed.reserve(text.Len());
    for (size_t i = 0; i < text.Len(); ++i) {
        char16_t const c = text[i];
        // A space is dropped when the last kept character is already a space.
        if (c == u' ' && !collapsed.empty() && collapsed.back() == u' ')
            continue;
        collapsed += c;
    }
    return String(collapsed.c_str());
}

// ---------------------------------------------------------------- personnel entry

PersonnelEntry::PersonnelEntry() { Roles.SetCapacityIncrease(kGrowStep); }

PersonnelEntry::PersonnelEntry(String name, String email)
    : Name(name)
    , Email(email)
{
    Roles.SetCapacityIncrease(kGrowStep);
}

// Roles is keyed by character, so a person holds a character at most once: a known character gets
// its flags replaced, and an unknown one is added.
void PersonnelEntry::SetActingRole(String character, bool principal, bool understudy)
{
    int const index = Roles.Find(character);
    if (index >= 0) {
        ActingRole& role = Roles.ValueAt(static_cast<size_t>(index));
        role.Principal = principal;
        role.Understudy = understudy;
        return;
    }
    Roles.Add(character, ActingRole{character, principal, understudy});
}

// A character the person does not play is ignored.
void PersonnelEntry::RemoveActingRole(String character)
{
    int const index = Roles.Find(character);
    if (index >= 0)
        Roles.RemoveAt(static_cast<size_t>(index));
}

// Clears list first, then lists the principal roles in Roles order. "Stage Manager" is appended
// when SM is set, although it is never in Roles.
void PersonnelEntry::GetPrincipalRoles(ZEP::VArray<String>& list) const
{
    list.DestroyAll();
    for (size_t i = 0; i < Roles.Size(); ++i) {
        if (Roles.ValueAt(i).Principal)
            list.Add(Roles.ValueAt(i).Character);
    }
    if (SM)
        list.Add(u"Stage Manager");
}

// Each flag counts as 0 or 1, so the result runs from 0 to 5; for example, SM and Sound alone give
// 2.
int PersonnelEntry::CountCrewRoles() const
{
    return int(SM) + int(ASM) + int(Lights) + int(Sound) + int(Props);
}

// The readers and writers of the Production element walk this table by index 0 to 4, so its order
// fixes the order in which crew flags are read and written.
PersonnelEntry::CrewFlag const PersonnelEntry::kCrewFlags[5] = {{u"SM", &PersonnelEntry::SM},
                                                                {u"ASM", &PersonnelEntry::ASM},
                                                                {u"Sound", &PersonnelEntry::Sound},
                                                                {u"Lights", &PersonnelEntry::Lights},
                                                                {u"Props", &PersonnelEntry::Props}};

// Gives the member pointer for an exact crew name, or nullptr when the name matches none of the
// five.
bool PersonnelEntry::*PersonnelEntry::CrewFlagOf(String const& role)
{
    for (CrewFlag const& crew : kCrewFlags) {
        if (role == crew.name)
            return crew.flag;
    }
    return nullptr;
}

// ---------------------------------------------------------------- production record

ProductionRecord::ProductionRecord() { Personnel.SetCapacityIncrease(kGrowStep); }

// Only the two names have their spaces collapsed; writer and book are kept as given.
ProductionRecord::ProductionRecord(String name, String originalName, String writer, String book)
    : OriginalName(CollapseSpaces(originalName))
    , Name(CollapseSpaces(name))
    , Book(book)
    , Writer(writer)
{
    Personnel.SetCapacityIncrease(kGrowStep);
}

// The reference points at the entry held in Personnel, found by the index that Add returns, and
// not at the temporary.
PersonnelEntry& ProductionRecord::AddPerson(String name, String email)
{
    size_t const index = Personnel.Add(name, PersonnelEntry(name, email));
    return Personnel.ValueAt(index);
}

// Clears actors, then copies, in Personnel order, every person whose Roles holds character.
void ProductionRecord::GetActorsOfCharacter(ZEP::NonSortableVArray<PersonnelEntry>& actors,
                                            String character) const
{
    actors.DestroyAll();
    for (size_t i = 0; i < Personnel.Size(); ++i) {
        if (Personnel.ValueAt(i).Roles.Find(character) >= 0)
            actors.Add(Personnel.ValueAt(i));
    }
}

// name is emptied first and stays empty when no one is principal; otherwise it is the first
// principal in Personnel order.
void ProductionRecord::GetPrincipalOfCharacter(String& name, String character) const
{
    name.SetEmpty();
    for (size_t i = 0; i < Personnel.Size(); ++i) {
        PersonnelEntry const& entry = Personnel.ValueAt(i);
        int const role = entry.Roles.Find(character);
        if (role >= 0 && entry.Roles.ValueAt(static_cast<size_t>(role)).Principal) {
            name = entry.Name;
            return;
        }
    }
}

// Cycles through the actors of a character: with actors A, B and C, C gives A's index in
// Personnel. A person who is not one of them gives the first actor. With no actors at all it gives
// personName's own index, which may be negative.
int ProductionRecord::NextActorOfCharacter(String personName, String character) const
{
    ZEP::NonSortableVArray<PersonnelEntry> actors;
    GetActorsOfCharacter(actors, character);
    if (actors.Size() == 0)
        return Personnel.Find(personName);
    size_t next = 0;
    for (size_t i = 0; i < actors.Size(); ++i) {
        if (actors[i].Name == personName) {
            next = i + 1 < actors.Size() ? i + 1 : 0;
            break;
        }
    }
    return Personnel.Find(actors[next].Name);
}

bool ProductionRecord::HasActor(String const& character) const
{
    for (size_t i = 0; i < Personnel.Size(); ++i) {
        if (Personnel.ValueAt(i).Roles.Find(character) >= 0)
            return true;
    }
    return false;
}

// Appends to text without clearing it, joining names with ", ". It returns true only when text
// ends up empty, so text passed in non-empty always gives false.
bool ProductionRecord::ListUncastCharacters(String& text) const
{
    for (size_t i = 0; i < Characters.Size(); ++i) {
        if (HasActor(Characters[i]))
            continue;
        if (!text.IsEmpty())
            text << u", ";
        text << Characters[i];
    }
    return text.IsEmpty();
}

int ProductionRecord::CountCastCharacters() const
{
    int cast = 0;
    for (size_t i = 0; i < Characters.Size(); ++i)
        cast += HasActor(Characters[i]) ? 1 : 0;
    return cast;
}

int ProductionRecord::CountCrewRoles() const
{
    int roles = 0;
    for (size_t i = 0; i < Personnel.Size(); ++i)
        roles += Personnel.ValueAt(i).CountCrewRoles();
    return roles;
}

void ProductionRecord::AppendScene(String scene) { Scenes.Add(scene); }

// With scenes A, B, C, moving A gives B, A, C and returns 1. Moving C leaves moved false and
// returns 2. A scene that is not found also leaves moved false, and the result is Size().
int ProductionRecord::MoveSceneDown(String scene, bool& moved)
{
    size_t index = 0;
    while (index < Scenes.Size() && !(Scenes[index] == scene))
        ++index;
    moved = index + 1 < Scenes.Size();
    if (!moved)
        return static_cast<int>(index);
    String const held = Scenes[index];
    Scenes.Remove(index);
    Scenes.Insert(held, index + 1);
    return static_cast<int>(index + 1);
}

void ProductionRecord::InsertSceneAt(String scene, size_t index) { Scenes.Insert(scene, index); }

void ProductionRecord::RemoveSceneAt(size_t index) { Scenes.Remove(index); }
