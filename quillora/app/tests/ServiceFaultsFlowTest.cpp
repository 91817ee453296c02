// A service that fails at one request of the road, through the pages' buttons of the headless
// program against the local web service behind a front that injects the fault: an answer of the
// status 500, an answer that is no XML, an empty answer, a connection dropped in the answer, or an
// answer after the program stopped waiting. Each time the user is told the cause, nothing is
// lost, and the next try works.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "ServiceUser.h"
#include "testsupport/FaultingProxy.h"
#include "testsupport/KillLoop.h"
#include "testsupport/ZepText.h"

using apptest::Plain;
using apptest::ServiceUser;
using apptest::ShownCodes;
using testsupport::ServiceFault;
using ZEP::String;

namespace {

bool Has(std::string const& text, std::string const& part) { return text.find(part) != std::string::npos; }

// A page's words, without its head and its tags.
std::string Words(std::string const& page)
{
    std::string words;
    bool tag = false;
    for (size_t at = std::min(page.find("<body"), page.size()); at < page.size(); ++at) {
        char const c = page[at];
        if (c == '<' || c == '>')
            tag = c == '<';
        else if (!tag)
            words += c;
    }
    return apptest::FlatText(words);
}

constexpr ServiceFault kFaults[] = {ServiceFault::Status500, ServiceFault::Garbage, ServiceFault::Empty,
                                    ServiceFault::Dropped, ServiceFault::Late};

// The program gives up on an answer after 1.5 s without a byte; a late answer comes after 4 s.
constexpr std::chrono::milliseconds kLate{4000};
constexpr uint32_t kTransferMs = 1500;

// What a fault may be told as, beside the request's own words: its cause.
bool ToldByCause(ServiceFault fault, std::string const& told)
{
    switch (fault) {
    case ServiceFault::Status500:
        return Has(told, "HTTP status: 500");
    case ServiceFault::Garbage:
        return Has(told, "XML") || Has(told, "xml");
    case ServiceFault::Empty:
        return Has(told, "Empty XML data");
    case ServiceFault::Dropped:
        return Has(told, "reading") || Has(told, "connection") || Has(told, "Connection");
    case ServiceFault::Late:
        return Has(told, "Timed out");
    case ServiceFault::None:
        break;
    }
    return false;
}

class ServiceFaultsFlowTest : public apptest::ServiceFlowTest {
protected:
    // A user of the folder home whose program talks to the service through the front.
    std::unique_ptr<ServiceUser> Behind(std::string const& home, std::string const& email,
                                        std::string const& device)
    {
        auto user = std::make_unique<ServiceUser>(*service, home, email, device);
        user->t.app->httpClient->host = ZEP::FromStdUTF8(front->Host());
        user->t.app->httpClient->transferTimeout = kTransferMs;
        return user;
    }

    // The texts of the boxes shown at or after from until the office report, each answered.
    static std::string BoxesUntilTheReport(ServiceUser& user, size_t from)
    {
        std::string told;
        for (int box = 0; box < 8; ++box) {
            std::string const path = user.t.Ui().WaitForTempPage(
                [](std::string const& text) {
                    return Has(text, "askbox_placeholder") || Has(text, "Office Report");
                },
                from);
            if (path.empty()) {
                ADD_FAILURE() << "neither a box nor the office report came";
                break;
            }
            std::string const page = testsupport::ReadFile(path);
            if (!Has(page, "askbox_placeholder"))
                break;
            std::vector<std::string> const shown = user.t.Ui().ShownTempPages();
            from = static_cast<size_t>(std::find(shown.begin(), shown.end(), path) - shown.begin()) + 1;
            EXPECT_TRUE(user.t.Ui().AnswerAskBox(true));
            told += apptest::FlatText(page) + "\n";
        }
        return told;
    }

    // The More tab clicked until its page is shown: a page held behind a box answered may come
    // after the first click, as it would cover the tab's page in the window.
    static bool ShowMoreTab(ServiceUser& user)
    {
        return testsupport::WaitUntil(
            [&] {
                user.Tab(4);
                return testsupport::WaitUntil(
                    [&] {
                        return apptest::PageForm::WithButton(user.t.ShownPage(), "Change Production")
                            .has_value();
                    },
                    std::chrono::seconds(2));
            },
            std::chrono::seconds(30));
    }

    // The text of the box shown at or after from, answered with OK, once the page the button leads
    // to after it is shown (no box, no please-wait page), so that no later page covers the next
    // click; "" when none came.
    static std::string AnsweredBox(ServiceUser& user, size_t from)
    {
        std::string const box = user.PageWith("askbox_placeholder", from);
        if (!box.empty()) {
            size_t const calls = user.t.Ui().Calls().size();
            EXPECT_TRUE(user.t.Ui().AnswerAskBox(true));
            EXPECT_NE(user.t.RestingPageAfter(calls), "") << "no page after the box";
        }
        return apptest::FlatText(box);
    }

    // The office report's "Commit Changes" clicked and the question answered with Yes: the texts
    // of the boxes that follow, each answered with OK, until the report is shown again.
    static std::string CommitChanges(ServiceUser& user)
    {
        user.Tab(3);
        if (user.Press("Commit Changes", {}, "Sure you want to commit your changes to the production?")
                .empty()) {
            ADD_FAILURE() << "the commit was not asked about";
            return std::string();
        }
        size_t const asked = user.t.Ui().ShownTempPages().size();
        EXPECT_TRUE(user.t.Ui().AnswerAskBox(true));
        return BoxesUntilTheReport(user, asked);
    }

    // The invitations in the outbox to the address: the production and crew codes each quotes.
    std::vector<std::pair<std::string, std::string>> InvitationsTo(std::string const& email) const
    {
        std::vector<std::pair<std::string, std::string>> codes;
        for (auto const& mail : Mails())
            if (mail.to == email && !ShownCodes(mail.body).second.empty())
                codes.push_back(ShownCodes(mail.body));
        return codes;
    }

    // The office report's "Commit Changes" submitted and asked about: the texts of the boxes that
    // follow, each answered with Yes or OK, until the report is shown again.
    static std::string SubmitCommit(ServiceUser& user)
    {
        size_t from = user.t.Ui().ShownTempPages().size();
        user.t.Ui().Submit(u"http://addcastandcrew.htm?src=addcharacter.htm&Decision=Commit%20Changes");
        EXPECT_NE(user.PageWith("Sure you want to commit", from), "");
        from = user.t.Ui().ShownTempPages().size();
        EXPECT_TRUE(user.t.Ui().AnswerAskBox(true));
        return BoxesUntilTheReport(user, from);
    }

    // Hamlet of that code opened as the productions page opens it, each box that comes answered
    // with OK: the opening's error and the texts of the boxes.
    static std::string OpenTelling(ServiceUser& user, std::string const& code)
    {
        ProductionStore& store = user.t.app->productionStore;
        size_t const from = user.t.Ui().ShownTempPages().size();
        std::atomic<bool> done{false};
        std::string told;
        std::thread opening([&] {
            told = testsupport::ErrorText(store.OpenProduction(u"Hamlet", ZEP::FromStdUTF8(code)));
            done = true;
        });
        while (!done)
            user.t.Ui().AnswerAskBox(true, std::chrono::milliseconds(100));
        opening.join();
        std::vector<std::string> const shown = user.t.Ui().ShownTempPages();
        for (size_t i = from; i < shown.size(); ++i)
            if (std::string const page = testsupport::ReadFile(shown[i]); Has(page, "askbox_placeholder"))
                told += "\n" + apptest::FlatText(page);
        return told;
    }

    // The wizard's steps marked done, as its pages leave them: the office report offers the commit.
    static void FinishSteps(ProductionStore& store)
    {
        for (auto setFinished :
             {&ProductionStore::SetCharactersFinished, &ProductionStore::SetPersonnelFinished,
              &ProductionStore::SetRolesFinished, &ProductionStore::SetPrincipalsFinished,
              &ProductionStore::SetScenesFinished})
            (store.*setFinished)(true);
    }

    std::string ServiceVersion(std::string const& code) const
    {
        auto const versions = apptest::Elements(OnService(code), "Version");
        return versions.empty() ? std::string() : versions[0];
    }

    void SetUp() override
    {
        ServiceFlowTest::SetUp();
        front = std::make_unique<testsupport::FaultingProxy>(service->Host(), kLate);
    }
    void TearDown() override { front.reset(); }

    std::unique_ptr<testsupport::FaultingProxy> front;
};

// The director's machine asks for the list of productions and for a production it has no file
// of; the list fails, then the production.
TEST_F(ServiceFaultsFlowTest, TheProductionListAndAProductionThatFailToComeAreToldAndComeAtTheNextTry)
{
    std::string const code = CommitHamlet(homes.Path("machine a"), [](ProductionStore& store) {
        store.editing.ToggleRole(u"SM", 1);
        store.editing.AddScene(u"Act 1");
    });
    ASSERT_NE(code, "");
    for (ServiceFault fault : kFaults) {
        SCOPED_TRACE(testsupport::FaultName(fault));
        std::string const home = homes.Path(std::string("machine b ") + testsupport::FaultName(fault));
        auto user = Behind(home, kDirector, kDirectorDevice);
        ProductionStore& store = user->t.app->productionStore;
        store.settings.WriteProfile(u"ProductionListFetched", u"no");

        // The list: told by its cause, the page shows what there is, the next look fetches it.
        front->Arm("getproductions.php", fault);
        size_t from = user->t.Ui().ShownTempPages().size();
        user->Tab(4);
        user->Press("Change Production", {}, "");
        std::string told = AnsweredBox(*user, from);
        EXPECT_TRUE(Has(told, "could not be fetched from the service")) << Words(told);
        EXPECT_TRUE(ToldByCause(fault, told)) << Words(told);
        EXPECT_GE(front->Hits(), 1);
        front->Disarm();
        ASSERT_TRUE(ShowMoreTab(*user));
        std::string const list = user->Press("Change Production", {}, "<option");
        EXPECT_TRUE(Has(list, ">Hamlet</option>")) << list;
        ASSERT_EQ(store.productions.entries.Size(), 1u);

        // The production: told, nothing written, opened at the next try.
        front->Arm("getproduction.php", fault);
        from = user->t.Ui().ShownTempPages().size();
        user->Press("Change To Production", {{"ProductionsList", "Hamlet"}}, "");
        told = AnsweredBox(*user, from);
        EXPECT_TRUE(Has(told, "The production could not be opened")) << Words(told);
        EXPECT_TRUE(ToldByCause(fault, told)) << Words(told);
        EXPECT_FALSE(store.currentProduction);
        EXPECT_FALSE(std::filesystem::exists(home + "/Hamlet_Production.xml"));
        front->Disarm();
        ASSERT_TRUE(ShowMoreTab(*user));
        ASSERT_NE(user->Press("Change Production", {}, "<option"), "");
        std::string const report =
            user->Press("Change To Production", {{"ProductionsList", "Hamlet"}}, "Office Report");
        EXPECT_NE(report, "");
        ASSERT_TRUE(store.currentProduction);
        EXPECT_EQ(ZEP::ToStdUTF8(store.currentProduction->ProductionCode), code);
    }
}

// Ann accepts her invitation with the codes of its mail; the acceptance fails first.
TEST_F(ServiceFaultsFlowTest, AnAcceptanceThatFailsIsToldAndTheNextTryOpensTheJob)
{
    ASSERT_NE(CommitHamlet(homes.Path("director"), [](ProductionStore&) {}), "");
    auto const [production, crew] = ShownCodes(Mails().front().body);
    for (ServiceFault fault : kFaults) {
        SCOPED_TRACE(testsupport::FaultName(fault));
        std::string const home = homes.Path(std::string("ann ") + testsupport::FaultName(fault));
        auto ann = Behind(home, kActor, kActorDevice);
        ASSERT_NE(ann->OpenRegistration(), "");
        front->Arm("acceptinvite.php", fault);
        std::string const refused = apptest::FlatText(
            ann->Press("Accept Invitation", {{"ProductionCode", production}, {"CrewCode", crew}},
                       "could not be accepted"));
        EXPECT_TRUE(ToldByCause(fault, refused)) << Words(refused);
        EXPECT_FALSE(ann->t.app->productionStore.currentJob);
        EXPECT_EQ(ann->t.app->productionStore.jobs.entries.Size(), 0u);
        front->Disarm();
        std::string const report = ann->Press(
            "Accept Invitation", {{"ProductionCode", production}, {"CrewCode", crew}}, "Office Report");
        EXPECT_NE(report, "");
        ASSERT_TRUE(ann->t.app->productionStore.currentJob);
        EXPECT_EQ(ann->t.app->productionStore.jobs.entries.Size(), 1u);
    }
}

// The director commits a change; the request for the production's code or the commit itself
// fails. The change stays, and the next commit sends it, each invitation once.
TEST_F(ServiceFaultsFlowTest, ACommitThatFailsIsToldKeepsItsChangesAndTheNextCommitSendsThem)
{
    auto director = Behind(homes.Path("director"), kDirector, kDirectorDevice);
    ProductionStore& store = director->t.app->productionStore;
    CreateHamlet(store);
    store.editing.ToggleRole(u"SM", 1);
    store.editing.AddScene(u"Act 1");
    FinishSteps(store);
    int person = 0;
    for (char const* endpoint : {"productioncode.php", "commitproduction.php"}) {
        for (ServiceFault fault : kFaults) {
            SCOPED_TRACE(std::string(endpoint) + " " + testsupport::FaultName(fault));
            // A newcomer to invite with this commit.
            std::string const email = "p" + std::to_string(++person) + "@example.com";
            store.editing.AddPerson(ZEP::FromStdUTF8("Person " + std::to_string(person)),
                                    ZEP::FromStdUTF8(email));
            front->Arm(endpoint, fault);
            size_t from = director->t.Ui().ShownTempPages().size();
            director->t.Ui().Submit(
                u"http://addcastandcrew.htm?src=addcharacter.htm&Decision=Commit%20Changes");
            EXPECT_NE(director->PageWith("Sure you want to commit", from), "");
            from = director->t.Ui().ShownTempPages().size();
            EXPECT_TRUE(director->t.Ui().AnswerAskBox(true));
            std::string const told = BoxesUntilTheReport(*director, from);
            int const hits = front->Hits();
            front->Disarm();
            if (hits == 0)
                continue; // this commit made no such request
            EXPECT_FALSE(Has(told, "Production changes committed.")) << Words(told);
            EXPECT_TRUE(Has(told, "Problem saving production data")) << Words(told);
            EXPECT_TRUE(ToldByCause(fault, told)) << Words(told);
            // The change is kept in the production file.
            EXPECT_TRUE(Has(testsupport::ReadFile(homes.Path("director") + "/Hamlet_Production.xml"), email));

            // The next commit sends it: the newcomer is invited once.
            from = director->t.Ui().ShownTempPages().size();
            director->t.Ui().Submit(
                u"http://addcastandcrew.htm?src=addcharacter.htm&Decision=Commit%20Changes");
            EXPECT_NE(director->PageWith("Sure you want to commit", from), "");
            from = director->t.Ui().ShownTempPages().size();
            EXPECT_TRUE(director->t.Ui().AnswerAskBox(true));
            std::string const committed = BoxesUntilTheReport(*director, from);
            EXPECT_TRUE(Has(committed, "Production changes committed.")) << Words(committed);
            int invitations = 0;
            for (auto const& mail : Mails())
                invitations += mail.to == email && !ShownCodes(mail.body).second.empty() ? 1 : 0;
            EXPECT_EQ(invitations, 1) << email;
        }
    }
}

// The invitations of a commit fail to go. The director corrects Ann's address on the "Email
// Personnel" page and saves it: her invitation goes to the address saved, and Bob's, still waiting,
// goes with it. A newcomer's invitation that fails goes at the next commit, which the office
// report offers while an invitation waits though nothing else changed.
TEST_F(ServiceFaultsFlowTest, AnInvitationWhoseMailFailedGoesOnceTheAddressIsCorrectedOrAtTheNextCommit)
{
    auto director = Behind(homes.Path("Direction Ærø"), kDirector, kDirectorDevice);
    ProductionStore& store = director->t.app->productionStore;
    CreateHamlet(store);
    store.editing.UpdatePersonEmail(u"Ann", u"ann@exmaple.com");
    store.editing.ToggleRole(u"SM", 1);
    store.editing.ToggleRole(u"Ophelia", 1);
    store.editing.AddScene(u"Act 1");
    FinishSteps(store);

    front->Arm("sendnotification.php", ServiceFault::Status500);
    std::string told = CommitChanges(*director);
    front->Disarm();
    for (char const* person : {"Ann", "Bob"})
        EXPECT_TRUE(Has(told, std::string("There was a problem emailing crew member: ") + person))
            << Words(told);
    EXPECT_TRUE(Has(told, "The invitation is sent again with the next commit.")) << Words(told);
    ASSERT_TRUE(store.currentProduction);
    std::string const code = ZEP::ToStdUTF8(store.currentProduction->ProductionCode);
    ASSERT_NE(code, "");
    EXPECT_TRUE(Mails().empty());

    // Ann's address corrected and saved on the page, by its buttons.
    ASSERT_TRUE(ShowMoreTab(*director));
    std::string const page = director->Press("Email Personnel", {}, "name=\"Person\"");
    ASSERT_TRUE(Has(page, "value=\"Ann\"")) << page;
    // The page again once the address is saved and the production committed: the page sent with
    // its buttons held while the commit runs holds the address too.
    std::optional<size_t> const saving =
        director->t.Press("Save Email", {{"Email", "ann.rossi@example.com"}});
    ASSERT_TRUE(saving);
    EXPECT_NE(director->t.Ui().WaitForTempPage(
                  [](std::string const& text) {
                      return Has(text, "value=\"ann.rossi@example.com\"") && !Has(text, "Please wait . . .");
                  },
                  *saving),
              "");
    for (char const* email : {"ann.rossi@example.com", "bob@example.com"}) {
        SCOPED_TRACE(email);
        auto const invitations = InvitationsTo(email);
        ASSERT_EQ(invitations.size(), 1u);
        EXPECT_EQ(Plain(invitations[0].first), code);
    }
    EXPECT_TRUE(InvitationsTo("ann@exmaple.com").empty());

    // Cy's invitation fails; the next commit sends it, and only it.
    store.editing.AddPerson(u"Cy Łódź", u"cy@example.com");
    store.editing.ToggleRole(u"Ophelia", 2);
    front->Arm("sendnotification.php", ServiceFault::Status500);
    told = CommitChanges(*director);
    front->Disarm();
    EXPECT_TRUE(Has(told, "There was a problem emailing crew member: Cy Łódź")) << Words(told);
    // The report names the invitation that waits.
    size_t const reported = director->t.Ui().ShownTempPages().size();
    director->Tab(3);
    std::string const waiting = apptest::FlatText(director->PageWith("Office Report", reported));
    EXPECT_TRUE(Has(waiting, "These invitations have not gone yet and go with the next commit: Cy Łódź"))
        << Words(waiting);
    size_t const before = Mails().size();
    told = CommitChanges(*director);
    EXPECT_TRUE(Has(told, "Production changes committed.")) << Words(told);
    auto const invitations = InvitationsTo("cy@example.com");
    ASSERT_EQ(invitations.size(), 1u);
    EXPECT_EQ(Plain(invitations[0].first), code);
    EXPECT_EQ(Mails().size(), before + 1);

    // Nothing waits: the report offers no commit.
    size_t const shown = director->t.Ui().ShownTempPages().size();
    director->Tab(3);
    std::string const report = director->PageWith("Office Report", shown);
    EXPECT_FALSE(apptest::PageForm::WithButton(report, "Commit Changes")) << report;
}

// The opening's word and the refusal's, not the one of an opening that could not check.
constexpr char kElsewhere[] = "This production was committed from another computer";

// The service stores a commit and its answer is lost, once or at both tries: a first commit, then
// later ones adding a person. The program asks again at once as the same commit; it is committed
// once, never told as another computer's, and each newcomer is invited once.
TEST_F(ServiceFaultsFlowTest, ACommitWhoseAnswerIsLostIsCommittedOnceAndInvitesEachNewcomerOnce)
{
    auto director = Behind(homes.Path("Direction Ærø"), kDirector, kDirectorDevice);
    ProductionStore& store = director->t.app->productionStore;
    CreateHamlet(store);
    store.editing.AddScene(u"Act 1");
    FinishSteps(store);
    struct Case {
        char const* what;
        char16_t const* name; // a newcomer, or none on the first commit
        char const* email;
        int lost; // answers lost
        char const* version; // the service's version after the commit and the next
    } const cases[] = {
        {"a first commit whose answer is lost", nullptr, "", 1, "1"},
        {"Dee added, the answer lost once", u"Dee Dünn", "dee@example.com", 1, "2"},
        {"Eve added, the answers of both tries lost", u"Ève Łódź", "eve@example.com", 2, "3"},
    };
    std::vector<std::string> invited = {"ann@example.com", "bob@example.com"};
    std::string code;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.name) {
            store.editing.AddPerson(c.name, ZEP::FromStdUTF8(c.email));
            invited.push_back(c.email);
        }
        front->LoseAnswers("commitproduction.php", c.lost);
        std::string told = SubmitCommit(*director);
        EXPECT_EQ(front->Lost(), c.lost);
        front->Disarm();
        EXPECT_FALSE(Has(told, kElsewhere)) << Words(told);
        if (c.lost > 1) {
            EXPECT_TRUE(Has(told, "Problem saving production data")) << Words(told);
            // The next commit sends it again as the same commit: taken, not refused.
            told = SubmitCommit(*director);
            EXPECT_FALSE(Has(told, kElsewhere)) << Words(told);
        }
        EXPECT_TRUE(Has(told, "Production changes committed.")) << Words(told);
        code = ZEP::ToStdUTF8(store.currentProduction->ProductionCode);
        EXPECT_EQ(ServiceVersion(code), c.version);
        EXPECT_EQ(ZEP::ToStdUTF8(store.currentProduction->Version), c.version);
        for (auto const& email : invited)
            EXPECT_EQ(InvitationsTo(email).size(), 1u) << email;
    }
}

// The program is killed after it sent a commit adding Dee, before the answer came. Its next
// opening of the production learns that the commit landed: nothing told as another computer's,
// Dee invited once, the production at the service's version.
TEST_F(ServiceFaultsFlowTest, AProgramKilledAfterSendingACommitLearnsAtItsNextOpeningThatItLanded)
{
    std::string const home = homes.Path("Direction Zoë");
    std::string const code =
        CommitHamlet(home, [](ProductionStore& store) { store.editing.AddScene(u"Act 1"); });
    ASSERT_NE(code, "");
    front->LoseAnswers("commitproduction.php", 2, true);
    pid_t const child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto director = Behind(home, kDirector, kDirectorDevice);
        ProductionStore& store = director->t.app->productionStore;
        if (store.OpenProduction(u"Hamlet", ZEP::FromStdUTF8(code)))
            ::_exit(1);
        store.editing.AddPerson(u"Dee Dünn", u"dee@example.com");
        bool committed = false;
        delete store.commit.CommitProduction(committed);
        ::_exit(0);
    }
    bool const sent = testsupport::WaitUntil([&] { return front->Lost() >= 1; }, std::chrono::seconds(60));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    front->Disarm();
    ASSERT_TRUE(sent) << "the commit never reached the service";
    EXPECT_TRUE(WIFSIGNALED(status)) << "the program ended before it was killed";
    EXPECT_EQ(ServiceVersion(code), "2");

    ServiceUser director(*service, home, kDirector, kDirectorDevice);
    std::string const told = OpenTelling(director, code);
    EXPECT_FALSE(Has(told, kElsewhere)) << told;
    ProductionStore& store = director.t.app->productionStore;
    ASSERT_TRUE(store.currentProduction);
    EXPECT_GE(store.currentProduction->Personnel.Find(u"Dee Dünn"), 0);
    EXPECT_EQ(ZEP::ToStdUTF8(store.currentProduction->Version), "2");
    EXPECT_EQ(ServiceVersion(code), "2");
    for (char const* email : {"ann@example.com", "bob@example.com", "dee@example.com"})
        EXPECT_EQ(InvitationsTo(email).size(), 1u) << email;
}

// Three computers of one director edit Hamlet in turns, seeded: each opens it, adds and removes
// persons and scenes, and commits while the service's answers to commits and to invitations get
// lost. A computer is told of another computer only when another one committed since its own
// commit; at the end every person added was invited exactly once.
TEST_F(ServiceFaultsFlowTest, RandomTurnsOfThreeComputersInviteEachNewcomerOnce)
{
    std::mt19937 random(20261217);
    std::string const machines[] = {homes.Path("machine Ærø 1"), homes.Path("machine Zoë 2"),
                                    homes.Path("machine 3")};
    std::string const code =
        CommitHamlet(machines[0], [](ProductionStore& store) { store.editing.AddScene(u"Act 1"); });
    ASSERT_NE(code, "");
    std::map<int, std::string> knownVersion = {{0, "1"}};
    std::vector<std::string> expected = {"ann@example.com", "bob@example.com"};
    struct Person {
        std::string name, email;
    };
    std::vector<Person> present = {{"Ann", "ann@example.com"}, {"Bob", "bob@example.com"}};
    int added = 0;
    enum Fault { None, LostOnce, LostTwice, InvitationLost };
    auto turn = [&](int round, int machine, Fault fault) {
        SCOPED_TRACE("round " + std::to_string(round) + " machine " + std::to_string(machine) + " fault " +
                     std::to_string(fault));
        auto user = Behind(machines[machine], kDirector, kDirectorDevice);
        ProductionStore& store = user->t.app->productionStore;
        std::string const before = ServiceVersion(code);
        std::string const opened = OpenTelling(*user, code);
        // Told of another computer exactly when another one committed since this one's commit.
        bool const elsewhere = knownVersion.count(machine) && knownVersion[machine] != before;
        if (knownVersion.count(machine)) {
            EXPECT_EQ(Has(opened, kElsewhere), elsewhere) << opened;
        }
        if (!store.currentProduction) {
            ADD_FAILURE() << "not opened: " << opened;
            return;
        }
        if (random() % 2 == 0) {
            ++added;
            Person const person{"Person " + std::to_string(added) + " Ødegård",
                                "p" + std::to_string(added) + "@example.com"};
            store.editing.AddPerson(ZEP::FromStdUTF8(person.name), ZEP::FromStdUTF8(person.email));
            expected.push_back(person.email);
            present.push_back(person);
        } else if (present.size() > 2 && random() % 3 == 0) {
            // Only one whose invitation went: one still waiting would never be invited.
            size_t const at = random() % present.size();
            if (!InvitationsTo(present[at].email).empty()) {
                store.editing.RemovePerson(ZEP::FromStdUTF8(present[at].name));
                present.erase(present.begin() + static_cast<std::ptrdiff_t>(at));
            }
        }
        if (random() % 2)
            store.editing.AddScene(
                ZEP::FromStdUTF8("Scene " + std::to_string(round) + " à " + std::to_string(machine)));
        FinishSteps(store);
        if (fault == LostOnce || fault == LostTwice)
            front->LoseAnswers("commitproduction.php", fault == LostTwice ? 2 : 1);
        if (fault == InvitationLost)
            front->LoseAnswers("sendnotification.php", 1);
        std::string const told = SubmitCommit(*user);
        front->Disarm();
        EXPECT_FALSE(Has(told, kElsewhere)) << Words(told);
        EXPECT_EQ(Has(told, "Problem saving production data"), fault == LostTwice) << Words(told);
        // Whatever was told, the commit landed.
        knownVersion[machine] = ServiceVersion(code);
        EXPECT_EQ(std::stoi(knownVersion[machine]), std::stoi(before) + 1);
    };
    int round = 0;
    for (; round < 18; ++round)
        turn(round, static_cast<int>(random() % 3), static_cast<Fault>(random() % 4));
    // Each computer once more, nothing lost: what waited on it goes.
    for (int machine = 0; machine < 3; ++machine)
        if (knownVersion.count(machine))
            turn(round++, machine, None);
    for (auto const& email : expected)
        EXPECT_EQ(InvitationsTo(email).size(), 1u) << email;
}

// The program is killed at random moments while it opens Hamlet, adds a person and commits, over
// and over, many while the commit's answer is on its way; after the kills, one more opening and
// commit. Nothing is told as another computer's, and every person the service holds was invited
// exactly once.
TEST_F(ServiceFaultsFlowTest, KillsAtRandomMomentsOfACommitLeaveEveryPersonInvitedOnce)
{
    std::string const home = homes.Path("Direction Ærø");
    std::string const code =
        CommitHamlet(home, [](ProductionStore& store) { store.editing.AddScene(u"Act 1"); });
    ASSERT_NE(code, "");
    // The commit's answer comes late: many kills fall between the service's storing and it.
    front->DelayAnswers("commitproduction.php", std::chrono::milliseconds(400));
    int kill = 0;
    std::string const failed = testsupport::KillLoop(
        8,
        [&](unsigned round) {
            auto user = Behind(home, kDirector, kDirectorDevice);
            ProductionStore& store = user->t.app->productionStore;
            if (ZEP::ErrorInfo* error = store.OpenProduction(u"Hamlet", ZEP::FromStdUTF8(code))) {
                delete error;
                return;
            }
            std::string const n = std::to_string(kill) + "-" + std::to_string(round);
            store.editing.AddPerson(ZEP::FromStdUTF8("Person " + n + " Ødegård"),
                                    ZEP::FromStdUTF8("p" + n + "@example.com"));
            bool committed = false;
            delete store.commit.CommitProduction(committed);
        },
        [&] { ++kill; });
    front->Disarm();
    ASSERT_EQ(failed, "");

    auto user = Behind(home, kDirector, kDirectorDevice);
    std::string const told = OpenTelling(*user, code);
    EXPECT_FALSE(Has(told, kElsewhere)) << told;
    ProductionStore& store = user->t.app->productionStore;
    ASSERT_TRUE(store.currentProduction);
    store.editing.AddScene(u"Act 2");
    FinishSteps(store);
    std::string const committed = SubmitCommit(*user);
    EXPECT_FALSE(Has(committed, kElsewhere)) << Words(committed);
    EXPECT_TRUE(Has(committed, "Production changes committed.")) << Words(committed);
    std::regex const email(R"x(Email="([^"]*)")x");
    std::string const document = OnService(code);
    size_t persons = 0;
    for (std::sregex_iterator it(document.begin(), document.end(), email), end; it != end; ++it, ++persons)
        EXPECT_EQ(InvitationsTo((*it)[1]).size(), 1u) << (*it)[1];
    EXPECT_GT(persons, 2u);
}

} // namespace
