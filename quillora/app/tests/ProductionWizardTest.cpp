// The production wizard through the navigation gate and the form queue: its field checks, its
// pages, the production file after every step, the role clicks and the e-mail page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "WizardFixture.h"
#include "zeputil/Native.h"

using wizardtest::U8;
using ZEP::String;
using StringMap = ZEP::WebFormHandler::StringMap;

namespace {

// Plain substring test. An empty part counts as found, because find of an empty string returns 0.
bool Has(std::string const& text, std::string const& part) { return text.find(part) != std::string::npos; }

// Runs the wizard's form checks and store calls on the fixture's app. Checked drives only the
// check step. Company seeds a production directly through the store, so page tests can start
// mid-wizard without clicking through the earlier steps.
class WizardTest : public wizardtest::WizardFixture {
protected:
    // The messages that the checks of the form give, by field.
    std::multimap<std::string, std::string> Checked(std::map<std::string, std::string> const& form)
    {
        // The form's UTF-8 fields become ZEP Strings. They are added in std::map key order, so the
        // order in which a case lists them does not matter.
        StringMap params("params");
        for (auto const& field : form)
            params.Add(ZEP::FromStdUTF8(field.first), ZEP::FromStdUTF8(field.second));
        // CheckParameters fills this map with one message per failing field. An accepted form
        // leaves it empty.
        StringMap messages("messages");
        t.app->productionCreationForm.CheckParameters(params, messages);
        // A multimap keyed by field name, compared whole in the tests. It holds two messages if a
        // field gets two, and it orders by field, so the order in which the checks run does not
        // matter.
        std::multimap<std::string, std::string> out;
        for (size_t i = 0; i < messages.Size(); ++i)
            out.emplace(U8(messages.KeyAt(i)), U8(messages.ValueAt(i)));
        return out;
    }

    // A production of two characters and three persons, made in the store directly.
    void Company()
    {
        // Company builds Twelfth Night with characters Viola and Olivia and persons Ann, Bob and
        // Mary-Jane, each with a distinct address, so duplicate checks pass.
        Store().CreateProduction(u"Twelfth Night", u"W. Shakespeare", u"Arden");
        Store().editing.AddCharacter(u"Viola");
        Store().editing.AddCharacter(u"Olivia");
        Store().editing.AddPerson(u"Ann", u"ann@example.org");
        Store().editing.AddPerson(u"Bob", u"bob@example.org");
        Store().editing.AddPerson(u"Mary-Jane", u"mary-jane@example.org");
        // The number picks a person by index: 0 is Ann and 1 is Bob. Ann and Bob both play Viola,
        // Ann first. Only Bob plays Olivia, and Mary-Jane has no role.
        Store().editing.ToggleRole(u"Viola", 0);
        Store().editing.ToggleRole(u"Viola", 1);
        Store().editing.ToggleRole(u"Olivia", 1);
    }
};

// The shared start of the single-character refusal. Cases append the character and the rest of the
// sentence.
std::string const kSorry = "Sorry. The character '";
// Expected for an address holding '>', as in the cast case with "ann>@example.org".
std::string const kNotAnAddress = "Please enter a valid e-mail address";

// A name is refused when it matches a listed production, whether that entry has a production code
// (Macbeth) or an empty one (Hamlet).
TEST_F(WizardTest, AddProductionChecksEachFieldAndTheNamesOfTheList)
{
    // Only the productions list is seeded. No production is open, so the duplicate check can draw
    // only on these entries.
    Store().productions.entries.Add({u"Hamlet", u"Hamlet", String()});
    Store().productions.entries.Add({u"Romeo Juliet", u"Romeo Juliet", String()});
    Store().productions.entries.Add({u"Macbeth", u"Macbeth", u"P123456789"});
    // The messages a case expects by field. An empty multimap means the form is accepted.
    struct Case {
        char const* name;
        char const* writer;
        char const* book;
        std::multimap<std::string, std::string> messages;
    } const cases[] = {
        {" ",
         "",
         "\t",
         {{"ProductionName", "You must enter a name for the production."},
          {"Writer", "You must enter the name of the writer."},
          {"BookDetails", "You must enter some information about the book to be used."}}},
        {"Hamlet", "W", "B", {{"ProductionName", "A production of this name already exists."}}},
        {"Macbeth", "W", "B", {{"ProductionName", "A production of this name already exists."}}},
        // The same file name as another production's.
        {"Romeo & Juliet", "W", "B", {{"ProductionName", "A production of this name already exists."}}},
        {"!!!",
         "W",
         "B",
         {{"ProductionName", "The name of the production must hold at least one letter or digit."}}},
        {"Us + Them", "W", "B", {{"ProductionName", kSorry + "+' is not permitted in this text entry."}}},
        {"Either/Or", "W", "B", {{"ProductionName", kSorry + "/' is not permitted in this text entry."}}},
        {"A > B", "W", "B", {{"ProductionName", kSorry + ">' is not permitted in this text entry."}}},
        {"Two\nLines",
         "W",
         "B",
         {{"ProductionName", "Sorry. Line breaks are not permitted in this text entry."}}},
        {"N",
         "W",
         "Folio\r\n1623",
         {{"BookDetails", "Sorry. Line breaks are not permitted in this text entry."}}},
        {"Director's \"Cut\", 2", "O'Neill", "\"Folio\"", {}},
        {"N;",
         "W#",
         "B",
         {{"ProductionName", "Disallowed characters in text: ;"},
          {"Writer", "Disallowed characters in text: #"}}},
    };
    // Every case is sent as the "Add Production" decision with all three fields present, even when
    // they are blank or whitespace.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole multimap must match. For "Us + Them" the single ProductionName message must
        // come with nothing for Writer "W" or BookDetails "B".
        EXPECT_EQ(Checked({{"Decision", "Add Production"},
                           {"ProductionName", c.name},
                           {"Writer", c.writer},
                           {"BookDetails", c.book}}),
                  c.messages);
    }
}

TEST_F(WizardTest, ChangeProductionDetailsIsCheckedLikeAddProductionKeepingItsOwnName)
{
    // Hamlet is listed, while Twelfth Night is the open production, so the change form's own
    // current name is the case to exempt.
    Store().productions.entries.Add({u"Hamlet", u"Hamlet", String()});
    Store().CreateProduction(u"Twelfth Night", u"W", u"B");
    // BookDetails is fixed at "B", so only the name and writer vary between calls.
    auto change = [&](char const* name, char const* writer) {
        return Checked({{"Decision", "Change Production Details"},
                        {"ProductionName", name},
                        {"Writer", writer},
                        {"BookDetails", "B"}});
    };
    // Keeping the open production's own name is not reported as a name already taken.
    EXPECT_TRUE(change("Twelfth Night", "W").empty());
    EXPECT_EQ(change("Hamlet", "W"),
              (std::multimap<std::string, std::string>{
                  {"ProductionName", "A production of this name already exists."}}));
    // Two fields failing together give one message each, keyed by their fields.
    EXPECT_EQ(change("What+Will", ""),
              (std::multimap<std::string, std::string>{
                  {"ProductionName", kSorry + "+' is not permitted in this text entry."},
                  {"Writer", "You must enter the name of the writer."}}));
}

TEST_F(WizardTest, EntriesOfCharactersPersonsAndScenes)
{
    // The form holds the decision and the fields for that decision. The messages are expected in
    // full, and empty means accepted.
    struct Case {
        std::map<std::string, std::string> form;
        std::multimap<std::string, std::string> messages;
    } const cases[] = {
        {{{"Decision", "Add Character"}, {"ScriptName", "  "}},
         {{"ScriptName", "You must enter a character name as in the script."}}},
        {{{"Decision", "Add Character"}, {"ScriptName", "a,b+c"}},
         {{"ScriptName", "Sorry. Commas are not permitted in this text entry."}}},
        {{{"Decision", "Add Character"}, {"ScriptName", "a+b;"}},
         {{"ScriptName", kSorry + "+' is not permitted in this text entry."}}},
        {{{"Decision", "Add Character"}, {"ScriptName", "Sir Toby/Belch"}},
         {{"ScriptName", kSorry + "/' is not permitted in this text entry."}}},
        {{{"Decision", "Add Character"}, {"ScriptName", "Feste;"}},
         {{"ScriptName", "Disallowed characters in text: ;"}}},
        {{{"Decision", "Add Character"}, {"ScriptName", "Sound"}},
         {{"ScriptName",
           "Name is reserved and cannot be used as a character name. You need to modify the name."}}},
        {{{"Decision", "Add Character"}, {"ScriptName", "stage manager"}}, {}},
        {{{"Decision", "Rename Character"}, {"ScriptName", ""}},
         {{"ScriptName", "You must enter a new character name."}}},
        {{{"Decision", "Rename Character"}, {"ScriptName", "SM"}},
         {{"ScriptName",
           "Name is reserved and cannot be used as a character name. You need to modify the name."}}},
        {{{"Decision", "Add Cast or Crew"}, {"Name", ""}, {"Email", ""}},
         {{"Name", "You must enter the stage name or name of the cast or crew member."},
          {"Email", "You must enter the email address of the cast or crew member."}}},
        {{{"Decision", "Add Cast or Crew"}, {"Name", "Ann/Bob"}, {"Email", "ann>@example.org"}},
         {{"Name", kSorry + "/' is not permitted in this text entry."}, {"Email", kNotAnAddress}}},
        // An address has one rule wherever it is typed: the service's and the registration's.
        {{{"Decision", "Add Cast or Crew"}, {"Name", "Ann"}, {"Email", "ann_b@example.org"}}, {}},
        {{{"Decision", "Add Cast or Crew"}, {"Name", "Ann"}, {"Email", "o'neil@example.com"}}, {}},
        {{{"Decision", "Add Cast or Crew"}, {"Name", "Ann\nB"}, {"Email", "ann@example.org"}},
         {{"Name", "Sorry. Line breaks are not permitted in this text entry."}}},
        {{{"Decision", "Add Scene"}, {"Description", ""}},
         {{"Description", "You must enter a description or title for the scene."}}},
        {{{"Decision", "Add Scene"}, {"Description", "Act 1/Scene 2"}},
         {{"Description", kSorry + "/' is not permitted in this text entry."}}},
        {{{"Decision", "Add Scene"}, {"Description", "Act 1\r\nScene 2"}},
         {{"Description", "Sorry. Line breaks are not permitted in this text entry."}}},
        {{{"Decision", "Remove Scene"}, {"Description", "a,b"}}, {}},
    };
    // The trace joins the Decision value (the first key) with the value of the last key in map
    // order, e.g. the Name field for cast entries, since "Email" sorts before "Name".
    for (auto const& c : cases) {
        SCOPED_TRACE(c.form.begin()->second + " " + c.form.rbegin()->second);
        EXPECT_EQ(Checked(c.form), c.messages);
    }
    // An address the e-mail check refuses gives that check's own text.
    auto invalid = Checked({{"Decision", "Add Cast or Crew"}, {"Name", "Ann"}, {"Email", "nobody"}});
    // The text comes from the e-mail check itself, so only the count and the field are asserted.
    ASSERT_EQ(invalid.size(), 1u);
    // The refusal lands on Email alone; the valid Name "Ann" adds nothing.
    EXPECT_EQ(invalid.begin()->first, "Email");
}

// What the web service would refuse is refused where it is typed, with the field's message in the
// interface language: lengths at their bounds, counted in bytes of UTF-8, and addresses with
// accents, which both sides take.
TEST_F(WizardTest, EntriesTheServiceRefusesAreRefusedWhereTyped)
{
    // Builds a text of exactly the given number of UTF-8 bytes. It repeats the piece while a whole
    // copy still fits, then pads with 'x'. "Ærø" is 5 bytes, so 1000 gives 200 copies and 1001
    // gives 200 copies plus one 'x'. "Офелия" is 12 bytes, so 1000 gives 83 copies (996 bytes)
    // plus four 'x'.
    auto text = [](std::string const& piece, size_t bytes) {
        std::string out;
        while (out.size() + piece.size() <= bytes)
            out += piece;
        return out + std::string(bytes - out.size(), 'x');
    };
    // "zë" is 3 bytes and "@example.com" is 12. For 254, text makes 242 bytes (80 copies plus
    // "xx"), and the suffix brings the address to 254.
    auto address = [&](size_t bytes) { return text("zë", bytes - 12) + "@example.com"; };
    // Expected messages in English. For other languages they go through NATIVE before comparison.
    std::string const production = "The name of the production is too long. Please shorten it.";
    std::string const entry = "This text is too long. Please shorten it.";
    std::string const name = "The name is too long. Please shorten it.";
    std::string const email = "The email address is too long. Please shorten it.";
    // A decision, the field under test, its text, and the English message or "" when the entry is
    // taken.
    struct Case {
        char const* decision;
        char const* field;
        std::string text;
        std::string message; // English; "" for an entry that is taken
    } const cases[] = {
        {"Add Production", "ProductionName", text("a", 200), ""},
        {"Add Production", "ProductionName", text("a", 201), production},
        {"Add Production", "ProductionName", "Zoë " + text("Офелия", 800), ""},
        {"Add Production", "Writer", text("Ærø", 1000), ""},
        {"Add Production", "Writer", text("Ærø", 1001), entry},
        {"Add Production", "BookDetails", text("Łódź ", 1001), entry},
        {"Add Character", "ScriptName", text("Офелия", 1000), ""},
        {"Add Character", "ScriptName", text("Офелия", 1001), entry},
        {"Rename Character", "ScriptName", text("Офелия", 1001), entry},
        {"Add Cast or Crew", "Name", text("Zoë Ærø-Łódź ", 1000), ""},
        {"Add Cast or Crew", "Name", text("Zoë Ærø-Łódź ", 1001), name},
        {"Add Cast or Crew", "Email", "zoë@example.com", ""},
        {"Add Cast or Crew", "Email", address(254), ""},
        {"Add Cast or Crew", "Email", address(255), email},
        {"Add Scene", "Description", text("Akt ", 1001), entry},
    };
    // English again after the test, however it ends.
    std::shared_ptr<void> const english(nullptr, [](void*) {
        // The deleter runs when the shared_ptr leaves scope, even on a failed ASSERT. It installs
        // an empty native table, which the comment above says restores English.
        ZEP::Map<String, String> none("native");
        ZEP::UseNativeStrings(none);
    });
    // English reads no table. Other languages read their translation file, which needs
    // QUILLORA_SOURCE_DIR set in the environment.
    for (char const* language : {"English", "Italian"}) {
        ZEP::Map<String, String> table("native");
        if (std::string(language) != "English")
            ZEP::ReadNativeStrings(ZEP::FromStdUTF8(std::string(std::getenv("QUILLORA_SOURCE_DIR")) +
                                                    "/web/translations/" + language + ".txt"),
                                   table);
        for (auto const& c : cases) {
            // The trace shows language, field and byte size, which tells the bound cases apart.
            SCOPED_TRACE(std::string(language) + " " + c.field + " " + std::to_string(c.text.size()));
            // The buttons are labelled in the language too.
            std::map<std::string, std::string> form = {
                {"Decision", U8(ZEP::NATIVE(ZEP::FromStdUTF8(c.decision)))}, {c.field, c.text}};
            // std::map::insert leaves an existing key alone. The field under test keeps its case
            // text, and the other required fields get fillers that pass.
            if (std::string(c.decision) == "Add Production")
                form.insert({{"ProductionName", "Bounds"}, {"Writer", "W"}, {"BookDetails", "B"}});
            // Same for a cast entry: Name or Email under test stays, and the other gets a valid
            // value.
            if (std::string(c.decision) == "Add Cast or Crew")
                form.insert({{"Name", "Zoë"}, {"Email", "zoe@example.org"}});
            auto const messages = Checked(form);
            // On success the message is streamed only when the expectation fails, so begin() is
            // dereferenced only when a message exists.
            if (c.message.empty()) {
                EXPECT_TRUE(messages.empty()) << messages.begin()->second;
                continue;
            }
            // A refused entry must give exactly one message, on its own field.
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages.begin()->first, c.field);
            // Compared with the English message passed through NATIVE, so one case list serves
            // every language.
            EXPECT_EQ(messages.begin()->second, U8(ZEP::NATIVE(ZEP::FromStdUTF8(c.message))));
            // Beyond matching, a non-English message must differ from the English text, which
            // shows the table was applied.
            if (std::string(language) != "English") {
                EXPECT_NE(messages.begin()->second, c.message) << "translated";
            }
        }
    }
}

// Every entry of every wizard field is either refused with the field's message, or stored,
// written to the production file and read back unchanged. What ends or opens markup ("!--",
// "</", "/>") is refused everywhere: the file and the service could not carry it.
TEST_F(WizardTest, EveryAcceptedEntryIsReadBackUnchanged)
{
    // The decision, the field under test, and the other fields that decision needs so that only
    // the tested field can fail.
    struct Field {
        char const* decision;
        char const* name;
        std::map<std::string, std::string> others;
    } const fields[] = {
        {"Add Production", "ProductionName", {{"Writer", "W"}, {"BookDetails", "B"}}},
        {"Add Production", "Writer", {{"ProductionName", "Writer Test"}, {"BookDetails", "B"}}},
        {"Add Production", "BookDetails", {{"ProductionName", "Book Test"}, {"Writer", "W"}}},
        {"Add Character", "ScriptName", {}},
        {"Add Cast or Crew", "Name", {{"Email", "someone@example.org"}}},
        {"Add Scene", "Description", {}},
    };
    // refusedEverywhere entries must be refused by every field. The others may be refused or
    // accepted per field, but an accepted one must survive the file round trip.
    struct Entry {
        std::string text;
        bool refusedEverywhere;
    } const entries[] = {
        {"Act !-- one", true},
        {"Act </ one", true},
        {"Act /> one", true},
        {"Two\nLines", true},
        {"\"Quoted\" Text", false},
        {"Rosencrantz & Guildenstern", false},
        {"a < b", false},
        {"a > b", false},
        {"Us + Them", false},
        {"Tab\there", false},
        {"Zoë O'Brien Офелия", false},
        {"Mask \xF0\x9F\x8E\xAD", false},
    };
    // Numbers the production names for Writer and BookDetails entries, e.g. "Writer Test 1", so
    // the duplicate-name check never fires.
    int made = 0;
    // 6 fields × 12 entries gives 72 cases. The three Add Production fields run first, so later
    // entries go into the production opened last.
    for (auto const& field : fields)
        for (auto const& entry : entries) {
            SCOPED_TRACE(std::string(field.name) + ": " + entry.text);
            std::map<std::string, std::string> form = field.others;
            form["Decision"] = field.decision;
            form[field.name] = entry.text;
            // Each production of its own, so that no name is taken already.
            if (std::string(field.decision) == "Add Production" &&
                std::string(field.name) != "ProductionName")
                form["ProductionName"] += " " + std::to_string(++made);
            // Only the field under test is looked at in the refusal branches. Other fields may
            // have messages there.
            auto const messages = Checked(form);
            // A markup opener or a line break must be refused on this field. Nothing is stored and
            // the next entry is tried.
            if (entry.refusedEverywhere) {
                EXPECT_EQ(messages.count(field.name), 1u);
                continue;
            }
            // Refused by this field alone: a non-empty message suffices, and the entry is not
            // stored.
            if (messages.count(field.name)) {
                EXPECT_FALSE(messages.find(field.name)->second.empty());
                continue;
            }
            // Accepted on this field, so no field may report anything, or the store call below
            // would act on a form the page refuses.
            ASSERT_TRUE(messages.empty()) << messages.begin()->second;
            String const text = ZEP::FromStdUTF8(entry.text);
            // Each accepted production entry creates and opens a new production under its unique
            // name.
            if (std::string(field.decision) == "Add Production") {
                Store().CreateProduction(ZEP::FromStdUTF8(form["ProductionName"]),
                                         ZEP::FromStdUTF8(form["Writer"]),
                                         ZEP::FromStdUTF8(form["BookDetails"]));
            } else {
                // "Entries" is created only when nothing is open yet. After an accepted Add
                // Production entry, list entries go into that production instead.
                if (!Store().currentProduction)
                    Store().CreateProduction(u"Entries", u"W", u"B");
                if (std::string(field.name) == "ScriptName")
                    Store().editing.AddCharacter(text);
                else if (std::string(field.name) == "Name")
                    Store().editing.AddPerson(text, u"someone@example.org");
                else
                    Store().editing.AddScene(text);
            }
            // The production file must match the record after every store call, before it is
            // parsed back.
            ExpectFileMatchesRecord();
            ZEP::XML document;
            ASSERT_EQ(testsupport::ErrorText(document.ReadFile(Store().productionXmlPath)), "");
            // A fresh record is filled only from the file just written, so a match proves the file
            // carries the text.
            ProductionRecord read;
            ASSERT_EQ(testsupport::ErrorText(ReadProductionRecord(document, read)), "");
            // The values of the field as read back.
            std::string const name = field.name;
            // For production fields the entry may match the name, writer or book; for list fields
            // it is replaced by the matching list's items.
            std::vector<String> values = {read.Name, read.Writer, read.Book};
            if (name == "ScriptName" || name == "Name" || name == "Description") {
                values.clear();
                // The field name sits in the loop condition, so only one of the three loops runs.
                for (size_t k = 0; name == "ScriptName" && k < read.Characters.Size(); ++k)
                    values.push_back(read.Characters[k]);
                for (size_t k = 0; name == "Name" && k < read.Personnel.Size(); ++k)
                    values.push_back(read.Personnel.KeyAt(k));
                for (size_t k = 0; name == "Description" && k < read.Scenes.Size(); ++k)
                    values.push_back(read.Scenes[k]);
            }
            // Exact String equality. Any trimming, escaping or re-encoding between the store and
            // the file fails the case.
            bool const found = std::find(values.begin(), values.end(), text) != values.end();
            EXPECT_TRUE(found) << FileRecord();
        }
}

// The action pages lead into the wizard: "Create Production" to its first-production form.
// Markup is refused with the text that it holds, in the user's language.
TEST_F(WizardTest, MarkupIsRefusedNamingTheTextItHolds)
{
    // Restores English when the test ends, however it ends, as in the bounds test.
    std::shared_ptr<void> const english(nullptr, [](void*) {
        ZEP::Map<String, String> none("native");
        ZEP::UseNativeStrings(none);
    });
    // Language, book text holding markup, and the full expected message in that language.
    struct Case {
        char const* language;
        char const* book;
        char const* message;
    } const cases[] = {
        {"English", "Folio !-- 1623", "Sorry. The text '!--' is not permitted in this text entry."},
        {"English", "Folio </ 1623", "Sorry. The text '</' is not permitted in this text entry."},
        {"German", "Folio /> 1623", "Entschuldigung. Der Text '/>' ist in diesem Textfeld nicht erlaubt."},
        {"French", "Folio </ 1623", "Désolé. Le texte '</' n'est pas permis dans ce champ."},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.language) + ": " + c.book);
        // A fresh table for each case. English leaves it empty, and other languages read their
        // translation file before it is installed.
        ZEP::Map<String, String> native("native");
        if (std::string(c.language) != "English")
            ZEP::ReadNativeStrings(ZEP::FromStdUTF8(std::string(std::getenv("QUILLORA_SOURCE_DIR")) +
                                                    "/web/translations/" + c.language + ".txt"),
                                   native);
        // The table is installed before Checked, so the messages and the NATIVE button label below
        // both use it.
        ZEP::UseNativeStrings(native);
        // The button as the page shows it in the language.
        EXPECT_EQ(Checked({{"Decision", U8(ZEP::NATIVE(u"Add Production"))},
                           {"ProductionName", "Markup Test"},
                           {"Writer", "W"},
                           {"BookDetails", c.book}}),
                  (std::multimap<std::string, std::string>{{"BookDetails", c.message}}));
    }
}

TEST_F(WizardTest, CreateProductionActionsShowTheCreatePage)
{
    // Shows the what-to-do page with argument 1. Its "Create Production" leads to the
    // first-production form, which carries the startup field.
    t.app->ShowWhatToDoPage(1);
    std::string page = Press("Create Production", {}, "Your First Production");
    EXPECT_TRUE(Has(page, "name=\"startup\"")) << page;
    // The More tab's page.
    size_t const shown = t.Ui().Calls().size();
    // The customise page; RestingPageAfter reads the calls made since shown.
    t.app->ShowCustomisePage();
    ASSERT_NE(t.RestingPageAfter(shown), "");
    // Reached from the customise page, the create form has no startup field.
    page = Press("Add Production", {}, "Create a Production");
    EXPECT_FALSE(Has(page, "name=\"startup\"")) << page;
}

// A director sets up a production page by page; after every step the production file holds
// what the record holds and the progress flags follow.
TEST_F(WizardTest, ADirectorSetsUpAProductionPageByPage)
{
    // With false, the create form posts to addcharacter.htm, and showing it sets the LastViewed
    // profile to Production.
    t.app->editingPages.ShowCreateProductionPage(false);
    std::string page = PageWith("Create a Production", 0);
    ASSERT_TRUE(Has(page, "action=\"http://addcharacter.htm")) << page;
    EXPECT_EQ(Profile(u"LastViewed"), "Production");

    // All three blank: the page returns with a message for each field.
    page = Press("Add Production", {{"ProductionName", ""}, {"Writer", ""}, {"BookDetails", ""}},
                 "You must enter");
    EXPECT_TRUE(Has(page, "You must enter a name for the production.")) << page;
    EXPECT_TRUE(Has(page, "You must enter the name of the writer."));
    EXPECT_TRUE(Has(page, "You must enter some information about the book to be used."));
    // No production is created while any check fails.
    EXPECT_FALSE(Store().currentProduction);

    // The name is typed with spaces around it.
    page =
        Press("Add Production",
              {{"ProductionName", " Twelfth Night "}, {"Writer", "W. Shakespeare"}, {"BookDetails", "Arden"}},
              "Add Characters");
    ASSERT_TRUE(Store().currentProduction);
    EXPECT_TRUE(Has(page, "<br />\r\nTwelfth Night")) << "the subtitle names the production\n" << page;
    // Both parts of the list entry, joined by "+", are the name without the typed spaces.
    EXPECT_EQ(U8(FormatProductionEntry(Store().productions.entries[0])), "Twelfth Night+Twelfth Night");
    // Creating the production leaves the characters step unfinished.
    EXPECT_EQ(Profile(u"CharactersFinished"), "no");
    ExpectFileMatchesRecord();

    Press("Add Character", {{"ScriptName", "Viola"}}, "Add Characters");
    // The character just added is the selected option, and the earlier one is listed unselected.
    page = Press("Add Character", {{"ScriptName", "Olivia"}}, "<option");
    EXPECT_TRUE(Has(page, "<option selected>Olivia</option>")) << page;
    EXPECT_TRUE(Has(page, "<option>Viola</option>"));
    EXPECT_TRUE(Has(page, "id=\"character_selector\""));
    ExpectFileMatchesRecord();
    // "Props" is reserved, so the press returns the refusal and the two characters stay.
    page = Press("Add Character", {{"ScriptName", "Props"}}, "reserved");
    EXPECT_EQ(Record().Characters.Size(), 2u);
    // A duplicate character is answered by an ask box, not a field message. Click returns the
    // count of shown pages before it, for Answer to look past.
    size_t from = Click("Add Character", {{"ScriptName", "Viola"}});
    ASSERT_TRUE(Answer("Viola. Character already added to production.", true, from));
    PageWith("Add Characters", from);

    // Going on marks the characters step finished.
    page = Press("Go on to Cast and Crew", {}, "Add Cast and Crew");
    EXPECT_EQ(Profile(u"CharactersFinished"), "yes");

    Press("Add Cast or Crew", {{"Name", "Ann"}, {"Email", " Ann@Example.ORG "}}, "<option");
    Press("Add Cast or Crew", {{"Name", "Bob"}, {"Email", "bob@example.org"}}, "Bob-");
    page = Press("Add Cast or Crew", {{"Name", "Mary-Jane"}, {"Email", "mj@example.org"}}, "Mary-Jane-");
    EXPECT_TRUE(Has(page, "<option selected>Ann-ann@example.org</option>")) << page;
    ExpectFileMatchesRecord();
    // The same address in other capitals is refused as in use, naming its holder Ann. The person
    // count stays 3.
    from = Click("Add Cast or Crew", {{"Name", "Annie"}, {"Email", "ANN@example.org"}});
    ASSERT_TRUE(
        Answer("The email entered is already in use for a different cast or crew member: Ann", true, from));
    PageWith("Add Cast and Crew", from);
    EXPECT_EQ(Record().Personnel.Size(), 3u);

    // Ann: stage manager and Viola; Bob: Viola (after Ann, so not principal) and Olivia.
    page = Press("Go on to Assign Roles", {}, "Assign Roles");
    // Arriving at roles marks personnel finished, and the page opens on the first person.
    EXPECT_EQ(Profile(u"PersonnelFinished"), "yes");
    EXPECT_TRUE(Has(page, "name=\"Person\" value=\"Ann\"")) << page;
    ClickBox("SM");
    ClickBox("Viola");
    page = Press("Next Name", {}, "value=\"Bob\"");
    ClickBox("Viola");
    // Olivia has nobody yet.
    from = Click("Go on to Assign Principals");
    // Going on is refused while Olivia has no actor. The box names her, and answering returns to
    // the first person.
    ASSERT_TRUE(Answer("before continuing: Olivia", true, from));
    page = PageWith("Assign Roles", from);
    EXPECT_TRUE(Has(page, "value=\"Ann\"")) << "back to the first person";
    page = Press("Next Name", {}, "value=\"Bob\"");
    ClickBox("Olivia");
    // Mary-Jane looks after the props; the last person has no next one.
    Press("Next Name", {}, "value=\"Mary-Jane\"");
    // Mary-Jane, the last person, gets Props.
    ClickBox("Props");
    // Next Name on the last person shows nothing. Only the following Previous Name adds a page, so
    // the count grows by exactly one.
    size_t const before = t.Ui().ShownTempPages().size();
    Click("Next Name");
    Press("Previous Name", {}, "value=\"Bob\"");
    EXPECT_EQ(t.Ui().ShownTempPages().size(), before + 1) << "Next Name on the last person shows nothing";
    page = Press("Previous Name", {}, "value=\"Ann\"");
    // Back on Ann, her SM box is ticked. The record keeps Ann as Viola's principal and Bob, the
    // only one on Olivia, as Olivia's.
    EXPECT_TRUE(Has(page, " CHECKED name=\"SM\"")) << page;
    EXPECT_TRUE(Record().Personnel[String(u"Ann")].SM);
    EXPECT_TRUE(Record().Personnel[String(u"Ann")].Roles[String(u"Viola")].Principal);
    EXPECT_FALSE(Record().Personnel[String(u"Bob")].Roles[String(u"Viola")].Principal);
    EXPECT_TRUE(Record().Personnel[String(u"Bob")].Roles[String(u"Olivia")].Principal);
    ExpectFileMatchesRecord();

    // Principals: Olivia (Bob) first, then Viola with the same person, who becomes its principal.
    page = Press("Go on to Assign Principals", {}, "name=\"Character\"");
    // Going on marks roles finished. The first character with an actor is Olivia.
    EXPECT_EQ(Profile(u"RolesFinished"), "yes");
    EXPECT_TRUE(Has(page, "name=\"Character\" value=\"Olivia\"")) << page;
    // Bob plays Viola too, so he stays selected and shows as Alternate, since Ann is Viola's
    // principal.
    page = Press("Next Character", {}, "value=\"Viola\"");
    EXPECT_TRUE(Has(page, "name=\"Person\" value=\"Bob\"")) << "the person is kept\n" << page;
    EXPECT_TRUE(Has(page, "CHECKED type=\"radio\" name=\"Status\" value=\"Alternate\"")) << page;
    ClickBox("Status", "Principal");
    page = Press("Others", {}, "value=\"Ann\"");
    EXPECT_TRUE(Has(page, "CHECKED type=\"radio\" name=\"Status\" value=\"Alternate\"")) << page;
    EXPECT_TRUE(Record().Personnel[String(u"Bob")].Roles[String(u"Viola")].Principal);
    EXPECT_FALSE(Record().Personnel[String(u"Ann")].Roles[String(u"Viola")].Principal);
    ExpectFileMatchesRecord();

    // Scenes, one moved up and one down.
    page = Press("Go on to Add Scenes", {}, "Add Scenes");
    // Going on marks principals finished.
    EXPECT_EQ(Profile(u"PrincipalsFinished"), "yes");
    // Scenes keep the order they were added: Act 1, Act 3, Act 2. Act 2 up gives Act 1, Act 2, Act
    // 3; Act 1 down gives Act 2, Act 1, Act 3.
    Press("Add Scene", {{"Description", "Act 1"}}, "<option");
    Press("Add Scene", {{"Description", "Act 3"}}, ">Act 3<");
    Press("Add Scene", {{"Description", "Act 2"}}, ">Act 2<");
    page = Press("Move Up", {{"AddedScene", "Act 2"}}, "<option selected>Act 2");
    page = Press("Move Down", {{"AddedScene", "Act 1"}}, "<option selected>Act 1");
    ASSERT_EQ(Record().Scenes.Size(), 3u);
    EXPECT_EQ(U8(Record().Scenes[0]), "Act 2");
    EXPECT_EQ(U8(Record().Scenes[1]), "Act 1");
    EXPECT_EQ(U8(Record().Scenes[2]), "Act 3");
    ExpectFileMatchesRecord();
    // Moving the first scene up leaves the order unchanged.
    page = Press("Move Up", {{"AddedScene", "Act 2"}}, "<option selected>Act 2");
    EXPECT_EQ(U8(Record().Scenes[0]), "Act 2") << "the first scene stays first";

    // Finishing scenes marks the last step done, and the office report offers the commit.
    page = Press("Finished Adding Scenes", {}, "ready to commit");
    EXPECT_EQ(Profile(u"ScenesFinished"), "yes");
    ExpectFileMatchesRecord();

    // Without the web service the commit fails: the user is told, and the report comes back.
    size_t from2 = Click("Commit Changes");
    // The first box confirms the commit. The second, answered next, is the failure notice, since
    // this fixture has no web service.
    ASSERT_TRUE(Answer("Sure you want to commit your changes to the production?", true, from2));
    ASSERT_TRUE(t.Ui().AnswerAskBox(true));
    // After the failure the office report is shown again.
    EXPECT_FALSE(PageWith("ready to commit", from2).empty());
}

// "Get Help" keeps the values of the page; "Quit Help" shows the page again with them.
TEST_F(WizardTest, QuitHelpShowsThePageAsItWasLeft)
{
    // Company opens a production with two characters, so the Add Characters page can be shown
    // directly.
    Company();
    t.app->editingPages.ShowAddCharacterPage();
    PageWith("Add Characters", 0);
    // Get Help keeps the typed ScriptName and shows help screen 2.
    Press("Get Help", {{"ScriptName", "Malvolio"}}, "");
    EXPECT_EQ(t.app->helpPages.currentHelpScreen, 2);
    std::string page = Press("Quit Help", {}, "value=\"Malvolio\"");
    EXPECT_TRUE(Has(page, "Add Characters")) << page;
    EXPECT_EQ(Record().Characters.Find(String(u"Malvolio")), -1);
}

TEST_F(WizardTest, RemovalQuestionsAnsweredNoChangeNothingAndYesRemove)
{
    Company();
    t.app->editingPages.ShowAddCharacterPage();
    PageWith("Add Characters", 0);
    // Viola has actors, so removing her asks first. Answering No leaves both characters.
    size_t from = Click("Remove Character", {{"AddedCharacter", "Viola"}});
    ASSERT_TRUE(Answer("Actors have been assigned to the selected character.", false, from));
    PageWith("Add Characters", from);
    EXPECT_EQ(Record().Characters.Size(), 2u);
    from = Click("Remove Character", {{"AddedCharacter", "Viola"}});
    // Yes removes Viola, and the file follows the record.
    ASSERT_TRUE(Answer("Actors have been assigned", true, from));
    PageWith("Add Characters", from);
    EXPECT_EQ(Record().Characters.Find(String(u"Viola")), -1);
    ExpectFileMatchesRecord();

    // Nothing selected, which the page's list cannot send: a forged form, no question.
    from = SendForged("addcastandcrew.htm", "addcharacter.htm", {{"Decision", "Remove Character"}});
    // A remove with no selection asks nothing and just shows the page again.
    EXPECT_FALSE(PageWith("Add Characters", from).empty());

    // A name with "-" in it, and an e-mail with one.
    from = t.Ui().ShownTempPages().size();
    t.app->editingPages.ShowAddCastAndCrewPage();
    PageWith("Add Cast and Crew", from);
    // Name and address are joined by "-" and both contain "-". Splitting at the first "-" would
    // give "Mary", which the record lacks, so No must still leave Mary-Jane and Yes must remove
    // her.
    from = Click("Remove Cast or Crew", {{"AddedPerson", "Mary-Jane-mary-jane@example.org"}});
    ASSERT_TRUE(Answer("Sure you want to remove the selected actor?", false, from));
    PageWith("Add Cast and Crew", from);
    EXPECT_GE(Record().Personnel.Find(String(u"Mary-Jane")), 0);
    from = Click("Remove Cast or Crew", {{"AddedPerson", "Mary-Jane-mary-jane@example.org"}});
    ASSERT_TRUE(Answer("Sure you want to remove the selected actor?", true, from));
    std::string page = PageWith("Add Cast and Crew", from);
    EXPECT_EQ(Record().Personnel.Find(String(u"Mary-Jane")), -1);
    EXPECT_FALSE(Has(page, "Mary-Jane"));
    ExpectFileMatchesRecord();

    // The scene is added through the store, then removed through the page's question.
    Store().editing.AddScene(u"Act 1");
    from = t.Ui().ShownTempPages().size();
    t.app->editingPages.ShowAddScenesPage(0);
    PageWith("Add Scenes", from);
    from = Click("Remove Scene", {{"AddedScene", "Act 1"}});
    ASSERT_TRUE(Answer("Sure you want to remove the selected scene?", true, from));
    PageWith("Add Scenes", from);
    EXPECT_EQ(Record().Scenes.Size(), 0u);
    ExpectFileMatchesRecord();
}

TEST_F(WizardTest, TooFewCharactersKeepTheFlagAndThePage)
{
    // A new production has no characters. Finishing is refused with one message at zero characters
    // and another at one, and the flag stays "no" after both.
    Store().CreateProduction(u"Solo", u"W", u"B");
    t.app->editingPages.ShowAddCharacterPage();
    PageWith("Add Characters", 0);
    size_t from = Click("Finished Characters");
    ASSERT_TRUE(Answer("You need to add at least two characters before continuing", true, from));
    PageWith("Add Characters", from);
    Store().editing.AddCharacter(u"Hamlet");
    from = Click("Finished Characters");
    ASSERT_TRUE(Answer("Quillora is not suitable for monologues", true, from));
    PageWith("Add Characters", from);
    EXPECT_EQ(Profile(u"CharactersFinished"), "no");
}

// A character name goes into the role click's address encoded: every character of it arrives.
TEST_F(WizardTest, RoleClickAddressCarriesTheWholeCharacterName)
{
    // The name holds &, =, ?, % and +. It sorts between Olivia and Viola, so its row follows
    // Olivia's.
    Company();
    std::string const name = "Sir Toby & Co=?%+";
    Record().Characters.AddWithSort(ZEP::FromStdUTF8(name));
    t.app->editingPages.ShowAssignRolesPage(0);
    std::string page = PageWith("Assign Roles", 0);
    std::string const start = "checkRoleChange('";
    // The first role-click call after the roles heading shows that the rows carry these addresses
    // before the name's row is searched.
    size_t at = page.find(start + "http://rolechange_placeholder.htm", page.find("Select one or more roles"));
    ASSERT_NE(at, std::string::npos) << page;
    // The character row after Olivia's is this one (sorted: Olivia, Sir Toby..., Viola).
    at = page.find(start, page.find("Sir Toby &amp; Co"));
    // The page shows the name with & escaped as &amp;. The call after it belongs to this row.
    ASSERT_NE(at, std::string::npos) << page;
    at += start.size();
    // The address runs from after "checkRoleChange('" to the next quote. A space in it would show
    // the name was not encoded.
    std::string const address = page.substr(at, page.find('\'', at) - at);
    EXPECT_FALSE(Has(address, " ")) << address;

    // Submitting the address stands in for the click on this row's box. Next Name then waits for
    // Bob's page before the record is read.
    t.Ui().Submit(ZEP::FromStdUTF8(address));
    std::string next = Press("Next Name", {}, "value=\"Bob\"");
    ASSERT_FALSE(next.empty());
    // The whole name must be among Ann's roles. If any character was lost or decoded wrongly in
    // the address, Find would miss it.
    EXPECT_GE(Record().Personnel[String(u"Ann")].Roles.Find(ZEP::FromStdUTF8(name)), 0);
}

TEST_F(WizardTest, AssignRolesPageTicksTheCrewRolesOfThePerson)
{
    // Ann gets SM through the store before the page is shown, so the page must tick SM alone among
    // the crew boxes.
    Company();
    Store().editing.ToggleRole(u"SM", 0);
    t.app->editingPages.ShowAssignRolesPage(0);
    std::string page = PageWith("Assign Roles", 0);
    EXPECT_TRUE(Has(page, " CHECKED name=\"SM\"")) << page;
    for (char const* other : {"ASM", "Lights", "Sound", "Props"})
        EXPECT_FALSE(Has(page, std::string(" CHECKED name=\"") + other + "\"")) << other;
    // Ann plays Viola, not Olivia.
    EXPECT_TRUE(Has(page, "name=\"Viola\" type=\"checkbox\" value=\"\" CHECKED ")) << page;
    EXPECT_TRUE(Has(page, "name=\"Olivia\" type=\"checkbox\" value=\"\" onclick")) << page;
    // Showing person 0 selects Ann for the role clicks.
    EXPECT_EQ(t.app->editingPages.selectedRolesPerson, 0);
}

TEST_F(WizardTest, AssignPrincipalsSkipsCharactersAndPersonsWithoutRolesAndWraps)
{
    Company();
    // Characters are listed Feste, Olivia, Viola. Feste is skipped as having no actors, so the
    // page opens on Olivia, index 1.
    Store().editing.AddCharacter(u"Feste"); // nobody plays Feste
    // Characters: Feste, Olivia, Viola; persons: Ann, Bob, Mary-Jane.
    t.app->editingPages.ShowAssignPrincipalsPage(0, 0);
    std::string page = PageWith("Assign Principals", 0);
    EXPECT_TRUE(Has(page, "name=\"Character\" value=\"Olivia\"")) << page;
    // Bob, index 1, is the first person on Olivia and her principal. Ann, who plays only Viola, is
    // passed over.
    EXPECT_TRUE(Has(page, "name=\"Person\" value=\"Bob\"")) << page;
    EXPECT_TRUE(Has(page, "CHECKED type=\"radio\" name=\"Status\" value=\"Principal\"")) << page;
    EXPECT_EQ(t.app->editingPages.selectedCharacter, 1);
    EXPECT_EQ(t.app->editingPages.selectedPrincipalPerson, 1);

    // A step back from the first character wraps to the last that has actors.
    size_t from = t.Ui().ShownTempPages().size();
    // Stepping -1 from the first character wraps to the last one with actors, Viola at index 2.
    t.app->editingPages.ShowAssignPrincipalsPage(0, -1);
    page = PageWith("Assign Principals", from);
    EXPECT_TRUE(Has(page, "name=\"Character\" value=\"Viola\"")) << page;
    EXPECT_EQ(t.app->editingPages.selectedCharacter, 2);
}

TEST_F(WizardTest, ScenesPageSelectsTheFirstSceneForNone)
{
    Company();
    Store().editing.AddScene(u"Act 1");
    Store().editing.AddScene(u"Act 2");
    // With -1 as the selection, the page selects the first scene.
    t.app->editingPages.ShowAddScenesPage(-1);
    std::string page = PageWith("Add Scenes", 0);
    EXPECT_TRUE(Has(page, "<option selected>Act 1</option>")) << page;
    EXPECT_TRUE(Has(page, "<option>Act 2</option>"));
    EXPECT_TRUE(Has(page, "id=\"scene_selector\""));
}

TEST_F(WizardTest, OfficePageShowsTheFirstUnfinishedStep)
{
    Company();
    // The caller deletes the object WriteProfileStr returns. JustInstalled "no" lets the office
    // page follow the production's progress flags.
    delete t.app->appConfig->WriteProfileStr(u"Application", u"JustInstalled", u"no");
    // No step is finished yet, so the office page shows Add Characters.
    t.app->editingPages.ShowOfficePage();
    EXPECT_FALSE(PageWith("Add Characters", 0).empty());
    Store().SetCharactersFinished(true);
    size_t from = t.Ui().ShownTempPages().size();
    t.app->editingPages.ShowOfficePage();
    EXPECT_FALSE(PageWith("Add Cast and Crew", from).empty());
    Store().SetPersonnelFinished(true);
    from = t.Ui().ShownTempPages().size();
    // With characters and personnel finished, the next unfinished step is roles.
    t.app->editingPages.ShowOfficePage();
    // Nobody has a crew role yet.
    EXPECT_FALSE(PageWith("Assign Roles", from).empty());
    // The office page leaves the tabs active.
    EXPECT_TRUE(t.app->tabsActive);
}

// Each start without a production and a job, not only the first, leads to the what-to-do page
// and from it to registering for a job; a listed job that cannot be opened leads to the customise
// page, which offers the jobs and productions.
TEST_F(WizardTest, EveryStartWithNothingOpenLeadsOn)
{
    // Three starts in a row with no production and no job each show the what-to-do page with tab 0
    // disabled, not only the first.
    for (int start = 1; start <= 3; ++start) {
        SCOPED_TRACE(start);
        size_t const from = t.Ui().ShownTempPages().size();
        t.app->editingPages.ShowOfficePage();
        std::string page = PageWith("What To Do Next", from);
        EXPECT_TRUE(Has(page, "I am an Actor")) << page;
        EXPECT_EQ(t.app->GetDisabledTab(), 0);
    }
    // After those starts the JustInstalled profile reads "no".
    EXPECT_EQ(Profile(u"JustInstalled"), "no");
    Press("I am an Actor", {}, "Register For Job");
    Press("Register For Job", {}, "Accept Invitation");

    // A listed job that the fixture cannot open, with LastViewed set to Job.
    Store().jobs.entries.Add({u"Hamlet", u"P12345678", u"C123456789"});
    delete t.app->appConfig->WriteProfileStr(u"Application", u"LastViewed", u"Job");
    t.app->editingPages.ShowOfficePage();
    // The office page then displays the English customise-job page as the last call, which
    // WaitForCalls polls for.
    EXPECT_TRUE(t.Ui().WaitForCalls([](std::vector<std::string> const& calls) {
        return !calls.empty() && calls.back() == "DisplayLocalPage customisejob_English.htm";
    }));
    EXPECT_TRUE(t.app->tabsActive);
}

TEST_F(WizardTest, PersonnelEmailEditMustBeSavedOrCancelled)
{
    Company();
    // An empty String opens the page on the first person, Ann, with her address.
    t.app->editingPages.ShowPersonnelEmailPage(String());
    std::string page = PageWith("Cast and Crew Email", 0);
    EXPECT_TRUE(Has(page, "name=\"Person\" value=\"Ann\"")) << page;
    EXPECT_TRUE(Has(page, "value=\"ann@example.org\""));

    // Moving on with an edited, unsaved address is refused until the edit is saved or cancelled.
    page = Press("Next", {{"Email", "ann@example.net"}}, "Save or Cancel");
    EXPECT_TRUE(Has(page, "Save or Cancel edit before continuing.")) << page;
    // Cancel restores the stored address, and the refusal text goes away.
    page = Press("Cancel Edit", {{"Email", "ann@example.net"}}, "value=\"ann@example.org\"");
    EXPECT_FALSE(Has(page, "Save or Cancel"));

    page = Press("Next", {}, "value=\"Bob\"");
    page = Press("Next", {}, "value=\"Mary-Jane\"");
    // Next on the last person keeps Mary-Jane.
    page = Press("Next", {}, "value=\"Mary-Jane\"");
    EXPECT_TRUE(Has(page, "mary-jane@example.org")) << "the last person stays";

    page = Press("Previous", {}, "value=\"Bob\"");
    // An invalid address is refused, and Bob's stored address is unchanged.
    page = Press("Save Email", {{"Email", "bob/x@example.org"}}, "Please enter a valid e-mail address");
    EXPECT_EQ(U8(Record().Personnel[String(u"Bob")].Email), "bob@example.org");

    // Saved, but the commit fails: the user is told, the address stays saved.
    size_t from = Click("Save Email", {{"Email", " bob@example.net "}});
    ASSERT_TRUE(Answer("could not be committed", true, from));
    page = PageWith("value=\"bob@example.net\"", from);
    EXPECT_FALSE(page.empty());
    // The saved address stays in the record and the file even though the commit failed.
    EXPECT_EQ(U8(Record().Personnel[String(u"Bob")].Email), "bob@example.net");
    ExpectFileMatchesRecord();
}

} // namespace
