// Productions through the program's request code: productioncode, commitproduction,
// getproductions, getproduction, acceptinvite and sendnotification.
#include <regex>

#include "support/ServiceClient.h"

using namespace servicetest;

namespace {

// rfind with a start position of 0 can only match at the very beginning, so this is true exactly
// when text begins with start. An empty start matches any text, so StartsWith(error, "") holds
// even for a non-empty error.
bool StartsWith(std::string const& text, std::string const& start) { return text.rfind(start, 0) == 0; }

// Every test here starts with one director already registered, and that director's code is the
// DeviceID of each Director(...) request. OutboxTest, by contrast, keeps an empty SetUp and starts
// the service itself with its SMTP flags.
class ProductionsTest : public ServiceTest {
protected:
    void SetUp() override
    {
        // The base setup runs before Account, so the director's account is made inside whatever
        // that setup prepares.
        ServiceTest::SetUp();
        directorCode = Account("dir@example.com");
    }

    // The parameters of a director's request: Rg and DeviceID first, as the program sends them.
    Params As(std::string const& email, std::string const& code, Params const& rest) const
    {
        // Rg and DeviceID always lead, and rest follows in its own order. A key repeated in rest
        // is sent as a second pair and does not replace the first.
        Params params = {{"Rg", email}, {"DeviceID", code}};
        params.insert(params.end(), rest.begin(), rest.end());
        return params;
    }
    Params Director(Params const& rest) const { return As("dir@example.com", directorCode, rest); }

    // The code of the director's committed production of that OriginalName, else a new one.
    std::string CodeFor(std::string const& originalName)
    {
        // Each list row reads Name+OriginalName|code, as the TwoProductions test expects. The text
        // between the first '+' and the last '|' is the OriginalName. For example, "Hamlet
        // Redux+Hamlet|P…" yields "Hamlet" and returns the code after the bar. The list is newest
        // first, so when two productions share an OriginalName, the newer one's code is returned.
        for (auto const& row : client->Send("getproductions", Director({})).Rows("Productions")) {
            size_t const plus = row.find('+'), bar = row.rfind('|');
            // Names with '+' are refused by productioncode and commitproduction, so the first '+'
            // always ends the Name.
            if (row.substr(plus + 1, bar - plus - 1) == originalName)
                return row.substr(bar + 1);
        }
        // Nothing committed under that OriginalName yet, so a fresh code is asked for. It is not
        // remembered, and two calls for one uncommitted name give two different codes.
        return NewCode(originalName);
    }
    std::string NewCode(std::string const& originalName)
    {
        // Every productioncode request hands out a new code, even for a name that already has one.
        return client->Send("productioncode", Director({{"OriginalName", originalName}}))
            .Leaf("ProductionCode");
    }

    // A first commit of Hamlet (or another OriginalName) with two characters, two persons with
    // roles and crew flags, and two scenes.
    Sent FirstCommit(std::string const& originalName = "Hamlet")
    {
        // CodeFor lets a second FirstCommit of the same OriginalName reuse its committed code
        // rather than start another production. The expected document shows that Ann's address is
        // stored lower-cased. The crew flags are read as SM, ASM, Lights, Sound, Props: Bob's
        // third "yes" comes out as Lights. Role letter p gives Principal yes, and u gives
        // Understudy yes.
        return client->Send("commitproduction",
                            Director({{"OriginalName", originalName},
                                      {"Name", originalName},
                                      {"ProductionCode", CodeFor(originalName)},
                                      {"Writer", "Shakespeare"},
                                      {"Book", "Folio"},
                                      {"AddedCharacters", "Hamlet,Ophelia"},
                                      {"UpdatedPersonnel", "Ann,Ann@Example.com]Bob,bob@example.com"},
                                      {"UpdatedCrewRoles", "Ann,no,no,no,no,no]Bob,yes,no,yes,no,no"},
                                      {"UpdatedActingRoles", "Ann,Hamlet,p]Bob,Ophelia,u"},
                                      {"UpdatedScenes", "Act 1,Act 2"}}));
    }

    // This names only the OriginalName. Once two committed productions share that name, the
    // request is refused with ProductionCode:.
    Sent Document(std::string const& originalName = "Hamlet")
    {
        return client->Send("getproduction", Director({{"OriginalName", originalName}}));
    }

    // This is Account's answer for the director; it is sent as DeviceID on every Director(...)
    // request.
    std::string directorCode;
};

// Two computers of one director may each set up a production of one name: each asks for a code
// and gets its own, so neither production is taken for the other.
TEST_F(ProductionsTest, EveryProductionThatAsksGetsACodeOfItsOwn)
{
    std::string const code = NewCode("Hamlet");
    // A production code is P followed by nine digits.
    EXPECT_TRUE(std::regex_match(code, std::regex("P[0-9]{9}"))) << code;
    // Asking again for the same name, or for another name, never returns the earlier code.
    EXPECT_NE(NewCode("Hamlet"), code);
    EXPECT_NE(NewCode("Macbeth"), code);
    // Another director's request for the same OriginalName also gets a code of its own.
    std::string const other = Account("other@example.com");
    EXPECT_NE(client->Send("productioncode", As("other@example.com", other, {{"OriginalName", "Hamlet"}}))
                  .Leaf("ProductionCode"),
              code);
    // A name that the program's list could not split is refused.
    EXPECT_TRUE(StartsWith(client->Send("productioncode", Director({{"OriginalName", "A+B"}})).error,
                           "OriginalName:"));
    // A missing OriginalName is refused with the same field prefix as a bad one; refusals begin
    // with the field's name and a colon.
    EXPECT_TRUE(StartsWith(client->Send("productioncode", Director({})).error, "OriginalName:"));
}

TEST_F(ProductionsTest, AFirstCommitAnswersCrewCodesAndStoresTheProductionDocument)
{
    Sent const commit = FirstCommit();
    ASSERT_EQ(commit.error, "");
    // There is one CrewCodes row per person, in the order UpdatedPersonnel listed them.
    auto const codes = commit.Rows("CrewCodes");
    ASSERT_EQ(codes.size(), 2u);
    std::smatch ann, bob;
    // A row is |Name|C followed by nine digits; the capture keeps the code alone.
    ASSERT_TRUE(std::regex_match(codes[0], ann, std::regex("\\|Ann\\|(C[0-9]{9})")));
    ASSERT_TRUE(std::regex_match(codes[1], bob, std::regex("\\|Bob\\|(C[0-9]{9})")));
    EXPECT_NE(ann[1], bob[1]);

    Sent const document = Document();
    ASSERT_EQ(document.error, "");
    // The whole document is compared byte for byte: CRLF line ends, tab indents, and Version 1
    // after a first commit. The ProductionCode is looked up after the commit, so CodeFor finds the
    // committed row rather than asking for a new code.
    EXPECT_EQ(document.text,
              "<?xml version=\"1.0\"?>\r\n"
              "<QuilloraProduction>\r\n"
              "\t<Production>\r\n"
              "\t\t<Name>Hamlet</Name>\r\n"
              "\t\t<OriginalName>Hamlet</OriginalName>\r\n"
              "\t\t<Writer>Shakespeare</Writer>\r\n"
              "\t\t<Book>Folio</Book>\r\n"
              "\t\t<ProductionCode>" +
                  CodeFor("Hamlet") +
                  "</ProductionCode>\r\n"
                  "\t\t<Characters>\r\n"
                  "\t\t\t<Character>Hamlet</Character>\r\n"
                  "\t\t\t<Character>Ophelia</Character>\r\n"
                  "\t\t</Characters>\r\n"
                  "\t\t<Personnel>\r\n"
                  "\t\t\t<Person Name=\"Ann\" Email=\"ann@example.com\">\r\n"
                  "\t\t\t\t<SM>no</SM>\r\n\t\t\t\t<ASM>no</ASM>\r\n\t\t\t\t<Sound>no</Sound>\r\n"
                  "\t\t\t\t<Lights>no</Lights>\r\n\t\t\t\t<Props>no</Props>\r\n"
                  "\t\t\t\t<Characters>\r\n"
                  "\t\t\t\t\t<Character Principal=\"yes\" Understudy=\"no\">Hamlet</Character>\r\n"
                  "\t\t\t\t</Characters>\r\n"
                  "\t\t\t</Person>\r\n"
                  "\t\t\t<Person Name=\"Bob\" Email=\"bob@example.com\">\r\n"
                  "\t\t\t\t<SM>yes</SM>\r\n\t\t\t\t<ASM>no</ASM>\r\n\t\t\t\t<Sound>no</Sound>\r\n"
                  "\t\t\t\t<Lights>yes</Lights>\r\n\t\t\t\t<Props>no</Props>\r\n"
                  "\t\t\t\t<Characters>\r\n"
                  "\t\t\t\t\t<Character Principal=\"no\" Understudy=\"yes\">Ophelia</Character>\r\n"
                  "\t\t\t\t</Characters>\r\n"
                  "\t\t\t</Person>\r\n"
                  "\t\t</Personnel>\r\n"
                  "\t\t<Scenes>\r\n"
                  "\t\t\t<Scene>Act 1</Scene>\r\n"
                  "\t\t\t<Scene>Act 2</Scene>\r\n"
                  "\t\t</Scenes>\r\n"
                  "\t\t<Version>1</Version>\r\n"
                  "\t</Production>\r\n"
                  "\t<Success>0</Success>\r\n"
                  "</QuilloraProduction>\r\n");
    // The commit e-mails nobody: the program sends its own notifications.
    EXPECT_EQ(Outbox().size(), 1u);
}

TEST_F(ProductionsTest, ACommitWithoutAnyListIsAnEmptyProduction)
{
    // Only OriginalName and Name are sent; no list and no ProductionCode.
    ASSERT_EQ(
        client->Send("commitproduction", Director({{"OriginalName", "Empty"}, {"Name", "Empty"}})).error, "");
    Sent const document = Document("Empty");
    ASSERT_EQ(document.error, "");
    // Absent fields come out as self-closing elements, and a production code starting with P is
    // still assigned without one being sent.
    EXPECT_NE(document.text.find("\t\t<Writer />\r\n\t\t<Book />\r\n\t\t<ProductionCode>P"),
              std::string::npos);
    // Empty lists are written as self-closing elements too, not left out.
    EXPECT_NE(document.text.find("\t\t<Characters />\r\n\t\t<Personnel />\r\n\t\t<Scenes />\r\n"),
              std::string::npos);
    EXPECT_EQ(document.Leaf("Production"), "");
}

TEST_F(ProductionsTest, ReCommitsApplyEachChangeList)
{
    using List = std::vector<std::string>;
    List const characters = {"Hamlet", "Ophelia"}, personnel = {"Ann", "Bob"}, scenes = {"Act 1", "Act 2"};
    // The cases are cumulative only within one case. Each gets its own production, Play1, Play2
    // and so on, first committed with the same content, so no case sees another's changes. The
    // third case shows that a re-commit which leaves Writer and Book out clears them.
    struct Case {
        char const* what;
        Params changes;
        List characters, personnel, scenes;
        std::string writer, book, name; // name "" keeps the OriginalName
    } const cases[] = {
        {"nothing changed", {}, characters, personnel, scenes, "Shakespeare", "Folio", ""},
        {"new name",
         {{"Name", "Renamed"}, {"Writer", "Shakespeare"}, {"Book", "Folio"}},
         characters,
         personnel,
         scenes,
         "Shakespeare",
         "Folio",
         "Renamed"},
        {"new name, writer and book unchanged and not sent",
         {{"Name", "Renamed"}},
         characters,
         personnel,
         scenes,
         "",
         "",
         "Renamed"},
        {"writer changed, the empty book not sent",
         {{"Writer", "Kyd"}},
         characters,
         personnel,
         scenes,
         "Kyd",
         "",
         ""},
        {"characters added and removed",
         {{"AddedCharacters", "Horatio,Laertes"}, {"RemovedCharacters", "Ophelia"}},
         {"Hamlet", "Horatio", "Laertes"},
         personnel,
         scenes,
         "Shakespeare",
         "Folio",
         ""},
        {"person removed",
         {{"RemovedPersonnel", "Bob"}},
         characters,
         {"Ann"},
         scenes,
         "Shakespeare",
         "Folio",
         ""},
        {"person added",
         {{"UpdatedPersonnel", "Cy,cy@example.com"}},
         characters,
         {"Ann", "Bob", "Cy"},
         scenes,
         "Shakespeare",
         "Folio",
         ""},
        {"e-mail changed",
         {{"UpdatedPersonnel", "Bob,robert@example.com"}},
         characters,
         personnel,
         scenes,
         "Shakespeare",
         "Folio",
         ""},
        {"scenes replaced",
         {{"UpdatedScenes", "Prologue,Act 1,Act 2"}},
         characters,
         personnel,
         {"Prologue", "Act 1", "Act 2"},
         "Shakespeare",
         "Folio",
         ""},
    };
    int number = 0;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        // The number gives each case a production of its own, so earlier cases leave nothing
        // behind.
        std::string const original = "Play" + std::to_string(++number);
        Sent const first =
            client->Send("commitproduction",
                         Director({{"OriginalName", original},
                                   {"Name", original},
                                   {"Writer", "Shakespeare"},
                                   {"Book", "Folio"},
                                   {"AddedCharacters", "Hamlet,Ophelia"},
                                   {"UpdatedPersonnel", "Ann,ann@example.com]Bob,bob@example.com"},
                                   {"UpdatedScenes", "Act 1,Act 2"}}));
        ASSERT_EQ(first.error, "");
        Params params = Director({{"OriginalName", original}});
        // Name is always sent: an empty Name is refused, so a case that does not rename sends the
        // original name.
        bool renamed = false;
        for (auto const& change : c.changes)
            renamed = renamed || change.first == "Name";
        if (!renamed)
            params.push_back({"Name", original});
        // PreviousName is always the original name, since no case has renamed the production
        // before this second commit.
        params.push_back({"PreviousName", original});
        params.insert(params.end(), c.changes.begin(), c.changes.end());
        Sent const commit = client->Send("commitproduction", params);
        ASSERT_EQ(commit.error, "");
        // The persons that stay keep their crew codes.
        for (auto const& row : commit.Rows("CrewCodes")) {
            auto const& before = first.Rows("CrewCodes");
            if (row.find("|Cy|") == std::string::npos) {
                EXPECT_NE(std::find(before.begin(), before.end(), row), before.end()) << row;
            }
        }

        Sent const document = Document(original);
        // The Production element is the first child of the document's top element.
        ZEP::XMLTag* production = document.Top()->GetNestedTag(0);
        auto text = [&](char16_t const* name) { return U8(production->FindNestedTag(name)->GetValue()); };
        // Person items yield their first attribute, the Name, while characters and scenes yield
        // their text. A list element that is missing gives an empty list rather than a failure.
        auto values = [&](char16_t const* name) {
            List out;
            ZEP::XMLTag* list = production->FindNestedTag(name);
            for (size_t i = 0; list && i < list->NoOfNestedTags(); ++i) {
                ZEP::XMLTag* item = list->GetNestedTag(i);
                out.push_back(item->NoOfAttributes() ? U8(item->GetAttrVal(0)) : U8(item->GetValue()));
            }
            return out;
        };
        EXPECT_EQ(text(u"Name"), c.name.empty() ? original : c.name);
        EXPECT_EQ(text(u"OriginalName"), original);
        EXPECT_EQ(text(u"Writer"), c.writer);
        EXPECT_EQ(text(u"Book"), c.book);
        EXPECT_EQ(values(u"Characters"), c.characters);
        EXPECT_EQ(values(u"Personnel"), c.personnel);
        EXPECT_EQ(values(u"Scenes"), c.scenes);
    }
}

TEST_F(ProductionsTest, RoleChangesFollowThePersonAndTheCharacter)
{
    ASSERT_EQ(FirstCommit().error, "");
    // Each role comes out as Character|Principal|Understudy for the person whose Personnel entry
    // matches by name. A person with no entry or no Characters gets an empty list.
    auto roles = [&](std::string const& person) {
        Sent const document = Document();
        ZEP::XMLTag* personnel = document.Top()->GetNestedTag(0)->FindNestedTag(u"Personnel");
        std::vector<std::string> out;
        ZEP::XMLTag* entry = personnel->FindNestedTagOnAttrValue(Z(person), 0);
        ZEP::XMLTag* list = entry ? entry->FindNestedTag(u"Characters") : nullptr;
        for (size_t i = 0; list && i < list->NoOfNestedTags(); ++i)
            out.push_back(U8(list->GetNestedTag(i)->GetValue()) + "|" +
                          U8(list->GetNestedTag(i)->GetAttrVal(0)) + "|" +
                          U8(list->GetNestedTag(i)->GetAttrVal(1)));
        return out;
    };
    // The flags are joined in document order SM, ASM, Sound, Lights, Props, each followed by a
    // space. The entry must exist, since it is not checked for null.
    auto crew = [&](std::string const& person) {
        Sent const document = Document();
        ZEP::XMLTag* personnel = document.Top()->GetNestedTag(0)->FindNestedTag(u"Personnel");
        ZEP::XMLTag* entry = personnel->FindNestedTagOnAttrValue(Z(person), 0);
        std::string out;
        for (char16_t const* flag : {u"SM", u"ASM", u"Sound", u"Lights", u"Props"})
            out += U8(entry->FindNestedTag(flag)->GetValue()) + " ";
        return out;
    };
    // Every change goes as a re-commit of Hamlet under its own name, with nothing else changed.
    auto commit = [&](Params const& changes) {
        Params params =
            Director({{"OriginalName", "Hamlet"}, {"Name", "Hamlet"}, {"PreviousName", "Hamlet"}});
        params.insert(params.end(), changes.begin(), changes.end());
        return client->Send("commitproduction", params).error;
    };
    // The letter a sets neither Principal nor Understudy. The new role is added beside Ann's
    // Hamlet rather than replacing it, while Bob's Ophelia turns from understudy to principal.
    ASSERT_EQ(commit({{"UpdatedActingRoles", "Ann,Ophelia,a]Bob,Ophelia,p"}}), "");
    EXPECT_EQ(roles("Ann"), (std::vector<std::string>{"Hamlet|yes|no", "Ophelia|no|no"}));
    EXPECT_EQ(roles("Bob"), (std::vector<std::string>{"Ophelia|yes|no"}));
    // The removal names person and character with an empty third field; the refused cases show
    // that a letter there is refused.
    ASSERT_EQ(commit({{"RemovedActingRoles", "Ann,Hamlet,"}}), "");
    EXPECT_EQ(roles("Ann"), (std::vector<std::string>{"Ophelia|no|no"}));
    // Revoking all acting takes every role from the named persons but leaves their crew flags, as
    // Bob's next check shows.
    ASSERT_EQ(commit({{"AllActingRevoked", "Ann,Bob"}}), "");
    EXPECT_TRUE(roles("Ann").empty());
    EXPECT_TRUE(roles("Bob").empty());
    EXPECT_EQ(crew("Bob"), "yes no no yes no ");
    // Removing a crew name clears all five flags, and the person stays in the production.
    ASSERT_EQ(commit({{"RemovedCrewNames", "Bob"}}), "");
    EXPECT_EQ(crew("Bob"), "no no no no no ");
    // An update names only Ann; Bob's flags cleared just before are not touched.
    ASSERT_EQ(commit({{"UpdatedCrewRoles", "Ann,no,yes,no,no,yes"}}), "");
    EXPECT_EQ(crew("Ann"), "no yes no no yes ");
    // A character that goes takes its roles with it.
    ASSERT_EQ(commit({{"UpdatedActingRoles", "Ann,Hamlet,u"}}), "");
    ASSERT_EQ(commit({{"RemovedCharacters", "Hamlet"}}), "");
    EXPECT_TRUE(roles("Ann").empty());
}

TEST_F(ProductionsTest, ARefusedCommitChangesNothing)
{
    ASSERT_EQ(FirstCommit().error, "");
    std::string const other = Account("other@example.com");
    // A code the other director obtained; commitproduction must refuse it for this director's
    // Hamlet.
    std::string const otherCode =
        client->Send("productioncode", As("other@example.com", other, {{"OriginalName", "Theirs"}}))
            .Leaf("ProductionCode");
    struct Case {
        Params changes;
        std::string field;
    } const cases[] = {
        {{{"ProductionCode", otherCode}}, "ProductionCode:"},
        {{{"Name", "Hamlet+2"}}, "Name:"},
        {{{"Name", ""}}, "Name:"},
        {{{"Writer", "Line\r\nbreak"}}, "Writer:"},
        {{{"Book", "a</Book>"}}, "Book:"},
        {{{"AddedCharacters", "Horatio,Bad</x>"}}, "AddedCharacters:"},
        {{{"UpdatedPersonnel", "Cy,cy@example.com]D/an,dan@example.com"}}, "UpdatedPersonnel:"},
        {{{"UpdatedPersonnel", "Cy \"the\" Kid,cy@example.com"}}, "UpdatedPersonnel:"},
        {{{"UpdatedPersonnel", "Cy,not an address"}}, "UpdatedPersonnel:"},
        {{{"UpdatedCrewRoles", "Ann,yes,no,maybe,no,no"}}, "UpdatedCrewRoles:"},
        {{{"UpdatedCrewRoles", "Nobody,yes,no,no,no,no"}}, "UpdatedCrewRoles:"},
        {{{"UpdatedActingRoles", "Nobody,Hamlet,p"}}, "UpdatedActingRoles:"},
        {{{"UpdatedActingRoles", "Ann,Yorick,p"}}, "UpdatedActingRoles:"},
        {{{"UpdatedActingRoles", "Ann,Hamlet,x"}}, "UpdatedActingRoles:"},
        {{{"RemovedActingRoles", "Ann,Hamlet,p"}}, "RemovedActingRoles:"},
        {{{"UpdatedScenes", "Act 1,<!-- Act 2"}}, "UpdatedScenes:"},
    };
    // The document before any case; each refusal must leave it byte for byte the same.
    std::string const before = Document().text;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.field);
        // Name is added only when the case does not send one itself, so the empty-Name case is not
        // masked by a valid Name.
        Params params = Director({{"OriginalName", "Hamlet"}});
        bool named = false;
        for (auto const& change : c.changes)
            named = named || change.first == "Name";
        if (!named)
            params.push_back({"Name", "Hamlet"});
        // A valid change beside the bad one is not kept either.
        params.push_back({"RemovedPersonnel", "Bob"});
        params.insert(params.end(), c.changes.begin(), c.changes.end());
        Sent const sent = client->Send("commitproduction", params);
        // The error names the offending field, whichever bad value the case carries: line breaks,
        // markup characters, a slash or quotes in a person's name, an address without @, a flag
        // other than yes or no, an unknown person or character, an unknown role letter, or a
        // removal that carries a letter.
        EXPECT_TRUE(StartsWith(sent.error, c.field)) << sent.error;
        EXPECT_EQ(Document().text, before);
    }
}

TEST_F(ProductionsTest, ADirectorReachesOnlyTheirOwnProductions)
{
    ASSERT_EQ(FirstCommit().error, "");
    std::string const other = Account("other@example.com");
    // The other director's list is empty even though Hamlet exists under the first director.
    Sent const list = client->Send("getproductions", As("other@example.com", other, {}));
    ASSERT_EQ(list.error, "");
    EXPECT_EQ(list.text,
              "<?xml version=\"1.0\"?>\r\n<QuilloraReply>\r\n\t<Productions />\r\n\t<Success>0</Success>\r\n"
              "</QuilloraReply>\r\n");
    // Another director asking by OriginalName is told no such production, not that it is someone
    // else's.
    EXPECT_TRUE(StartsWith(
        client->Send("getproduction", As("other@example.com", other, {{"OriginalName", "Hamlet"}})).error,
        "OriginalName:"));
    // Notifying a person of the first director's production from the other account fails on Name,
    // as if the person were unknown.
    EXPECT_TRUE(StartsWith(client
                               ->Send("sendnotification",
                                      As("other@example.com", other,
                                         {{"Name", "Ann"}, {"Msg1", "Hi"}, {"ProductionName", "Hamlet"}}))
                               .error,
                           "Name:"));
    // The other director's commit of the same OriginalName is a production of their own.
    ASSERT_EQ(client
                  ->Send("commitproduction",
                         As("other@example.com", other, {{"OriginalName", "Hamlet"}, {"Name", "Mine"}}))
                  .error,
              "");
    // The director's Hamlet still has the name Hamlet, not the other director's "Mine".
    EXPECT_EQ(Document().Leaf("Production"), "");
    EXPECT_EQ(U8(Document().Top()->GetNestedTag(0)->FindNestedTag(u"Name")->GetValue()), "Hamlet");
}

TEST_F(ProductionsTest, TheListHoldsCommittedProductionsNewestFirst)
{
    ASSERT_EQ(FirstCommit("Hamlet").error, "");
    // A code is handed out for Uncommitted, but the list shows only committed productions.
    CodeFor("Uncommitted");
    ASSERT_EQ(FirstCommit("Macbeth").error, "");
    // This re-commit sends no ProductionCode or PreviousName, and it is still taken as the same
    // Hamlet.
    ASSERT_EQ(
        client->Send("commitproduction", Director({{"OriginalName", "Hamlet"}, {"Name", "Hamlet Redux"}}))
            .error,
        "");
    Sent const list = client->Send("getproductions", Director({}));
    ASSERT_EQ(list.error, "");
    // Hamlet was re-committed after Macbeth but still comes second, so a later commit does not
    // move a production up the list.
    EXPECT_EQ(list.Values("Productions"),
              (std::vector<std::string>{"Macbeth+Macbeth", "Hamlet Redux+Hamlet"}));
}

TEST_F(ProductionsTest, AcceptingAnInvitationBindsTheCrewCodeToTheCaller)
{
    Sent const commit = FirstCommit();
    ASSERT_EQ(commit.error, "");
    std::string const productionCode = CodeFor("Hamlet");
    // The row reads |Ann|C…, and the first five characters are "|Ann|", so what remains is Ann's
    // crew code.
    std::string const annCode = commit.Rows("CrewCodes")[0].substr(5);
    std::string const ann = Account("ann@example.com");
    std::string const eve = Account("eve@example.com");
    auto accept = [&](std::string const& email, std::string const& code, std::string const& production,
                      std::string const& crew) {
        return client->Send("acceptinvite",
                            As(email, code, {{"ProductionCode", production}, {"CrewCode", crew}}));
    };

    // Ann binds her own crew code by accepting while signed in as her own account.
    Sent const job = accept("ann@example.com", ann, productionCode, annCode);
    ASSERT_EQ(job.error, "");
    EXPECT_EQ(U8(job.Top()->GetName()), "CastOrCrewJob");
    ZEP::XMLTag* production = job.Top()->GetNestedTag(0);
    EXPECT_EQ(U8(production->GetName()), "Production");
    EXPECT_EQ(U8(production->FindNestedTag(u"Name")->GetValue()), "Hamlet");
    ZEP::XMLTag* personnel = production->FindNestedTag(u"Personnel");
    // The job holds only Ann's Personnel entry, while the characters come whole: Ophelia is still
    // the second.
    ASSERT_EQ(personnel->NoOfNestedTags(), 1u);
    EXPECT_EQ(U8(personnel->GetNestedTag(0)->GetAttrVal(0)), "Ann");
    EXPECT_EQ(U8(production->FindNestedTag(u"Characters")->GetNestedTag(1)->GetValue()), "Ophelia");
    // The job file keeps the crew code, which makes its job list entry again.
    ASSERT_NE(job.Top()->FindNestedTag(u"CrewCode"), nullptr);
    EXPECT_EQ(U8(job.Top()->FindNestedTag(u"CrewCode")->GetValue()), annCode);

    // Update Job repeats the call; codes typed in lower case are the same codes.
    EXPECT_EQ(accept("ann@example.com", ann, productionCode, annCode).text, job.text);
    EXPECT_EQ(accept("ann@example.com", ann, Lower(productionCode), Lower(annCode)).error, "");

    struct Case {
        std::string production, crew, field;
    } const refused[] = {
        {productionCode, annCode, "CrewCode:"},
        {productionCode, "C000000000", "CrewCode:"},
        {"P000000000", annCode, "ProductionCode:"},
        {"", annCode, "ProductionCode:"},
    };
    for (auto const& c : refused) {
        SCOPED_TRACE(c.production + " " + c.crew);
        EXPECT_TRUE(StartsWith(accept("eve@example.com", eve, c.production, c.crew).error, c.field));
    }
}

TEST_F(ProductionsTest, ANotificationMailsTheNamedPersonOfTheProduction)
{
    ASSERT_EQ(FirstCommit().error, "");
    size_t const before = Outbox().size();
    Sent const sent = client->Send("sendnotification",
                                   Director({{"Name", "Bob"},
                                             {"Msg1", "<br /> Welcome."},
                                             {"Msg2", " Download it."},
                                             {"Msg3", " Codes: P1 - 23"},
                                             {"ProductionName", "Hamlet"}}));
    // The message parts are joined with nothing between them; their own leading spaces separate
    // the words, and markup is kept as sent.
    ASSERT_EQ(sent.error, "");
    auto const mails = Outbox();
    ASSERT_EQ(mails.size(), before + 1);
    EXPECT_EQ(mails.back().to, "bob@example.com");
    EXPECT_EQ(mails.back().kind, "Notification");
    // The subject is the production's name.
    EXPECT_EQ(mails.back().subject, "Hamlet");
    EXPECT_EQ(mails.back().body, "<br /> Welcome. Download it. Codes: P1 - 23");

    // An empty name and an unknown name are both refused on Name.
    for (auto const& name : {"", "Nobody"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(
            StartsWith(client
                           ->Send("sendnotification",
                                  Director({{"Name", name}, {"Msg1", "x"}, {"ProductionName", "Hamlet"}}))
                           .error,
                       "Name:"));
    }
    // Refused notifications add no file to the outbox.
    EXPECT_EQ(Outbox().size(), before + 1);
}

// Names repeat across a director's productions, persons' names within them too; codes do not. A
// notification goes to the person of the production's code, and without a code a name that two
// productions share reaches nobody.
TEST_F(ProductionsTest, ANotificationFindsItsPersonByCodesNotByNames)
{
    // Each commit reuses its production's code through CodeFor, which matches OriginalName, so
    // renaming does not change which production a commit reaches.
    auto commit = [&](std::string const& originalName, std::string const& name,
                      std::string const& personnel) {
        return client->Send("commitproduction",
                            Director({{"OriginalName", originalName},
                                      {"Name", name},
                                      {"ProductionCode", CodeFor(originalName)},
                                      {"UpdatedPersonnel", personnel}}));
    };
    Sent const spring = commit("Hamlet in Spring", "Hamlet in Spring", "Dee,dee.b@example.com");
    ASSERT_EQ(spring.error, "");
    // This Hamlet has its own person named Dee, with another address.
    Sent const hamlet = commit("Hamlet", "Hamlet", "Dee,dee.a@example.com]Zoë Ærø-Łódź,zoë@example.com");
    ASSERT_EQ(hamlet.error, "");
    // Renamed to the other's name: kept apart by their codes.
    ASSERT_EQ(commit("Hamlet in Spring", "Hamlet", "").error, "");

    // The first five characters are "|Dee|", so what remains is Dee's crew code in the spring
    // production.
    std::string const deeB = spring.Rows("CrewCodes")[0].substr(5);
    size_t const before = Outbox().size();
    // After the rename, both productions are named Hamlet. CodeFor still tells them apart, because
    // "Hamlet in Spring" stays the OriginalName of the renamed one. Each case gives a production
    // name, a production code, an optional crew code, and the address the mail must go to.
    struct Case {
        std::string production, code, crew, to;
    } const cases[] = {
        {"Hamlet", CodeFor("Hamlet in Spring"), deeB, "dee.b@example.com"},
        {"Hamlet", CodeFor("Hamlet in Spring"), "", "dee.b@example.com"},
        {"Hamlet", CodeFor("Hamlet"), "", "dee.a@example.com"},
        // A name the program has not heard of yet: the code decides.
        {"Hamlet in Spring", CodeFor("Hamlet in Spring"), "", "dee.b@example.com"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.code + " " + c.crew);
        ASSERT_EQ(client
                      ->Send("sendnotification",
                             Director({{"Name", "Dee"},
                                       {"Msg1", "Hi"},
                                       {"ProductionName", c.production},
                                       {"ProductionCode", c.code},
                                       {"CrewCode", c.crew}}))
                      .error,
                  "");
        // The newest outbox file must carry the expected address, one per case.
        EXPECT_EQ(Outbox().back().to, c.to);
    }
    // All four cases mailed, one file each.
    EXPECT_EQ(Outbox().size(), before + 4);
    // Without the code the name is not enough.
    EXPECT_TRUE(
        StartsWith(client
                       ->Send("sendnotification",
                              Director({{"Name", "Dee"}, {"Msg1", "Hi"}, {"ProductionName", "Hamlet"}}))
                       .error,
                   "ProductionCode:"));
    // Another production's crew code reaches nobody.
    std::string const deeA = hamlet.Rows("CrewCodes")[0].substr(5);
    // Dee's crew code from the other Hamlet, sent with the spring production's code, matches no
    // person there.
    EXPECT_TRUE(StartsWith(client
                               ->Send("sendnotification",
                                      Director({{"Name", "Dee"},
                                                {"Msg1", "Hi"},
                                                {"ProductionCode", CodeFor("Hamlet in Spring")},
                                                {"CrewCode", deeA}}))
                               .error,
                           "Name:"));
}

} // namespace

namespace {

// Two computers of one director each set up "Hamlet" and commit it, neither knowing of the other:
// two productions, each with its own people and codes, and a commit that reaches only its own.
TEST_F(ProductionsTest, TwoProductionsOfOneNameAreNeverMerged)
{
    auto commit = [&](std::string const& code, Params const& rest) {
        Params params = Director({{"OriginalName", "Hamlet"}, {"Name", "Hamlet"}, {"ProductionCode", code}});
        params.insert(params.end(), rest.begin(), rest.end());
        return client->Send("commitproduction", params);
    };
    // Both codes are asked for before any commit, so neither production knows of the other.
    std::string const first = NewCode("Hamlet");
    std::string const second = NewCode("Hamlet");
    Sent const one =
        commit(first, {{"UpdatedPersonnel", "Ann,ann@example.com"}, {"AddedCharacters", "Hamlet"}});
    ASSERT_EQ(one.error, "");
    // Ann appears in both productions with different addresses and gets a different crew code in
    // each.
    Sent const two = commit(second, {{"UpdatedPersonnel", "Ann,ann.other@example.com]Bob,bob@example.com"}});
    ASSERT_EQ(two.error, "");
    EXPECT_NE(one.Rows("CrewCodes")[0], two.Rows("CrewCodes")[0]);

    Sent const list = client->Send("getproductions", Director({}));
    // The second commit is listed first, newest first.
    EXPECT_EQ(list.Rows("Productions"),
              (std::vector<std::string>{"Hamlet+Hamlet|" + second, "Hamlet+Hamlet|" + first}));
    auto persons = [&](std::string const& code) {
        // Naming the ProductionCode picks one of the two productions that share the OriginalName
        // Hamlet.
        Sent const document =
            client->Send("getproduction", Director({{"OriginalName", "Hamlet"}, {"ProductionCode", code}}));
        EXPECT_EQ(document.error, "");
        std::vector<std::string> out;
        ZEP::XMLTag* personnel = document.Top()->GetNestedTag(0)->FindNestedTag(u"Personnel");
        for (size_t i = 0; personnel && i < personnel->NoOfNestedTags(); ++i)
            out.push_back(U8(personnel->GetNestedTag(i)->GetAttrVal(0)) + " " +
                          U8(personnel->GetNestedTag(i)->GetAttrVal(1)));
        return out;
    };
    EXPECT_EQ(persons(first), (std::vector<std::string>{"Ann ann@example.com"}));
    EXPECT_EQ(persons(second),
              (std::vector<std::string>{"Ann ann.other@example.com", "Bob bob@example.com"}));
    // The name alone no longer tells which is meant.
    EXPECT_TRUE(StartsWith(Document("Hamlet").error, "ProductionCode:"));

    // A later commit of the first changes only the first.
    ASSERT_EQ(commit(first, {{"RemovedPersonnel", "Ann"}}).error, "");
    EXPECT_EQ(persons(first), std::vector<std::string>{});
    EXPECT_EQ(persons(second).size(), 2u);
    // A code of another original name is not this production's.
    EXPECT_TRUE(StartsWith(
        client
            ->Send("commitproduction",
                   Director({{"OriginalName", "Macbeth"}, {"Name", "Macbeth"}, {"ProductionCode", first}}))
            .error,
        "ProductionCode:"));
}

// Two computers of one director commit one production in turns and at once: a commit names the
// version its changes were made on, and one made on an older version than the service's is refused
// with nothing changed. A program that names no version is taken only until one commit has named
// one.
TEST_F(ProductionsTest, ACommitMadeOnAnOlderVersionIsRefusedWithNothingChanged)
{
    // This reads the Version element of the stored document, not a commit's answer.
    auto version = [&](std::string const& original) {
        return U8(Document(original).Top()->GetNestedTag(0)->FindNestedTag(u"Version")->GetValue());
    };
    auto commit = [&](std::string const& original, Params const& rest) {
        Params params = Director({{"OriginalName", original}, {"Name", original}});
        params.insert(params.end(), rest.begin(), rest.end());
        return client->Send("commitproduction", params);
    };
    // A first commit names version 0, or none at all.
    Sent const first = commit("Lear", {{"Version", "0"}, {"UpdatedScenes", "Heath"}});
    ASSERT_EQ(first.error, "");
    EXPECT_EQ(first.Leaf("Version"), "1");
    ASSERT_EQ(commit("Old Lear", {{"UpdatedScenes", "Heath"}}).error, "");
    EXPECT_EQ(version("Lear"), "1");
    EXPECT_EQ(version("Old Lear"), "1");

    // The cases run in order against the same two productions, so each one's after is the version
    // the next one meets. For example, the first takes Lear from 1 to 2, so the second, also made
    // on 1, is refused and Lear stays at 2.
    struct Case {
        char const* what;
        char const* original;
        char const* version; // nullptr: none named
        std::string refused; // "" when taken
        char const* after; // the version then
    } const cases[] = {
        {"made on the service's version", "Lear", "1", "", "2"},
        {"made on the version before (the other computer committed since)", "Lear", "1",
         "Version:This production was committed from another computer", "2"},
        {"made on version 0 by a computer that never took a copy", "Lear", "0", "Version:This production",
         "2"},
        {"made on a version the service never gave", "Lear", "7", "Version:This production", "2"},
        {"naming no version once versions are named", "Lear", nullptr,
         "Version:This production is kept in step by a newer Quillora", "2"},
        {"not a version", "Lear", "2x", "Version:A version is a whole number", "2"},
        {"a leading zero", "Lear", "02", "Version:A version is a whole number", "2"},
        {"a program naming no version on a production none named one for", "Old Lear", nullptr, "", "2"},
        {"then one naming the version", "Old Lear", "2", "", "3"},
        {"after which one naming none is refused", "Old Lear", nullptr, "Version:", "3"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        std::string const before = Document(c.original).text;
        // Every case sends the same changes, so a commit that changes nothing new still raises the
        // version when it is taken.
        Params rest = {{"UpdatedScenes", "Heath,Storm"}, {"UpdatedPersonnel", "Dee,dee@example.com"}};
        if (c.version)
            rest.push_back({"Version", c.version});
        Sent const sent = commit(c.original, rest);
        if (c.refused.empty()) {
            EXPECT_EQ(sent.error, "");
            EXPECT_EQ(sent.Leaf("Version"), c.after);
        } else {
            EXPECT_TRUE(StartsWith(sent.error, c.refused)) << sent.error;
            // A refused commit leaves the stored document byte for byte as it was.
            EXPECT_EQ(Document(c.original).text, before);
        }
        EXPECT_EQ(version(c.original), c.after);
    }
}

} // namespace

namespace {

// A commit whose answer was lost is sent again with its identity: the service answers it as it
// did, storing and changing nothing. Another identity made on the old version is still refused,
// and a notification sent again with its identity is mailed once.
TEST_F(ProductionsTest, ACommitSentAgainWithItsIdentityGetsItsOwnAnswerOnce)
{
    // Every commit here names this one code, so all the cases reach the same Lear.
    std::string const code = NewCode("Lear");
    auto commit = [&](std::string const& id, std::string const& version, Params const& rest) {
        Params params = Director({{"OriginalName", "Lear"},
                                  {"Name", "Lear"},
                                  {"ProductionCode", code},
                                  {"Version", version},
                                  {"CommitID", id}});
        params.insert(params.end(), rest.begin(), rest.end());
        return client->Send("commitproduction", params);
    };
    // Three well-formed identities of 32 characters. ABC, which has another length, stands for the
    // malformed one refused below.
    std::string const first(32, 'a'), second(32, '7'), other = "0123456789abcdef0123456789abcdef";
    Params const cast = {{"AddedCharacters", "Lear,Cordélia"},
                         {"UpdatedPersonnel", "Ann Ödegård,ann@example.com]Bob,bob@example.com"}};
    Params const dee = {{"UpdatedPersonnel", "Dee Dünn,dee@example.com"}};
    // Each case's rest refers to cast or dee, which are declared above and outlive the table.
    struct Case {
        char const* what;
        std::string id;
        char const* version;
        Params const& rest;
        std::string refused; // "" when answered
        char const* answered; // the version answered
    } const cases[] = {
        {"a first commit", first, "0", cast, "", "1"},
        {"sent again", first, "0", cast, "", "1"},
        {"sent again with other changes, as after an edit", first, "0", dee, "", "1"},
        {"another commit made on the old version", other, "0", dee, "Version:This production was committed",
         ""},
        {"a later commit adding Dee", second, "1", dee, "", "2"},
        {"that commit sent again", second, "1", dee, "", "2"},
        {"the first sent again after it", first, "0", cast, "", "1"},
        {"an identity that is none", "ABC", "2", dee, "CommitID:", ""},
    };
    // The first answer for each identity is recorded here; a later answer for the same identity
    // must repeat its crew codes and leave the document unchanged.
    std::map<std::string, std::vector<std::string>> codesOf;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        std::string const before = Document("Lear").text;
        size_t const mails = Outbox().size();
        Sent const sent = commit(c.id, c.version, c.rest);
        // Commits never add outbox files, whether answered, repeated or refused.
        EXPECT_EQ(Outbox().size(), mails);
        if (!c.refused.empty()) {
            EXPECT_TRUE(StartsWith(sent.error, c.refused)) << sent.error;
            EXPECT_EQ(Document("Lear").text, before);
            // Refused identities are not recorded, so they leave nothing to compare later.
            continue;
        }
        ASSERT_EQ(sent.error, "");
        EXPECT_EQ(sent.Leaf("Version"), c.answered);
        // emplace keeps the first answer for an identity and reports added false for a repeat.
        // That is how a resend with other changes is shown to return the stored answer: version 1
        // and the same two codes.
        auto const [known, added] = codesOf.emplace(c.id, sent.Rows("CrewCodes"));
        if (!added) {
            EXPECT_EQ(sent.Rows("CrewCodes"), known->second);
            EXPECT_EQ(Document("Lear").text, before);
        }
    }
    // The first commit had Ann and Bob, and the later one added Dee, making three.
    EXPECT_EQ(codesOf[first].size(), 2u);
    EXPECT_EQ(codesOf[second].size(), 3u);

    size_t const mails = Outbox().size();
    // The same identity twice yields one mail, and an empty identity is mailed anyway. Four sends
    // therefore leave three new files.
    for (char const* id : {"C123 dee@example.com", "C123 dee@example.com", "", "C124 dee@example.com"})
        ASSERT_EQ(client
                      ->Send("sendnotification",
                             Director({{"Name", "Dee Dünn"},
                                       {"Msg1", "Welcome"},
                                       {"ProductionCode", code},
                                       {"NotificationID", id}}))
                      .error,
                  "");
    EXPECT_EQ(Outbox().size(), mails + 3);
}

} // namespace
