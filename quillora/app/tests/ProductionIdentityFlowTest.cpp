// Productions and jobs known by their codes, driven through the pages' own buttons against the
// local web service: productions of one name chosen on the productions page, and acceptances the
// service refuses told with its reason in the user's language.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ServiceUser.h"
#include "zeputil/Native.h"
#include "zeputil/TextUtils.h"

using apptest::Plain;
using apptest::ServiceUser;
using apptest::ShownCodes;
using ZEP::String;

namespace {

bool Has(std::string const& text, std::string const& part) { return text.find(part) != std::string::npos; }

// The texts of a page's list options, as the browser sends them: entities decoded.
std::vector<std::string> OptionTexts(std::string const& page)
{
    std::vector<std::string> options;
    for (size_t at = page.find("<option"); at != std::string::npos; at = page.find("<option", at + 1)) {
        size_t const open = page.find('>', at);
        size_t const close = page.find("</option>", open);
        if (open == std::string::npos || close == std::string::npos)
            break;
        std::string text = page.substr(open + 1, close - open - 1);
        for (auto const& [entity, plain] : std::vector<std::pair<std::string, std::string>>{
                 {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}})
            for (size_t e = text.find(entity); e != std::string::npos;
                 e = text.find(entity, e + plain.size()))
                text.replace(e, entity.size(), plain);
        options.push_back(text);
    }
    return options;
}

// The interface language of the test's process: English (none loaded) or a file of
// web/translations; English again at the end of the test.
class Language {
public:
    explicit Language(char const* language)
    {
        ZEP::Map<String, String> native("native");
        if (*language)
            ZEP::ReadNativeStrings(ZEP::FromStdUTF8(std::string(std::getenv("QUILLORA_SOURCE_DIR")) +
                                                    "/web/translations/" + language + ".txt"),
                                   native);
        ZEP::UseNativeStrings(native);
    }
    ~Language()
    {
        ZEP::Map<String, String> none("native");
        ZEP::UseNativeStrings(none);
    }
};

class ProductionIdentityFlowTest : public apptest::ServiceFlowTest {
protected:
    // The production of that name with Ann in its one character's part and as stage manager, and
    // the extra characters, committed by the director in the folder home; its code, "" when the
    // commit failed.
    std::string Commit(std::string const& home, String const& name, std::vector<String> const& extra)
    {
        ServiceUser director(*service, home, kDirector, kDirectorDevice);
        return Commit(director.t.app->productionStore, name, extra);
    }
    // The same in the store of a director's program.
    std::string Commit(ProductionStore& store, String const& name, std::vector<String> const& extra)
    {
        store.CreateProduction(name, u"Écrivain Ünd Söhne", u"Édition");
        return SetUpAndCommit(store, extra);
    }
    // The open production so set up and committed.
    std::string SetUpAndCommit(ProductionStore& store, std::vector<String> const& extra)
    {
        store.editing.AddCharacter(u"Roméo");
        for (String const& character : extra)
            store.editing.AddCharacter(character);
        store.editing.AddPerson(u"Ann Ödegård", u"ann@example.com");
        store.editing.ToggleRole(u"Roméo", 0);
        store.editing.ToggleRole(u"SM", 0);
        store.editing.AddScene(u"Acte 1");
        bool committed = false;
        std::string const error = testsupport::ErrorText(store.commit.CommitProduction(committed));
        EXPECT_EQ(error, "");
        return error.empty() ? ZEP::ToStdUTF8(store.currentProduction->ProductionCode) : std::string();
    }
};

// A machine of the director that has neither production lists two of one name, set up on two
// other machines; the productions page tells them apart and "Change To Production" opens each, on
// its own office report, as often as the user switches between them.
TEST_F(ProductionIdentityFlowTest, EachOfTwoProductionsOfOneNameOpensFromTheProductionsPage)
{
    String const name = u"Roméo & Juliette";
    std::string const codes[2] = {Commit(homes.Path("machine a"), name, {u"Tybalt"}),
                                  Commit(homes.Path("machine b"), name, {u"Mercutio"})};
    ASSERT_NE(codes[0], "");
    ASSERT_NE(codes[1], "");
    ASSERT_NE(codes[0], codes[1]);
    char const* const own[2] = {"Tybalt", "Mercutio"};

    ServiceUser user(*service, homes.Path("machine c"), kDirector, kDirectorDevice);
    user.t.app->productionStore.settings.WriteProfile(u"ProductionListFetched", u"no");
    user.Tab(4);
    std::string const list = user.Press("Change Production", {}, "name=\"ProductionsList\"");
    std::vector<std::string> const options = OptionTexts(list);
    ASSERT_EQ(options.size(), 2u) << list;
    EXPECT_NE(options[0], options[1]);
    for (std::string const& option : options)
        EXPECT_EQ(option.rfind("Roméo & Juliette (P", 0), 0u) << option;

    for (int round = 0; round < 2; ++round) {
        for (size_t i : {1u, 0u}) {
            SCOPED_TRACE(options[i]);
            // Which production the option names: its code as the page shows it.
            int const production =
                Has(options[i], ZEP::ToStdUTF8(SplitCode(ZEP::FromStdUTF8(codes[0])))) ? 0 : 1;
            std::string const report =
                user.Press("Change To Production", {{"ProductionsList", options[i]}}, "Office Report");
            ASSERT_NE(report, "") << "no office report after choosing " << options[i];
            // The report names the production open as the list does.
            EXPECT_TRUE(Has(apptest::FlatText(report),
                            "The current production is Roméo &amp; Juliette (" +
                                ZEP::ToStdUTF8(SplitCode(ZEP::FromStdUTF8(codes[production]))) + ")."))
                << report;
            ASSERT_TRUE(user.t.app->productionStore.currentProduction);
            ProductionRecord const& open = *user.t.app->productionStore.currentProduction;
            EXPECT_EQ(ZEP::ToStdUTF8(open.ProductionCode), codes[production]);
            EXPECT_GE(open.Characters.Find(ZEP::FromStdUTF8(own[production])), 0);
            EXPECT_LT(open.Characters.Find(ZEP::FromStdUTF8(own[1 - production])), 0);
            // Back to the list for the next one.
            user.Tab(4);
            ASSERT_NE(user.Press("Change Production", {}, "name=\"ProductionsList\""), "");
        }
    }
}

// The codes typed on the registration page and "Accept Invitation" pressed: a refusal of the
// service comes back on that page with the service's reason in the user's language, never as a
// problem of the codes or the connection; nothing is saved.
TEST_F(ProductionIdentityFlowTest, ARefusedAcceptanceIsToldOnThePageWithTheServicesReason)
{
    ASSERT_NE(Commit(homes.Path("director"), u"Roméo & Juliette", {}), "");
    ASSERT_TRUE(AcceptFirstInvitation(homes.Path("ann")));
    auto const [production, crew] = ShownCodes(Mails().front().body);
    ASSERT_TRUE(apptest::SeedAccount(*service, "eve@example.com", "44444444"));
    struct Case {
        char const* language;
        std::string told;
    } const cases[] = {{"", "This crew code is already taken by another account"},
                       {"French", "Ce code d'équipe est déjà utilisé par un autre compte"},
                       {"German", ""}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.language);
        Language const language(c.language);
        std::string const told = c.told.empty()
            ? ZEP::ToStdUTF8(ZEP::NATIVE(u"This crew code is already taken by another account"))
            : c.told;
        if (*c.language) {
            ASSERT_NE(told, "This crew code is already taken by another account") << "not translated";
        }
        ServiceUser eve(*service, homes.Path(std::string("eve ") + c.language), "eve@example.com",
                        "44444444");
        if (*c.language) {
            // The installed pages of that language, as the build makes them.
            char const* installed = std::getenv("QUILLORA_LOCAL_WEB");
            ASSERT_NE(installed, nullptr) << "QUILLORA_LOCAL_WEB names the installed pages";
            std::filesystem::copy(installed, eve.t.LocalWeb(),
                                  std::filesystem::copy_options::overwrite_existing |
                                      std::filesystem::copy_options::recursive);
            eve.t.app->language = ZEP::FromStdUTF8(c.language);
        }
        std::string const page = eve.OpenRegistration();
        ASSERT_NE(page, "");
        std::string const refused = eve.Press(ZEP::ToStdUTF8(ZEP::NATIVE(u"Accept Invitation")),
                                              {{"ProductionCode", production}, {"CrewCode", crew}},
                                              ZEP::ToStdUTF8(ZEP::HtmlEscape(ZEP::FromStdUTF8(told))));
        EXPECT_NE(refused, "") << "the refusal was not told as \"" << told << "\"";
        EXPECT_TRUE(Has(refused, "name=\"ProductionCode\"")) << refused;
        EXPECT_FALSE(Has(refused, "P and C")) << refused;
        EXPECT_FALSE(eve.t.app->productionStore.currentJob);
        EXPECT_EQ(eve.t.app->productionStore.jobs.entries.Size(), 0u);
    }
}

// One director on two machines sets up and commits productions of the same names in several
// orders, renaming them into each other's names between commits, each with a person of the same
// name: every invitation reaches its own person with its own production's codes, and each accepted
// opens that production with nothing of another.
TEST_F(ProductionIdentityFlowTest, ProductionsOfTheSameNamesOnTwoMachinesInEveryOrderReachTheirOwnPeople)
{
    enum Action { Create, Commit, Rename, Join };
    // A step on machine 0 or 1, for its production 0 or 1: set up under a name, committed, renamed
    // to a name, or joined by a person.
    struct Step {
        int machine, production;
        Action action;
        char16_t const* name;
    };
    struct Row {
        char const* what;
        std::vector<Step> steps;
    } const rows[] = {
        {"set up on both, the second machine commits first",
         {{0, 0, Create, u"Hamlet"},
          {1, 0, Create, u"Hamlet"},
          {1, 0, Commit, nullptr},
          {0, 0, Commit, nullptr},
          {0, 0, Join, nullptr},
          {0, 0, Commit, nullptr},
          {1, 0, Join, nullptr},
          {1, 0, Commit, nullptr}}},
        {"names swapped between commits",
         {{0, 0, Create, u"Hamlet"},
          {0, 0, Commit, nullptr},
          {1, 0, Create, u"Macbeth"},
          {1, 0, Commit, nullptr},
          {0, 0, Rename, u"Macbeth"},
          {1, 0, Rename, u"Hamlet"},
          {1, 0, Join, nullptr},
          {1, 0, Commit, nullptr},
          {0, 0, Join, nullptr},
          {0, 0, Commit, nullptr}}},
        {"two of each name, renamed into the other's while the other is new",
         {{0, 0, Create, u"Hamlet"},
          {0, 1, Create, u"Macbeth"},
          {0, 0, Commit, nullptr},
          {1, 0, Create, u"Macbeth"},
          {0, 0, Rename, u"Lear"},
          {1, 1, Create, u"Hamlet"},
          {1, 1, Commit, nullptr},
          {0, 1, Rename, u"Hamlet"},
          {0, 1, Commit, nullptr},
          {0, 0, Join, nullptr},
          {0, 0, Commit, nullptr},
          {1, 0, Rename, u"Lear"},
          {1, 0, Commit, nullptr}}},
    };
    int row = 0;
    for (Row const& r : rows) {
        SCOPED_TRACE(r.what);
        ++row;
        size_t const firstMail = Mails().size();
        struct Production {
            String original, name, code;
            std::vector<std::string> addresses;
            std::string character;
        } productions[2][2];
        auto home = [&](int machine) {
            return homes.Path("row " + std::to_string(row) + " machine " +
                              std::string(1, char('a' + machine)));
        };
        int joined = 0;
        // The program of the machine of the step, started again when the director moves to the
        // other machine (one program at a time).
        std::unique_ptr<ServiceUser> director;
        int on = -1;
        for (Step const& step : r.steps) {
            Production& p = productions[step.machine][step.production];
            if (step.machine != on) {
                director.reset();
                director =
                    std::make_unique<ServiceUser>(*service, home(step.machine), kDirector, kDirectorDevice);
                on = step.machine;
            }
            ProductionStore& store = director->t.app->productionStore;
            if (step.action == Create) {
                p.original = p.name = step.name;
                p.character = "Roméo " + std::to_string(row) + std::string(1, char('a' + step.machine)) +
                    std::to_string(step.production);
                p.addresses.push_back("ann." + std::to_string(row) +
                                      std::string(1, char('a' + step.machine)) +
                                      std::to_string(step.production) + "@example.com");
                store.CreateProduction(p.name, u"Écrivain", u"Édition");
                store.editing.AddCharacter(ZEP::FromStdUTF8(p.character));
                store.editing.AddPerson(u"Ann Ödegård", ZEP::FromStdUTF8(p.addresses.back()));
                store.editing.ToggleRole(ZEP::FromStdUTF8(p.character), 0);
                store.editing.ToggleRole(u"SM", 0);
                store.editing.AddScene(u"Acte 1");
                continue;
            }
            ASSERT_EQ(testsupport::ErrorText(store.OpenProduction(p.original, p.code)), "");
            ASSERT_TRUE(store.currentProduction);
            if (step.action == Rename) {
                store.RenameProduction(*store.currentProduction, step.name);
                p.name = step.name;
            } else if (step.action == Join) {
                p.addresses.push_back("cy." + std::to_string(++joined) + "." + std::to_string(row) +
                                      "@example.com");
                // The same name as a newcomer of the other productions.
                store.editing.AddPerson(u"Cy Łódź", ZEP::FromStdUTF8(p.addresses.back()));
            } else {
                bool committed = false;
                ASSERT_EQ(testsupport::ErrorText(store.commit.CommitProduction(committed)), "");
                ASSERT_TRUE(committed);
                EXPECT_EQ(store.currentProduction->Name, p.name);
                if (!p.code.IsEmpty()) {
                    EXPECT_EQ(store.currentProduction->ProductionCode, p.code);
                }
                p.code = store.currentProduction->ProductionCode;
            }
        }

        director.reset();

        // Each invitation: to a person of one production, with its codes, which open it. The Anns
        // accept on one machine, the Cys on another, each a job of every production they are in.
        auto const mails = Mails();
        size_t invitations = 0;
        for (std::string const person : {"ann.", "cy."}) {
            std::string const account = person + std::to_string(row) + "@example.org";
            ASSERT_TRUE(apptest::SeedAccount(*service, account, "55555555"));
            ServiceUser accepting(*service, homes.Path("row " + std::to_string(row) + " " + person), account,
                                  "55555555");
            for (size_t m = firstMail; m < mails.size(); ++m) {
                auto const [production, crew] = ShownCodes(mails[m].body);
                if (crew.empty() || mails[m].to.rfind(person, 0) != 0)
                    continue;
                ++invitations;
                SCOPED_TRACE(mails[m].to);
                Production const* own = nullptr;
                for (auto& machine : productions)
                    for (Production const& p : machine)
                        if (std::find(p.addresses.begin(), p.addresses.end(), mails[m].to) !=
                            p.addresses.end())
                            own = &p;
                ASSERT_NE(own, nullptr);
                EXPECT_EQ(Plain(production), ZEP::ToStdUTF8(own->code));
                bool script = false;
                ProductionStore& store = accepting.t.app->productionStore;
                ASSERT_EQ(testsupport::ErrorText(store.AcceptInvitation(
                              ZEP::FromStdUTF8(Plain(production)), ZEP::FromStdUTF8(Plain(crew)), script)),
                          "");
                ProductionRecord const& job = *store.currentJob;
                EXPECT_EQ(job.ProductionCode, own->code);
                EXPECT_EQ(job.Name, own->name);
                ASSERT_EQ(job.Characters.Size(), 1u);
                EXPECT_EQ(ZEP::ToStdUTF8(job.Characters[0]), own->character);
                ASSERT_EQ(job.Personnel.Size(), 1u);
                EXPECT_EQ(ZEP::ToStdUTF8(job.Personnel.ValueAt(0).Email), mails[m].to);
            }
        }
        // Everybody was invited once.
        size_t people = 0;
        for (auto& machine : productions)
            for (Production const& p : machine)
                people += p.code.IsEmpty() ? 0 : p.addresses.size();
        EXPECT_EQ(invitations, people);
    }
}

// A production renamed leaves its first name free: a new production of that name is made on the
// create page, set up and committed as a production of its own, and each opens from the
// productions page with what is its own.
TEST_F(ProductionIdentityFlowTest, ARenamedProductionsFirstNameServesANewProduction)
{
    ServiceUser director(*service, homes.Path("director"), kDirector, kDirectorDevice);
    TessaryApp& app = *director.t.app;
    ProductionStore& store = app.productionStore;
    std::string const old = Commit(store, u"Hamlet", {u"Yorick"});
    ASSERT_NE(old, "");
    store.RenameProduction(*store.currentProduction, u"Old Hamlet");
    bool committed = false;
    ASSERT_EQ(testsupport::ErrorText(store.commit.CommitProduction(committed)), "");

    app.editingPages.ShowCreateProductionPage(false);
    ASSERT_NE(
        director.Press("Add Production",
                       {{"ProductionName", "Hamlet"}, {"Writer", "W. Shakespeare"}, {"BookDetails", "Folio"}},
                       "name=\"ScriptName\""),
        "")
        << director.t.LastCalls();
    std::string const again = SetUpAndCommit(store, {u"Horatio"});
    ASSERT_NE(again, "");
    EXPECT_NE(again, old);

    struct Case {
        char const* option;
        std::string code;
        char16_t const* own;
    } const cases[] = {
        {"Old Hamlet", old, u"Yorick"}, {"Hamlet", again, u"Horatio"}, {"Old Hamlet", old, u"Yorick"}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.option);
        director.Tab(4);
        std::string const list = director.Press("Change Production", {}, "name=\"ProductionsList\"");
        std::vector<std::string> options = OptionTexts(list);
        std::sort(options.begin(), options.end());
        EXPECT_EQ(options, (std::vector<std::string>{"Hamlet", "Old Hamlet"})) << list;
        // Its office page: the report, or the wizard's page where it stands.
        std::string const page =
            director.Press("Change To Production", {{"ProductionsList", c.option}}, "name=\"helpscreen\"");
        EXPECT_TRUE(Has(page, std::string("<br />\r\n") + c.option + "\r\n</p>")) << page;
        ASSERT_TRUE(store.currentProduction);
        EXPECT_EQ(ZEP::ToStdUTF8(store.currentProduction->Name), c.option);
        EXPECT_EQ(ZEP::ToStdUTF8(store.currentProduction->ProductionCode), c.code);
        EXPECT_GE(store.currentProduction->Characters.Find(String(c.own)), 0);
        EXPECT_EQ(store.currentProduction->Characters.Size(), 2u);
    }
}

} // namespace
