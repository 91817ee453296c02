// One director on two computers, against one local web service: each computer shows what the
// service holds after opening a production and lists the productions made on the other, and a
// commit made from an older copy undoes nothing: it is refused, and the service's copy is taken
// by clicks with the changes of this computer made again on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "ServiceUser.h"
#include "zeputil/Native.h"
#include "zeputil/TextUtils.h"

using apptest::Elements;
using apptest::ServiceUser;
using ZEP::String;

namespace {

using Texts = std::vector<std::string>;

bool Has(std::string const& text, std::string const& part) { return text.find(part) != std::string::npos; }
std::string U8(String const& text) { return ZEP::ToStdUTF8(text); }
std::string Native(char16_t const* english) { return U8(ZEP::HtmlEscape(ZEP::NATIVE(english))); }

Texts PersonNames(std::string const& document)
{
    Texts names;
    std::regex const person(R"x(<Person Name="([^"]*)")x");
    for (std::sregex_iterator it(document.begin(), document.end(), person), end; it != end; ++it)
        names.push_back((*it)[1]);
    return names;
}

Texts Of(ZEP::VArray<String> const& items)
{
    Texts texts;
    for (size_t i = 0; i < items.Size(); ++i)
        texts.push_back(U8(items[i]));
    return texts;
}

Texts PersonNames(ProductionRecord const& record)
{
    Texts names;
    for (size_t i = 0; i < record.Personnel.Size(); ++i)
        names.push_back(U8(record.Personnel.KeyAt(i)));
    return names;
}

class ProductionInStepFlowTest : public apptest::ServiceFlowTest {
protected:
    // Lear with Lear and Cordélia, Ann Ödegård and Bob, the scene
    // "Heath", committed by the computer of that folder; the production code, "" when it failed.
    std::string CommitLear(std::string const& home, std::vector<char16_t const*> const& scenes = {u"Heath"})
    {
        ServiceUser x(*service, home, kDirector, kDirectorDevice);
        ProductionStore& store = x.t.app->productionStore;
        store.CreateProduction(u"Lear", u"W. Shakespeare", u"Folio");
        for (char16_t const* character : {u"Lear", u"Cordélia"})
            store.editing.AddCharacter(character);
        store.editing.AddPerson(u"Ann Ödegård", u"ann@example.com");
        store.editing.AddPerson(u"Bob", u"bob@example.com");
        store.editing.ToggleRole(u"Lear", 0);
        store.editing.ToggleRole(u"Cordélia", 1);
        store.editing.ToggleRole(u"SM", 1);
        for (char16_t const* scene : scenes)
            store.editing.AddScene(scene);
        bool committed = false;
        std::string const error = testsupport::ErrorText(store.commit.CommitProduction(committed));
        EXPECT_EQ(error, "");
        return error.empty() ? U8(store.currentProduction->ProductionCode) : std::string();
    }

    // The wizard's steps marked done, as its pages leave them: the Office tab shows the report.
    static void Finish(ProductionStore& store)
    {
        for (auto setFinished :
             {&ProductionStore::SetCharactersFinished, &ProductionStore::SetPersonnelFinished,
              &ProductionStore::SetRolesFinished, &ProductionStore::SetPrincipalsFinished,
              &ProductionStore::SetScenesFinished})
            (store.*setFinished)(true);
    }

    // The Office tab's "Commit Changes" and "Yes"; then each box that comes answered in turn (true
    // Yes or OK, false No), its text kept, until the office report shows.
    static Texts CommitByClicks(ServiceUser& user, std::vector<bool> const& answers)
    {
        Texts boxes;
        user.Tab(3);
        EXPECT_NE(user.Press(U8(ZEP::NATIVE(u"Commit Changes")), {}, "askbox_placeholder"), "");
        // Counted before each answer: the next box can be shown before this thread runs again.
        size_t asked = user.t.Ui().ShownTempPages().size();
        EXPECT_TRUE(user.t.Ui().AnswerAskBox(true));
        for (bool answer : answers) {
            boxes.push_back(apptest::FlatText(user.PageWith("askbox_placeholder", asked)));
            asked = user.t.Ui().ShownTempPages().size();
            EXPECT_TRUE(user.t.Ui().AnswerAskBox(answer));
        }
        EXPECT_NE(user.PageWith(U8(ZEP::NATIVE(u"Office Report")), asked), "");
        return boxes;
    }

    // Committed by clicks, told so in the user's language.
    static void CommitsByClicks(ServiceUser& user)
    {
        Texts const outcome = CommitByClicks(user, {true});
        ASSERT_EQ(outcome.size(), 1u);
        EXPECT_TRUE(Has(outcome[0],
                        Native(u"Production changes committed. Any first time invitations to actors "
                               u"and crew will have been dispatched.")))
            << outcome[0];
    }

    std::vector<std::string> MailsTo(std::string const& to, size_t from) const
    {
        std::vector<std::string> bodies;
        auto const mails = Mails();
        for (size_t i = from; i < mails.size(); ++i)
            if (mails[i].to == to)
                bodies.push_back(mails[i].body);
        return bodies;
    }
};

// The second computer opens Lear from the service, adds the scene Storm and commits, then adds
// Dee and commits. The first computer, opening Lear from its productions page, is told and shows
// both; its own commit then keeps them and reaches Dee.
TEST_F(ProductionInStepFlowTest, AComputerOpeningAProductionShowsTheCommitsMadeElsewhere)
{
    std::string const x = homes.Path("computer x Zoë"), y = homes.Path("computer y Ærø");
    std::string const code = CommitLear(x);
    ASSERT_NE(code, "");
    {
        ServiceUser user(*service, y, kDirector, kDirectorDevice);
        ProductionStore& store = user.t.app->productionStore;
        ASSERT_EQ(testsupport::ErrorText(store.OpenProduction(u"Lear", ZEP::FromStdUTF8(code))), "");
        store.editing.AddScene(u"Storm");
        bool committed = false;
        ASSERT_EQ(testsupport::ErrorText(store.commit.CommitProduction(committed)), "");
        store.editing.AddPerson(u"Dee Dünn", u"dee@example.com");
        store.editing.ToggleRole(u"Cordélia", 2);
        ASSERT_EQ(testsupport::ErrorText(store.commit.CommitProduction(committed)), "");
    }

    ServiceUser user(*service, x, kDirector, kDirectorDevice);
    user.t.UseLanguage("Italian", {"customiseproduction", "productions", "officereport"});
    ProductionStore& store = user.t.app->productionStore;
    store.productions.Load();
    user.Tab(4);
    ASSERT_NE(user.Press(U8(ZEP::NATIVE(u"Change Production")), {}, "name=\"ProductionsList\""), "");
    size_t const asked = user.t.Ui().ShownTempPages().size();
    ASSERT_TRUE(user.t.Press(U8(ZEP::NATIVE(u"Change To Production")), {{"ProductionsList", "Lear"}}));
    std::string const told = apptest::FlatText(user.PageWith("askbox_placeholder", asked));
    EXPECT_TRUE(
        Has(told,
            Native(u"This production was committed from another computer: the service's copy is open, "
                   u"with the changes made on this computer since its last commit made again on it.")))
        << told;
    EXPECT_NE(Native(u"Change Production"), "Change Production") << "not translated";
    EXPECT_TRUE(user.t.Ui().AnswerAskBox(true));
    ASSERT_TRUE(store.currentProduction);
    EXPECT_EQ(Of(store.currentProduction->Scenes), (Texts{"Heath", "Storm"}));
    EXPECT_EQ(PersonNames(*store.currentProduction), (Texts{"Ann Ödegård", "Bob", "Dee Dünn"}));

    store.editing.AddScene(u"Battle");
    Finish(store);
    size_t const before = Mails().size();
    CommitsByClicks(user);
    std::string const document = OnService(code);
    EXPECT_EQ(Elements(document, "Scene"), (Texts{"Heath", "Storm", "Battle"})) << document;
    EXPECT_EQ(PersonNames(document), (Texts{"Ann Ödegård", "Bob", "Dee Dünn"}));
    // Dee, who joined on the other computer, gets the summary of this commit as the others do.
    auto const dee = MailsTo("dee@example.com", before);
    ASSERT_EQ(dee.size(), 1u);
    EXPECT_TRUE(Has(dee[0], "Battle")) << dee[0];
    EXPECT_EQ(MailsTo("ann@example.com", before).size(), 1u);
    user.t.UseLanguage("English", {});
}

// Both computers hold Lear at once. The other commits a scene, a person and a character; this one,
// which meanwhile renamed Lear, removed Bob and added a scene and a character, commits: refused
// in the user's language, nothing of either undone. "No" keeps its changes as they are; "Yes" takes
// the service's copy with them made again on it, and the next commit keeps everything.
TEST_F(ProductionInStepFlowTest, ACommitFromAnOlderCopyIsRefusedAndTheServicesCopyIsTakenByClicks)
{
    for (char const* language : {"English", "German"}) {
        SCOPED_TRACE(language);
        std::string const home = homes.Path(std::string("computer x ") + language);
        std::string const code = CommitLear(home);
        ASSERT_NE(code, "");
        ServiceUser user(*service, home, kDirector, kDirectorDevice);
        user.t.UseLanguage(language, {"customiseproduction", "productions", "officereport"});
        ProductionStore& store = user.t.app->productionStore;
        ASSERT_EQ(testsupport::ErrorText(store.OpenProduction(u"Lear", ZEP::FromStdUTF8(code))), "");
        store.RenameProduction(*store.currentProduction, u"König Lear");
        store.editing.RemovePerson(u"Bob");
        store.editing.ToggleRole(u"SM", 0);
        store.editing.ToggleRole(u"Cordélia", 0);
        store.editing.AddCharacter(u"Fool");
        store.editing.ToggleRole(u"Fool", 0);
        store.editing.AddScene(u"Battle");
        Finish(store);

        // The other computer's commit, made on the version the service holds.
        std::string const version = Elements(OnService(code), "Version").at(0);
        std::string const elsewhere = Ask("commitproduction",
                                          {{"OriginalName", "Lear", "", ""},
                                           {"Name", "Lear", "", ""},
                                           {"ProductionCode", code, "", ""},
                                           {"Version", version, "", ""},
                                           {"AddedCharacters", "Edgar", "", ""},
                                           {"UpdatedPersonnel", "Dee Dünn,dee@example.com", "", ""},
                                           {"UpdatedActingRoles", "Dee Dünn,Edgar,p", "", ""},
                                           {"UpdatedScenes", "Heath,Storm", "", ""}});
        ASSERT_TRUE(Has(elsewhere, "<CrewCodes>")) << elsewhere;
        std::string const held = OnService(code);
        std::string const local = testsupport::ReadFile(home + "/Lear_Production.xml");

        std::string const refusal =
            Native(u"This production was committed from another computer since this computer took its copy. "
                   u"Nothing was committed and your changes are kept on this computer: take the service's "
                   u"copy, check your changes on it and commit again");
        EXPECT_NE(refusal, "") << "not translated";
        Texts const kept = CommitByClicks(user, {false, true});
        ASSERT_EQ(kept.size(), 2u);
        EXPECT_TRUE(Has(kept[0], refusal)) << kept[0];
        EXPECT_TRUE(Has(kept[1], Native(u"Your changes are kept on this computer; they are not committed.")))
            << kept[1];
        EXPECT_EQ(OnService(code), held);
        EXPECT_EQ(testsupport::ReadFile(home + "/Lear_Production.xml"), local);

        Texts const taken = CommitByClicks(user, {true, true});
        ASSERT_EQ(taken.size(), 2u);
        EXPECT_TRUE(Has(taken[0], refusal)) << taken[0];
        EXPECT_TRUE(Has(taken[1],
                        Native(u"The service's copy is open, with your changes made again on it. "
                               u"Check them on the office report, then commit.")))
            << taken[1];
        EXPECT_EQ(OnService(code), held);
        ProductionRecord const& open = *store.currentProduction;
        EXPECT_EQ(U8(open.Name), "König Lear");
        EXPECT_EQ(Of(open.Characters), (Texts{"Cordélia", "Edgar", "Fool", "Lear"}));
        EXPECT_EQ(PersonNames(open), (Texts{"Ann Ödegård", "Dee Dünn"}));
        EXPECT_EQ(Of(open.Scenes), (Texts{"Heath", "Battle", "Storm"}));

        size_t const before = Mails().size();
        CommitsByClicks(user);
        std::string const document = OnService(code);
        EXPECT_EQ(Elements(document, "Name").at(0), "König Lear");
        // The production's characters, before the persons' roles.
        EXPECT_EQ(Elements(document.substr(0, document.find("<Personnel")), "Character"),
                  (Texts{"Cordélia", "Edgar", "Fool", "Lear"}))
            << document;
        EXPECT_EQ(PersonNames(document), (Texts{"Ann Ödegård", "Dee Dünn"}));
        EXPECT_EQ(Elements(document, "Scene"), (Texts{"Heath", "Battle", "Storm"}));
        EXPECT_EQ(MailsTo("dee@example.com", before).size(), 1u);
        EXPECT_EQ(MailsTo("ann@example.com", before).size(), 1u);
        user.t.UseLanguage("English", {});
    }
}

// Scenes Moor, Castle, Heath and Tower committed; the other computer removes Moor and adds Wood
// while this one adds Abbey. Whether this one's commit is refused and "Yes" takes the service's
// copy, or it opens the production with Abbey uncommitted, its commit keeps Castle, brings Moor
// not back and doubles nothing, and the cast are mailed that list.
TEST_F(ProductionInStepFlowTest, TheScenesOfBothComputersAreKeptOnceInTheirOrder)
{
    Texts const scenes{"Castle", "Heath", "Tower", "Abbey", "Wood"};
    auto expectCommitted = [&](ServiceUser& user, std::string const& code) {
        Finish(user.t.app->productionStore);
        size_t const before = Mails().size();
        CommitsByClicks(user);
        EXPECT_EQ(Elements(OnService(code), "Scene"), scenes);
        auto const ann = MailsTo("ann@example.com", before);
        ASSERT_EQ(ann.size(), 1u);
        EXPECT_TRUE(Has(ann[0], "1. Castle<br />") && Has(ann[0], "5. Wood<br />") && !Has(ann[0], "Moor"))
            << ann[0];
    };
    // Opened first: the productions list then holds one Lear.
    {
        SCOPED_TRACE("opened with Abbey uncommitted");
        std::string const x = homes.Path("computer x Ærø"), y = homes.Path("computer y Ærø");
        std::string const code = CommitLear(x, {u"Moor", u"Castle", u"Heath", u"Tower"});
        ASSERT_NE(code, "");
        {
            ServiceUser user(*service, x, kDirector, kDirectorDevice);
            ProductionStore& store = user.t.app->productionStore;
            ASSERT_EQ(testsupport::ErrorText(store.OpenProduction(u"Lear", ZEP::FromStdUTF8(code))), "");
            store.editing.AddScene(u"Abbey");
        }
        {
            ServiceUser user(*service, y, kDirector, kDirectorDevice);
            ProductionStore& store = user.t.app->productionStore;
            ASSERT_EQ(testsupport::ErrorText(store.OpenProduction(u"Lear", ZEP::FromStdUTF8(code))), "");
            store.editing.RemoveScene(u"Moor");
            store.editing.AddScene(u"Wood");
            bool committed = false;
            ASSERT_EQ(testsupport::ErrorText(store.commit.CommitProduction(committed)), "");
        }
        ServiceUser user(*service, x, kDirector, kDirectorDevice);
        ProductionStore& store = user.t.app->productionStore;
        store.productions.Load();
        user.Tab(4);
        ASSERT_NE(user.Press(U8(ZEP::NATIVE(u"Change Production")), {}, "name=\"ProductionsList\""), "");
        size_t const asked = user.t.Ui().ShownTempPages().size();
        ASSERT_TRUE(user.t.Press(U8(ZEP::NATIVE(u"Change To Production")), {{"ProductionsList", "Lear"}}));
        EXPECT_NE(user.PageWith("askbox_placeholder", asked), "");
        EXPECT_TRUE(user.t.Ui().AnswerAskBox(true));
        ASSERT_TRUE(store.currentProduction);
        EXPECT_EQ(Of(store.currentProduction->Scenes), scenes);
        expectCommitted(user, code);
    }
    {
        SCOPED_TRACE("refused, then Yes");
        std::string const home = homes.Path("computer x Zoë");
        std::string const code = CommitLear(home, {u"Moor", u"Castle", u"Heath", u"Tower"});
        ASSERT_NE(code, "");
        ServiceUser user(*service, home, kDirector, kDirectorDevice);
        ProductionStore& store = user.t.app->productionStore;
        ASSERT_EQ(testsupport::ErrorText(store.OpenProduction(u"Lear", ZEP::FromStdUTF8(code))), "");
        store.editing.AddScene(u"Abbey");
        Finish(store);
        std::string const version = Elements(OnService(code), "Version").at(0);
        ASSERT_TRUE(Has(Ask("commitproduction",
                            {{"OriginalName", "Lear", "", ""},
                             {"Name", "Lear", "", ""},
                             {"ProductionCode", code, "", ""},
                             {"Version", version, "", ""},
                             {"UpdatedScenes", "Castle,Heath,Tower,Wood", "", ""}}),
                        "<CrewCodes"));
        ASSERT_EQ(CommitByClicks(user, {true, true}).size(), 2u);
        EXPECT_EQ(Of(store.currentProduction->Scenes), scenes);
        expectCommitted(user, code);
    }
}

// A computer whose list is not empty lists the productions made on the other: made while it runs,
// when its productions page opens; made while it does not, at its next start.
TEST_F(ProductionInStepFlowTest, ProductionsMadeOnTheOtherComputerAreListed)
{
    std::string const y = homes.Path("computer y Ærø");
    ASSERT_NE(CommitLear(homes.Path("computer x Zoë")), "");
    auto listed = [](ProductionStore const& store) {
        Texts names;
        for (size_t i = 0; i < store.productions.entries.Size(); ++i)
            names.push_back(U8(NameShown(store.productions.entries, i)));
        std::sort(names.begin(), names.end());
        return names;
    };
    {
        ServiceUser user(*service, y, kDirector, kDirectorDevice);
        ProductionStore& store = user.t.app->productionStore;
        store.productions.Load();
        EXPECT_EQ(listed(store), (Texts{"Lear"}));
        // Othello, set up and committed on the other computer meanwhile.
        std::string const code =
            Elements(Ask("productioncode", {{"OriginalName", "Othello", "", ""}}), "ProductionCode").at(0);
        ASSERT_TRUE(Has(Ask("commitproduction",
                            {{"OriginalName", "Othello", "", ""},
                             {"Name", "Othello", "", ""},
                             {"ProductionCode", code, "", ""},
                             {"Version", "0", "", ""}}),
                        "<CrewCodes"));
        user.Tab(4);
        std::string const page = user.Press("Change Production", {}, "name=\"ProductionsList\"");
        EXPECT_TRUE(Has(page, ">Othello</option>")) << page;
        EXPECT_EQ(listed(store), (Texts{"Lear", "Othello"}));
    }
    {
        ServiceUser x(*service, homes.Path("computer x Zoë"), kDirector, kDirectorDevice);
        ProductionStore& store = x.t.app->productionStore;
        store.productions.Load();
        store.CreateProduction(u"Macbeth", u"W. Shakespeare", u"Folio");
        bool committed = false;
        ASSERT_EQ(testsupport::ErrorText(store.commit.CommitProduction(committed)), "");
    }
    ServiceUser user(*service, y, kDirector, kDirectorDevice);
    user.t.app->productionStore.productions.Load();
    EXPECT_EQ(listed(user.t.app->productionStore), (Texts{"Lear", "Macbeth", "Othello"}));
}

} // namespace
