// One production or job in memory: its names, writer and book, code, the script's characters,
// the personnel with their crew flags and acting roles, and the scenes in play order.
// Characters, personnel (by name) and each person's roles (by character) are kept in ascending
// order of ZEP::String's operator<.
#pragma once

#include <cstddef>

#include "zepgen/Containers.h"
#include "zepgen/ErrorInfo.h"
#include "zepgen/String.h"

namespace ZEP {
class XML;
} // namespace ZEP

// A person's part for one character; neither flag set means an alternate.
struct ActingRole {
    ZEP::String Character;
    bool Principal = false;
    bool Understudy = false;
};

class PersonnelEntry {
public:
    PersonnelEntry();
    PersonnelEntry(ZEP::String name, ZEP::String email);

    // Sets both flags of the role for the character, adding the role when there is none.
    void SetActingRole(ZEP::String character, bool principal, bool understudy);
    void RemoveActingRole(ZEP::String character);
    // Replaces list with what the person records: the characters of the principal roles in
    // role order, then "Stage Manager" when the SM flag is set.
    void GetPrincipalRoles(ZEP::VArray<ZEP::String>& list) const;
    // The number of crew flags set.
    int CountCrewRoles() const;

    struct CrewFlag {
        char16_t const* name;
        bool PersonnelEntry::*flag;
    };
    // The crew roles' names with their flags, in the order production files hold them.
    static CrewFlag const kCrewFlags[5];
    // The flag a crew role name stands for; null for any other name.
    static bool PersonnelEntry::*CrewFlagOf(ZEP::String const& role);

    ZEP::String Name;
    ZEP::String Email;
    bool SM = false;
    bool ASM = false;
    bool Lights = false;
    bool Sound = false;
    bool Props = false;
    ZEP::Map<ActingRole, ZEP::String> Roles{"actingRolesMap"};
};

class ProductionRecord {
public:
    ProductionRecord();
    // Name and OriginalName have their blanks collapsed; writer and book are kept as given.
    ProductionRecord(ZEP::String name, ZEP::String originalName, ZEP::String writer, ZEP::String book);

    // Inserts a new person (no crew flags, no roles) at its sorted place and gives it; an entry
    // of the same name is not looked for.
    PersonnelEntry& AddPerson(ZEP::String name, ZEP::String email);

    // Replaces actors with the entries, in personnel order, that have any role for the character.
    void GetActorsOfCharacter(ZEP::NonSortableVArray<PersonnelEntry>& actors, ZEP::String character) const;
    // The first person, in personnel order, who is principal of the character; empty when none.
    void GetPrincipalOfCharacter(ZEP::String& name, ZEP::String character) const;
    // The personnel index of the actor of the character after the given person (the first actor
    // after the last one, or when the person does not act the character); with no actors at all
    // the given person's own index. -1 when the name is not in the personnel.
    int NextActorOfCharacter(ZEP::String personName, ZEP::String character) const;
    // Appends the characters nobody has a role for, joined by ", "; true when text is then empty.
    bool ListUncastCharacters(ZEP::String& text) const;
    int CountCastCharacters() const;
    int CountCrewRoles() const;

    void AppendScene(ZEP::String scene);
    // Moves the first scene equal to the given one a place towards the end and gives its new
    // index; the last scene and a scene not in the list stay put (moved false) and give their
    // index (the number of scenes for a missing one).
    int MoveSceneDown(ZEP::String scene, bool& moved);
    // Before index; an index past the end appends.
    void InsertSceneAt(ZEP::String scene, size_t index);
    // An index past the end removes nothing.
    void RemoveSceneAt(size_t index);

    ZEP::VArray<ZEP::String> Characters;
    ZEP::Map<PersonnelEntry, ZEP::String> Personnel{"personnelMap"};
    ZEP::String OriginalName;
    ZEP::String Name;
    ZEP::String Book;
    ZEP::String Writer;
    ZEP::String ProductionCode;
    // In play order: looked up with IndexOf, never by bisection.
    ZEP::OrderedVArray<ZEP::String> Scenes;
    // The service's version of the production this copy was taken or committed as; empty before
    // the first commit.
    ZEP::String Version;

private:
    bool HasActor(ZEP::String const& character) const;
};

// Trims white space at both ends and makes every run of blanks a single blank.
ZEP::String CollapseSpaces(ZEP::String text);

// Fills record from the first element inside the document's top tag, taking element texts
// without white space at either end, as the writer keeps them. A malformed element
// (no Name, OriginalName, Writer or Book; a Person without its two attributes or named
// twice) gives an error naming what is wrong and leaves record as it was.
// element: which element inside the top tag.
[[nodiscard]] ZEP::ErrorInfo* ReadProductionRecord(ZEP::XML const& document, ProductionRecord& record,
                                                   size_t element = 0);
// Appends the record's Production element to the document's top tag.
void WriteProductionRecord(ProductionRecord const& record, ZEP::XML& document);
// The record to the file under the top tag "QuilloraProduction", replacing the file; the
// writer's error.
[[nodiscard]] ZEP::ErrorInfo* WriteProductionFile(ProductionRecord const& record, ZEP::String const& path);
// The service's version the record was last committed as or taken at, which a commit of it
// names: "0" for a record that holds none (never committed, or from before versions).
ZEP::String BaseVersion(ProductionRecord const& record);
