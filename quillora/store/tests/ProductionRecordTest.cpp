// The production record: blanks, personnel and roles, the cast queries and the scene list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/ProductionRecord.h"

using ZEP::String;

namespace {

// Converts each element to a UTF-8 std::string in index order, so a whole list can be compared
// with one EXPECT_EQ and printed readably when it fails.
std::vector<std::string> Texts(ZEP::VArray<String> const& list)
{
    std::vector<std::string> texts;
    for (size_t i = 0; i < list.Size(); ++i)
        texts.push_back(ZEP::ToStdUTF8(list[i]));
    return texts;
}

// Reads Name at each index of Personnel, so the result shows the order the record keeps its
// personnel in, not the order of the AddPerson calls.
std::vector<std::string> PersonnelNames(ProductionRecord const& record)
{
    std::vector<std::string> names;
    for (size_t i = 0; i < record.Personnel.Size(); ++i)
        names.push_back(ZEP::ToStdUTF8(record.Personnel.ValueAt(i).Name));
    return names;
}

// The Find result is cast to an index without a check, so callers pass only names already added to
// the record.
PersonnelEntry& Person(ProductionRecord& record, char16_t const* name)
{
    return record.Personnel.ValueAt(static_cast<size_t>(record.Personnel.Find(name)));
}

// Characters Juliet, Nurse, Romeo; Ann plays Romeo (understudy), Bob is principal of Romeo and
// alternate of Juliet, Cat is principal of Juliet and stage manager.
ProductionRecord Company()
{
    ProductionRecord record(u"Romeo", u"Romeo", u"W. S.", u"Folio");
    // AddWithSort keeps the list sorted, so it ends as Juliet, Nurse, Romeo whatever the order of
    // the calls.
    for (char16_t const* character : {u"Romeo", u"Juliet", u"Nurse"})
        record.Characters.AddWithSort(character);
    // The two flags of SetActingRole are principal, then understudy, as the role test below shows;
    // personnel is kept in name order, so the indexes become Ann 0, Bob 1, Cat 2.
    record.AddPerson(u"Cat", u"cat@example.org").SetActingRole(u"Juliet", true, false);
    record.AddPerson(u"Ann", u"ann@example.org").SetActingRole(u"Romeo", false, true);
    PersonnelEntry& bob = record.AddPerson(u"Bob", u"bob@example.org");
    bob.SetActingRole(u"Romeo", true, false);
    bob.SetActingRole(u"Juliet", false, false);
    // Cat's SM is the only crew flag set in this company, which is why CountCrewRoles below starts
    // at 1.
    Person(record, u"Cat").SM = true;
    return record;
}

} // namespace

// Tabs, CR and LF at the ends are trimmed with the spaces, but inside the text only runs of spaces
// become one space; a text of blanks alone collapses to empty.
TEST(CollapseSpaces, TrimsAndCollapsesRunsOfBlanks)
{
    struct Case {
        char16_t const* text;
        char16_t const* collapsed;
    } const cases[] = {
        {u"  Romeo   and   Juliet ", u"Romeo and Juliet"},
        {u"\t Hamlet\r\n", u"Hamlet"},
        {u"a  b    c", u"a b c"},
        {u"a\t\tb", u"a\t\tb"}, // only blanks collapse inside
        {u"     ", u""},
        {u"", u""},
    };
    for (auto const& c : cases)
        EXPECT_EQ(CollapseSpaces(c.text), String(c.collapsed)) << ZEP::ToStdUTF8(c.text);
}

// Two million spaces between x and y make work that grows with the square of the run's length far
// too slow for a test, so this case checks the time the collapse takes as well as its result "x
// y".
TEST(CollapseSpaces, LongRunsStayLinear)
{
    std::u16string text = u"x";
    text.append(2'000'000, u' ');
    text += u"y";
    EXPECT_EQ(CollapseSpaces(text.c_str()), String(u"x y"));
}

// Only Name and OriginalName go through CollapseSpaces; Writer and Book keep every blank, and a
// new record has an empty code and three empty lists.
TEST(ProductionRecord, ConstructorCollapsesTheNamesOnly)
{
    ProductionRecord record(u" Our  Town ", u"Our   Town", u"  T.  W. ", u" Acting  edition");
    EXPECT_EQ(record.Name, String(u"Our Town"));
    EXPECT_EQ(record.OriginalName, String(u"Our Town"));
    EXPECT_EQ(record.Writer, String(u"  T.  W. "));
    EXPECT_EQ(record.Book, String(u" Acting  edition"));
    EXPECT_TRUE(record.ProductionCode.IsEmpty());
    EXPECT_EQ(record.Characters.Size() + record.Personnel.Size() + record.Scenes.Size(), 0u);
}

// The order compares UTF-16 code units, so uppercase sorts before lowercase ("Zoe" before "adam")
// and a prefix before its longer form ("Ann" before "Anna"); a new person has no crew and no
// acting roles.
TEST(ProductionRecord, PersonnelStaysInCodeUnitOrder)
{
    ProductionRecord record;
    for (char16_t const* name : {u"adam", u"Zoe", u"Anna", u"Ann"})
        record.AddPerson(name, u"x@example.org");
    EXPECT_EQ(PersonnelNames(record), (std::vector<std::string>{"Ann", "Anna", "Zoe", "adam"}));
    EXPECT_EQ(Person(record, u"Zoe").CountCrewRoles(), 0);
    EXPECT_EQ(Person(record, u"Zoe").Roles.Size(), 0u);
}

// Roles is keyed by character, so a second SetActingRole for Romeo replaces both flags and adds no
// entry, and Juliet sorts before Romeo; removing Nurse, which the person does not play, changes
// nothing.
TEST(PersonnelEntry, SettingARoleAgainChangesItsFlags)
{
    PersonnelEntry person(u"Ann", u"ann@example.org");
    person.SetActingRole(u"Romeo", true, false);
    person.SetActingRole(u"Juliet", false, true);
    person.SetActingRole(u"Romeo", false, true);
    ASSERT_EQ(person.Roles.Size(), 2u);
    EXPECT_EQ(person.Roles.KeyAt(0), String(u"Juliet"));
    ActingRole const& romeo = person.Roles.ValueAt(1);
    EXPECT_EQ(romeo.Character, String(u"Romeo"));
    EXPECT_FALSE(romeo.Principal);
    EXPECT_TRUE(romeo.Understudy);

    person.RemoveActingRole(u"Nurse");
    person.RemoveActingRole(u"Juliet");
    ASSERT_EQ(person.Roles.Size(), 1u);
    EXPECT_EQ(person.Roles.KeyAt(0), String(u"Romeo"));
}

// The list is emptied first ("stale" is gone), then principal roles are added in character order
// and "Stage Manager" last when SM is set; the understudy role for Nurse is never listed.
TEST(PersonnelEntry, PrincipalRolesThenStageManager)
{
    ZEP::VArray<String> list;
    list.Add(u"stale");

    PersonnelEntry manager(u"Sam", u"sam@example.org");
    manager.SM = true;
    manager.SetActingRole(u"Nurse", false, true);
    manager.GetPrincipalRoles(list);
    EXPECT_EQ(Texts(list), (std::vector<std::string>{"Stage Manager"}));

    manager.SetActingRole(u"Tybalt", true, false);
    manager.SetActingRole(u"Benvolio", true, false);
    manager.GetPrincipalRoles(list);
    EXPECT_EQ(Texts(list), (std::vector<std::string>{"Benvolio", "Tybalt", "Stage Manager"}));
}

TEST(ProductionRecord, ActorsAndPrincipals)
{
    ProductionRecord record = Company();
    ZEP::NonSortableVArray<PersonnelEntry> actors;
    record.GetActorsOfCharacter(actors, u"Romeo");
    ASSERT_EQ(actors.Size(), 2u);
    EXPECT_EQ(actors[0].Name, String(u"Ann"));
    EXPECT_EQ(actors[1].Name, String(u"Bob"));
    // The same list is reused: Nurse has no actor, so the call empties it instead of keeping Ann
    // and Bob.
    record.GetActorsOfCharacter(actors, u"Nurse");
    EXPECT_EQ(actors.Size(), 0u);

    struct Case {
        char16_t const* character;
        char16_t const* principal;
    } const cases[] = {{u"Romeo", u"Bob"}, {u"Juliet", u"Cat"}, {u"Nurse", u""}, {u"Nobody", u""}};
    // One String is reused from "stale", so each case shows the call writes an empty name when a
    // character has no principal or is not listed at all.
    String name = u"stale";
    for (auto const& c : cases) {
        record.GetPrincipalOfCharacter(name, c.character);
        EXPECT_EQ(name, String(c.principal)) << ZEP::ToStdUTF8(c.character);
    }
}

TEST(ProductionRecord, TheFirstPrincipalInPersonnelOrderWins)
{
    ProductionRecord record = Company();
    // Ann now holds Romeo as principal as well as Bob; she comes first in personnel order, so her
    // name is the one returned.
    Person(record, u"Ann").SetActingRole(u"Romeo", true, true);
    String name;
    record.GetPrincipalOfCharacter(name, u"Romeo");
    EXPECT_EQ(name, String(u"Ann"));
}

// The result is a personnel index: the next actor of the character after the person, wrapping past
// the end; the first actor if the person does not play it; the person's own index if nobody does;
// -1 for an unknown person.
TEST(ProductionRecord, NextActorOfCharacter)
{
    ProductionRecord record = Company(); // personnel: Ann 0, Bob 1, Cat 2
    struct Case {
        char16_t const* person;
        char16_t const* character;
        int next;
    } const cases[] = {
        {u"Ann", u"Romeo", 1}, // Ann, Bob act Romeo
        {u"Bob", u"Romeo", 0}, // after the last comes the first
        {u"Cat", u"Romeo", 0}, // not an actor of it: the first actor
        {u"Bob", u"Juliet", 2}, // Bob, Cat act Juliet
        {u"Cat", u"Nurse", 2}, // nobody acts it: the person's own index
        {u"Dan", u"Nurse", -1},
    };
    for (auto const& c : cases)
        EXPECT_EQ(record.NextActorOfCharacter(c.person, c.character), c.next)
            << ZEP::ToStdUTF8(c.person) << " " << ZEP::ToStdUTF8(c.character);
}

TEST(ProductionRecord, UncastCharactersAndCounts)
{
    ProductionRecord record = Company();
    record.Characters.AddWithSort(u"Abbot");
    String text;
    // The text is appended to, with ", " between names, and the result is true only when every
    // character is cast; Abbot and Nurse have no actor, so it is false.
    EXPECT_FALSE(record.ListUncastCharacters(text));
    EXPECT_EQ(text, String(u"Abbot, Nurse"));
    String continued = u"Uncast";
    record.ListUncastCharacters(continued);
    EXPECT_EQ(continued, String(u"Uncast, Abbot, Nurse"));
    // Juliet and Romeo have actors, giving 2; Cat's SM is the only crew flag, giving 1.
    EXPECT_EQ(record.CountCastCharacters(), 2);
    EXPECT_EQ(record.CountCrewRoles(), 1);

    Person(record, u"Ann").SetActingRole(u"Abbot", false, false);
    Person(record, u"Ann").SetActingRole(u"Nurse", false, false);
    Person(record, u"Ann").Props = true;
    Person(record, u"Bob").Lights = true;
    // The text is emptied first because the call appends to whatever is already there.
    text.SetEmpty();
    EXPECT_TRUE(record.ListUncastCharacters(text));
    EXPECT_TRUE(text.IsEmpty());
    // Ann's roles carry neither flag, yet Abbot and Nurse now count as cast, giving 4; her Props
    // and Bob's Lights bring the crew count from 1 to 3.
    EXPECT_EQ(record.CountCastCharacters(), 4);
    EXPECT_EQ(record.CountCrewRoles(), 3);
}

// The first scene with the text swaps with the one after it, and the call returns its index
// afterwards; the last scene stays where it is, and for a missing scene the index equals the scene
// count (3, or 0 for an empty list), with moved false in both cases.
TEST(ProductionRecord, MoveSceneDown)
{
    struct Case {
        std::vector<char16_t const*> scenes;
        char16_t const* scene;
        int index;
        bool moved;
        std::vector<std::string> after;
    } const cases[] = {
        {{u"A", u"B", u"C"}, u"A", 1, true, {"B", "A", "C"}},
        {{u"A", u"B", u"C"}, u"B", 2, true, {"A", "C", "B"}},
        {{u"A", u"B", u"C"}, u"C", 2, false, {"A", "B", "C"}},
        {{u"A", u"B", u"C"}, u"D", 3, false, {"A", "B", "C"}},
        {{u"A", u"B", u"A"}, u"A", 1, true, {"B", "A", "A"}},
        {{}, u"A", 0, false, {}},
    };
    for (auto const& c : cases) {
        ProductionRecord record;
        for (char16_t const* scene : c.scenes)
            record.AppendScene(scene);
        // moved starts as the opposite of the expected value, so the test proves the call writes
        // it both when it moves a scene and when it does not.
        bool moved = !c.moved;
        EXPECT_EQ(record.MoveSceneDown(c.scene, moved), c.index) << ZEP::ToStdUTF8(c.scene);
        EXPECT_EQ(moved, c.moved) << ZEP::ToStdUTF8(c.scene);
        EXPECT_EQ(Texts(record.Scenes), c.after);
    }
}

TEST(ProductionRecord, InsertAndRemoveScenes)
{
    ProductionRecord record;
    record.AppendScene(u"B");
    // The scenes go from B to A B, then to A B D (an index past the end appends), then to A B C D.
    record.InsertSceneAt(u"A", 0);
    record.InsertSceneAt(u"D", 99);
    record.InsertSceneAt(u"C", 2);
    EXPECT_EQ(Texts(record.Scenes), (std::vector<std::string>{"A", "B", "C", "D"}));
    // An index past the end removes nothing; index 1 then removes B.
    record.RemoveSceneAt(7);
    record.RemoveSceneAt(1);
    EXPECT_EQ(Texts(record.Scenes), (std::vector<std::string>{"A", "C", "D"}));
}

// A copy owns its own personnel roles and character list: a role added and a character removed in
// the copy leave the original's Ann with one role and its three characters.
TEST(ProductionRecord, CopiesAreIndependent)
{
    ProductionRecord record = Company();
    ProductionRecord copy = record;
    Person(copy, u"Ann").SetActingRole(u"Nurse", true, false);
    copy.Characters.Remove(0);
    EXPECT_EQ(Person(record, u"Ann").Roles.Size(), 1u);
    EXPECT_EQ(record.Characters.Size(), 3u);
}
