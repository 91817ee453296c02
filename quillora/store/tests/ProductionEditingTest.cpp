// Editing the open production: after every operation the production file reads back as the
// record in memory, whether it was rewritten or edited in place.
#include <gtest/gtest.h>

#include <string>

#include "support/StoreFixture.h"
#include "zepxml/XML.h"

using storetest::U8;
using ZEP::String;

namespace {

// The record as the writer puts it into a document: the form in which two records compare.
std::string Written(ProductionRecord const& record)
{
    // Wrapping the record in a document with the production's top tag and taking its text gives
    // one string per record. Equal strings mean the writer emits the same elements and values for
    // both records.
    ZEP::XML document(u"QuilloraProduction");
    WriteProductionRecord(record, document);
    return U8(document.GetText());
}

// Each test starts with one production already created and open. Before the test body runs,
// store.currentProduction and store.productionXmlPath refer to that record and its file.
class ProductionEditingTest : public storetest::StoreFixture {
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        // The double blank in the name is on purpose: CreateCollapsesBlanksOfTheRecordName checks
        // that the record keeps one blank and that the file name drops the blanks.
        store.CreateProduction(u"Twelfth  Night", u"W. Shakespeare", u"Arden");
    }

    // Dereferences without a check, so it is only valid while a production is open.
    // NothingHappensWithoutAnOpenProduction resets the pointer and does not call it.
    ProductionRecord& Record() { return *store.currentProduction; }

    // The production file read back, written as a record.
    std::string FileRecord()
    {
        ZEP::XML document;
        // An error is recorded as a failed expectation, but the method still returns. A bad read
        // therefore also shows up as a mismatch in the comparison that follows.
        EXPECT_EQ(testsupport::ErrorText(document.ReadFile(store.productionXmlPath)), "");
        ProductionRecord read;
        EXPECT_EQ(testsupport::ErrorText(ReadProductionRecord(document, read)), "");
        // Writing the read record back through the same writer makes only content count. Layout
        // differences between an in-place edit and a full rewrite do not affect the comparison.
        return Written(read);
    }
    // Called after each operation to check that the file on disk and the record in memory agree,
    // whichever way the store changed the file.
    void ExpectFileMatchesRecord() { EXPECT_EQ(FileRecord(), Written(Record())); }
    std::string FileText() { return testsupport::ReadFile(U8(store.productionXmlPath)); }

    // Looks a person up through Personnel's String index; the tests call it only for names they
    // added.
    PersonnelEntry const& Person(char16_t const* name) { return Record().Personnel[String(name)]; }
    ActingRole const& Role(char16_t const* name, char16_t const* character)
    {
        return Person(name).Roles[String(character)];
    }
    // Gives -1 for a name that is not listed; RemovePerson's test relies on this to see the person
    // gone.
    int IndexOf(char16_t const* name) { return Record().Personnel.Find(String(name)); }

    // Viola and Olivia, three persons; Ann plays both, Bob plays Viola.
    void Cast()
    {
        // Characters and persons must exist before ToggleRole can refer to them, and person
        // indices are looked up only after every AddPerson.
        store.editing.AddCharacter(u"Viola");
        store.editing.AddCharacter(u"Olivia");
        store.editing.AddPerson(u"Ann", u"ann@example.org");
        store.editing.AddPerson(u"Bob", u"bob@example.org");
        store.editing.AddPerson(u"Cy", u"cy@example.org");
        // Ann is toggled onto Viola before Bob, so she takes the principal flag. Bob's later Viola
        // role has neither principal nor understudy.
        store.editing.ToggleRole(u"Viola", IndexOf(u"Ann"));
        store.editing.ToggleRole(u"Olivia", IndexOf(u"Ann"));
        store.editing.ToggleRole(u"Viola", IndexOf(u"Bob"));
    }
};

TEST_F(ProductionEditingTest, CreateOpensANewProductionFirstInTheList)
{
    // An older entry goes in first, so the test can see the new production put at index 0 rather
    // than appended.
    store.productions.entries.Add({u"Older", u"Older", String()});
    store.CreateProduction(u"Hamlet", u"WS", u"Folio");
    EXPECT_EQ(U8(Record().Name), "Hamlet");
    // With an empty code the entry formats as name+original name, with no third part.
    EXPECT_EQ(U8(FormatProductionEntry(store.productions.entries[0])), "Hamlet+Hamlet");
    ZEP::VArray<String, String> written;
    // The list is also persisted as the ProductionNames string list, with as many items as there
    // are entries.
    app.ReadStringList(u"ProductionNames", written);
    EXPECT_EQ(written.Size(), store.productions.entries.Size());
    EXPECT_EQ(U8(Profile(u"Production")), "Hamlet");
    EXPECT_EQ(U8(Profile(u"OriginalProduction")), "Hamlet");
    // Creating a production sets every finished flag to "no".
    for (char16_t const* flag : {u"CharactersFinished", u"PersonnelFinished", u"RolesFinished",
                                 u"PrincipalsFinished", u"ScenesFinished"})
        EXPECT_EQ(U8(Profile(flag)), "no") << U8(flag);
    // The file name comes from the name with its blanks dropped, e.g. "Twelfth  Night" gives
    // TwelfthNight_Production.xml.
    EXPECT_TRUE(dir.Exists("Hamlet_Production.xml"));
    ExpectFileMatchesRecord();
}

TEST_F(ProductionEditingTest, CreateCollapsesBlanksOfTheRecordName)
{
    // "Twelfth  Night", typed with two blanks, is stored as "Twelfth Night" in both Name and
    // OriginalName.
    EXPECT_EQ(U8(Record().Name), "Twelfth Night");
    EXPECT_EQ(U8(Record().OriginalName), "Twelfth Night");
    EXPECT_EQ(U8(Record().Writer), "W. Shakespeare");
    EXPECT_TRUE(dir.Exists("TwelfthNight_Production.xml"));
}

TEST_F(ProductionEditingTest, RenamingTwiceKeepsOneEntryAndTheOriginalName)
{
    // The list holds the entry as the record names it.
    store.productions.entries[0] = {Record().Name, Record().OriginalName, String()};
    // Renames change Name only. OriginalName and the file name keyed on it stay as they were, so
    // the one list entry is updated instead of a second one being added.
    store.RenameProduction(Record(), u"What You Will");
    store.RenameProduction(Record(), u"Twelfth Night, Or");
    ASSERT_EQ(store.productions.entries.Size(), 1u);
    // After both renames the entry reads "Twelfth Night, Or+Twelfth Night": the newest name, then
    // the original.
    EXPECT_EQ(U8(FormatProductionEntry(store.productions.entries[0])), "Twelfth Night, Or+Twelfth Night");
    EXPECT_EQ(U8(Record().OriginalName), "Twelfth Night");
    EXPECT_EQ(U8(Profile(u"Production")), "Twelfth Night, Or");
    EXPECT_TRUE(dir.Exists("TwelfthNight_Production.xml"));
    ExpectFileMatchesRecord();
}

TEST_F(ProductionEditingTest, CharactersAreSortedInTheRecordAndAppendedInTheFile)
{
    // AddCharacter gives false for a new character and true for one already present; the test
    // checks both cases.
    EXPECT_FALSE(store.editing.AddCharacter(u"Viola"));
    EXPECT_FALSE(store.editing.AddCharacter(u"Malvolio"));
    std::string const before = FileText();
    EXPECT_TRUE(store.editing.AddCharacter(u"Viola"));
    EXPECT_EQ(FileText(), before) << "an existing character writes nothing";
    // The record keeps characters sorted, so Malvolio is at index 0. The file still lists Viola
    // first, in the order the characters were added.
    EXPECT_EQ(U8(Record().Characters[0]), "Malvolio");
    EXPECT_LT(before.find("Viola"), before.find("Malvolio"));
    ExpectFileMatchesRecord();

    store.editing.RemoveCharacter(u"Viola");
    // Removing a character that is not listed changes nothing, so one character remains.
    store.editing.RemoveCharacter(u"Nobody");
    ASSERT_EQ(Record().Characters.Size(), 1u);
    EXPECT_EQ(FileText().find("Viola"), std::string::npos);
    ExpectFileMatchesRecord();
}

TEST_F(ProductionEditingTest, RemovingACharacterKeepsTheRolesInTheRecord)
{
    Cast();
    store.editing.RemoveCharacter(u"Viola");
    // Bob's Viola role survives in the record although Viola is no longer a character.
    EXPECT_GE(Person(u"Bob").Roles.Find(String(u"Viola")), 0);
    ExpectFileMatchesRecord();
    // A rewrite leaves the role out of the file, as the record's writer does.
    ASSERT_EQ(testsupport::ErrorText(store.WriteProductionXml()), "");
    EXPECT_EQ(FileText().find("Viola"), std::string::npos);
}

TEST_F(ProductionEditingTest, PersonsAddedEmailUpdatedAndRemoved)
{
    store.editing.AddPerson(u"Ann", u"ann@example.org");
    store.editing.AddPerson(u"Mary-Jane", u"mj@example.org");
    store.editing.AddPerson(u"Ann", u"other@example.org"); // a name is listed once
    // The second AddPerson for Ann is ignored, so the count stays at two.
    EXPECT_EQ(Record().Personnel.Size(), 2u);
    ExpectFileMatchesRecord();
    store.editing.UpdatePersonEmail(u"Ann", u"ann@example.net");
    EXPECT_EQ(U8(Person(u"Ann").Email), "ann@example.net");
    ExpectFileMatchesRecord();
    // An unknown name neither adds a person nor changes the file.
    store.editing.UpdatePersonEmail(u"Nobody", u"x@example.org");
    EXPECT_EQ(Record().Personnel.Size(), 2u);
    ExpectFileMatchesRecord();
    store.editing.RemovePerson(u"Mary-Jane");
    EXPECT_EQ(IndexOf(u"Mary-Jane"), -1);
    ExpectFileMatchesRecord();
}

TEST_F(ProductionEditingTest, UpdatingAnEmailMissingFromTheFileRewritesIt)
{
    Record().AddPerson(u"Ann", u"ann@example.org"); // in the record only
    // The file holds no Ann element to edit in place. The new address can only appear there if the
    // store writes the file anew from the record.
    store.editing.UpdatePersonEmail(u"Ann", u"ann@example.net");
    EXPECT_NE(FileText().find("ann@example.net"), std::string::npos);
    ExpectFileMatchesRecord();
}

TEST_F(ProductionEditingTest, CrewRoleToggledTwiceIsOffWithItsElement)
{
    store.editing.AddPerson(u"Ann", u"ann@example.org");
    // For the crew role "SM" the second argument is a person index, here 0 for Ann, the only
    // person.
    store.editing.ToggleRole(u"SM", 0);
    EXPECT_TRUE(Person(u"Ann").SM);
    ExpectFileMatchesRecord();
    store.editing.ToggleRole(u"SM", 0);
    EXPECT_FALSE(Person(u"Ann").SM);
    // Toggling off keeps an SM element holding "no" rather than dropping the element.
    EXPECT_NE(FileText().find("<SM>no</SM>"), std::string::npos) << FileText();
    ExpectFileMatchesRecord();
}

TEST_F(ProductionEditingTest, ActingRolesTakeThePrincipalOnlyWhenNobodyHasIt)
{
    Cast();
    EXPECT_TRUE(Role(u"Ann", u"Viola").Principal);
    EXPECT_FALSE(Role(u"Bob", u"Viola").Principal);
    EXPECT_FALSE(Role(u"Bob", u"Viola").Understudy);
    ExpectFileMatchesRecord();
    // A second toggle removes the role from Bob's Roles altogether, so Find gives -1.
    store.editing.ToggleRole(u"Viola", IndexOf(u"Bob")); // off again
    EXPECT_EQ(Person(u"Bob").Roles.Find(String(u"Viola")), -1);
    ExpectFileMatchesRecord();
}

TEST_F(ProductionEditingTest, UnknownRolesAndIndicesChangeNothing)
{
    Cast();
    std::string const before = FileText();
    // Both the file text and the written record are kept, so every call below must leave each of
    // them byte-identical.
    std::string const record = Written(Record());
    store.editing.ToggleRole(u"Sebastian", 0); // no such character
    // The lower-case "sm" is not taken as the SM crew role.
    store.editing.ToggleRole(u"sm", 0);
    // With three persons the valid indices run from 0 to 2, so 3 and -1 are out of range.
    store.editing.ToggleRole(u"SM", 3);
    store.editing.ToggleRole(u"SM", -1);
    // AssignActingRole takes a character index and then a person index. Only two characters exist,
    // so 5 is out of range.
    store.editing.AssignActingRole(u"Principal", 5, 0);
    store.editing.AssignActingRole(u"Principal", 0, -1);
    // A person with no role for the character cannot be given the principal flag for it.
    store.editing.AssignActingRole(u"Principal", 0, IndexOf(u"Cy")); // Cy plays nothing
    EXPECT_EQ(FileText(), before);
    EXPECT_EQ(Written(Record()), record);
}

TEST_F(ProductionEditingTest, APrincipalChosenTakesTheFlagFromTheOther)
{
    Cast();
    // Characters are kept sorted, so Viola's index is looked up rather than assumed.
    int const viola = Record().Characters.Find(String(u"Viola"));
    // Giving Bob the principal flag takes it from Ann, leaving one principal for the character.
    store.editing.AssignActingRole(u"Principal", viola, IndexOf(u"Bob"));
    EXPECT_TRUE(Role(u"Bob", u"Viola").Principal);
    EXPECT_FALSE(Role(u"Ann", u"Viola").Principal);
    ExpectFileMatchesRecord();
    store.editing.AssignActingRole(u"Understudy", viola, IndexOf(u"Ann"));
    EXPECT_TRUE(Role(u"Ann", u"Viola").Understudy);
    ExpectFileMatchesRecord();
    // "Alternate" clears both the understudy and the principal flag on Ann's role.
    store.editing.AssignActingRole(u"Alternate", viola, IndexOf(u"Ann"));
    EXPECT_FALSE(Role(u"Ann", u"Viola").Understudy || Role(u"Ann", u"Viola").Principal);
    ExpectFileMatchesRecord();
}

TEST_F(ProductionEditingTest, RemovingAPrincipalPromotesTheNextActorKeepingItsUnderstudyFlag)
{
    Cast();
    int const viola = Record().Characters.Find(String(u"Viola"));
    // Bob is made understudy first, so the test can see that flag survive his promotion.
    store.editing.AssignActingRole(u"Understudy", viola, IndexOf(u"Bob"));
    // Ann is principal of both characters. Removing her passes Viola's principal flag to Bob,
    // while Olivia, with no other actor, is left with none.
    store.editing.RemovePerson(u"Ann");
    EXPECT_TRUE(Role(u"Bob", u"Viola").Principal);
    EXPECT_TRUE(Role(u"Bob", u"Viola").Understudy);
    String principal;
    Record().GetPrincipalOfCharacter(principal, u"Olivia");
    EXPECT_TRUE(principal.IsEmpty()) << "nobody else plays Olivia";
    ExpectFileMatchesRecord();
}

TEST_F(ProductionEditingTest, AnUnreadableFileIsLeftAloneAndTheRecordUnchanged)
{
    store.editing.AddPerson(u"Ann", u"ann@example.org");
    // The file is overwritten with an unclosed document, so any edit that has to read it fails.
    testsupport::WriteFile(U8(store.productionXmlPath), "<QuilloraProduction><Production>");
    std::string const broken = FileText();
    store.editing.ToggleRole(u"SM", 0);
    // The failed file edit also leaves Ann's SM flag off in the record.
    EXPECT_FALSE(Person(u"Ann").SM);
    store.editing.AddCharacter(u"Viola");
    EXPECT_EQ(FileText(), broken);
    // Each of the two failed edits logs at least one error.
    EXPECT_GE(LoggedErrors(), 2);
}

TEST_F(ProductionEditingTest, ScenesAddedOnceAndRemovedByText)
{
    // AddScene, like AddCharacter, gives true only for text already present.
    EXPECT_FALSE(store.editing.AddScene(u"Act 1"));
    EXPECT_FALSE(store.editing.AddScene(u"Act 2"));
    EXPECT_FALSE(store.editing.AddScene(u"Act 0"));
    EXPECT_TRUE(store.editing.AddScene(u"Act 2"));
    ASSERT_EQ(Record().Scenes.Size(), 3u);
    // Unlike characters, scenes are not sorted: "Act 0", added last, stays last.
    EXPECT_EQ(U8(Record().Scenes[2]), "Act 0") << "scenes keep their order";
    ExpectFileMatchesRecord();
    store.editing.RemoveScene(u"Act 2");
    // Scenes are removed by matching text, and text that is not listed is ignored.
    store.editing.RemoveScene(u"Act 9");
    ASSERT_EQ(Record().Scenes.Size(), 2u);
    ExpectFileMatchesRecord();
}

TEST_F(ProductionEditingTest, NextAndPreviousPersonIndices)
{
    store.editing.AddPerson(u"Ann", u"a@example.org");
    // With one person there is neither a next nor a previous index, so both are -1.
    EXPECT_EQ(store.editing.GetNextPersonIndex(u"Ann"), -1);
    EXPECT_EQ(store.editing.GetPreviousPersonIndex(u"Ann"), -1);
    store.editing.AddPerson(u"Bob", u"b@example.org");
    store.editing.AddPerson(u"Cy", u"c@example.org");
    struct Case {
        char16_t const* name;
        int next;
        int previous;
    } const cases[] = {{u"Ann", 1, -1}, {u"Bob", 2, 0}, {u"Cy", -1, 1}, {u"Nobody", 1, -1}};
    for (auto const& c : cases) {
        EXPECT_EQ(store.editing.GetNextPersonIndex(c.name), c.next) << U8(c.name);
        EXPECT_EQ(store.editing.GetPreviousPersonIndex(c.name), c.previous) << U8(c.name);
    }
}

TEST_F(ProductionEditingTest, NothingHappensWithoutAnOpenProduction)
{
    // With no production open, every editing call must return its empty result and create nothing.
    store.currentProduction.reset();
    EXPECT_FALSE(store.editing.AddCharacter(u"Viola"));
    store.editing.AddPerson(u"Ann", u"a@example.org");
    store.editing.ToggleRole(u"SM", 0);
    EXPECT_FALSE(store.editing.AddScene(u"Act 1"));
    store.editing.RemoveScene(u"Act 1");
    store.editing.RemovePerson(u"Ann");
    EXPECT_EQ(store.editing.GetNextPersonIndex(u"Ann"), -1);
    // AddPerson must not have opened or created a production.
    EXPECT_FALSE(store.currentProduction);
}

} // namespace
