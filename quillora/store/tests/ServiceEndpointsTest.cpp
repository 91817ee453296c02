// What the store sends to each endpoint, field by field in order, and replies it cannot use.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "support/CannedService.h"
#include "support/ShownScreens.h"

using namespace storetest;
using ZEP::String;

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// The fixture's loopback server keeps each request's endpoint and its form fields in body order,
// and answers every request with the text set by Answer or AnswerEach, under the status held in
// its status field.
class ServiceEndpointsTest : public CannedServiceFixture {};

// Each case runs one store operation against the canned server and then checks that exactly one
// request came of it, with the expected endpoint and the expected fields in the expected order.
TEST_F(ServiceEndpointsTest, EachOperationSendsItsEndpointAndFieldsInOrder)
{
    struct Case {
        char const* what;
        std::function<void()> run;
        std::string endpoint;
        Fields fields;
    } const cases[] = {
        {"production names",
         [&] { store.productions.Load(); },
         "php/getproductions.php",
         {{"Rg", "me@example.com"}, {"DeviceID", "12345678"}}},
        {"production",
         [&] { delete store.OpenProduction(u"Romeo & Juliet"); },
         "php/getproduction.php",
         {{"Rg", "me@example.com"}, {"DeviceID", "12345678"}, {"OriginalName", "Romeo & Juliet"}}},
        {"invitation",
         [&] {
             // AcceptInvitation sets this out-parameter; this test does not check it, only the
             // request the call sends.
             bool script;
             delete store.AcceptInvitation(u"P123456789", u"C987654321", script);
         },
         "php/acceptinvite.php",
         {{"Rg", "me@example.com"},
          {"DeviceID", "12345678"},
          {"ProductionCode", "P123456789"},
          {"CrewCode", "C987654321"}}},
        {"update",
         [&] {
             // The job goes into the list first so that UpdateJob can find it by name; the
             // expected fields show that the production and crew codes come from this entry.
             store.jobs.entries.Add({u"Old", u"P000000001", u"C000000002"});
             delete store.UpdateJob(u"Old PC: P000000001 C000000002");
         },
         "php/acceptinvite.php",
         {{"Rg", "me@example.com"},
          {"DeviceID", "12345678"},
          {"ProductionCode", "P000000001"},
          {"CrewCode", "C000000002"}}},
    };
    // All the cases get the same empty reply, because only what the store sends is checked here.
    Answer({"<Nothing>", "</Nothing>"});
    for (auto const& c : cases) {
        // The received list only grows, so counting before each run keeps one case's request apart
        // from the ones sent earlier.
        size_t const before = Requests().size();
        c.run();
        auto const requests = Requests();
        // The test stops here on a wrong count so that back() is never read from a list that did
        // not grow.
        ASSERT_EQ(requests.size(), before + 1) << c.what;
        EXPECT_EQ(requests.back().endpoint, c.endpoint) << c.what;
        EXPECT_EQ(requests.back().fields, c.fields) << c.what;
    }
}

// Three replies give no usable production name: one has no Production element, one has a
// Production without a Name, and one has an empty Name.
TEST_F(ServiceEndpointsTest, AJobReplyWithoutAProductionNameChangesNothing)
{
    for (auto const& lines : std::vector<std::vector<std::string>>{
             {"<Nothing>", "</Nothing>"},
             {"<Production>", "<OriginalName>X</OriginalName>", "</Production>"},
             {"<Production>", "<Name></Name>", "</Production>"}}) {
        Answer(lines, "CastOrCrewJob");
        // script starts true so that the check below shows the failing call clears it.
        bool script = true;
        EXPECT_NE(testsupport::ErrorText(store.AcceptInvitation(u"P123456789", u"C987654321", script)), "");
        EXPECT_FALSE(script);
        EXPECT_EQ(store.jobs.entries.Size(), 0u);
        EXPECT_FALSE(store.currentJob);
        EXPECT_FALSE(dir.Exists("_Job.xml"));
    }
}

// The reply's top tag is the production one, but its Production holds only a Name, and the store
// must record no open production and no XML path.
TEST_F(ServiceEndpointsTest, AProductionReplyThatIsNotAProductionIsRefusedAndNothingOpens)
{
    Answer({"<Production>", "<Name>Only a name</Name>", "</Production>"}, "QuilloraProduction");
    EXPECT_NE(testsupport::ErrorText(store.OpenProduction(u"Broken")), "");
    EXPECT_FALSE(store.currentProduction);
    EXPECT_TRUE(store.productionXmlPath.IsEmpty());
}

// Both bad replies are tried as a job and as a production, and neither may leave a saved file or a
// listed job.
TEST_F(ServiceEndpointsTest, RepliesAreCheckedBeforeAnythingIsSaved)
{
    // Files of the data folder whose names show a job or a production.
    auto saved = [this] {
        std::vector<std::string> names;
        // The walk is recursive, so a file saved in any subfolder of the data folder is found too.
        for (auto const& entry : std::filesystem::recursive_directory_iterator(dir.Dir())) {
            std::string const name = entry.path().filename().string();
            if (name.find("Job") != std::string::npos || name.find("Hamlet") != std::string::npos ||
                name.find("Broken") != std::string::npos)
                names.push_back(name);
        }
        return names;
    };
    // The 20000 Scene tags go in after the Name, at 2 + i so they stay in order, and none of them
    // is ever closed.
    std::vector<std::string> deep{"<Production>", "<Name>Hamlet</Name>"};
    for (int i = 0; i < 20000; ++i)
        deep.insert(deep.begin() + 2 + i, "<Scene>");
    deep.push_back("</Production>");
    std::vector<std::string> const notAProduction{"<Production>", "<Name>Hamlet</Name>", "</Production>"};
    for (auto const& lines : {notAProduction, deep}) {
        Answer(lines, "CastOrCrewJob");
        bool script = true;
        EXPECT_NE(testsupport::ErrorText(store.AcceptInvitation(u"P123456789", u"C987654321", script)), "");
        EXPECT_EQ(store.jobs.entries.Size(), 0u);
        ZEP::VArray<String> listed;
        // The JobNames setting must also stay empty, so a refused job reaches no stored list.
        app.ReadStringList(u"JobNames", listed);
        EXPECT_EQ(listed.Size(), 0u);
        EXPECT_FALSE(store.currentJob);

        Answer(lines, "QuilloraProduction");
        EXPECT_NE(testsupport::ErrorText(store.OpenProduction(u"Broken")), "");
        EXPECT_FALSE(store.currentProduction);
        EXPECT_EQ(saved(), std::vector<std::string>{});
    }
}

// A new installation whose request for its productions fails is told why at the start and when
// it looks at the list, and asks again at the next start: the productions it has set up
// meanwhile stay, those of the service are added.
TEST_F(ServiceEndpointsTest, AFailedProductionListIsToldAndFetchedAgainAtTheNextStart)
{
    // ShownScreens records each message the store would show; the store uses it through its
    // screens pointer.
    ShownScreens screens;
    store.screens = &screens;
    {
        // The server thread reads status on each request, so it is changed under the same lock.
        std::lock_guard<std::mutex> guard(lock);
        status = 500;
    }
    // The start tells it, and so does a look at the list.
    store.productions.Load();
    EXPECT_EQ(store.productions.entries.Size(), 0u);
    store.productions.Fetch();
    // Exactly two messages: one from Load at the start and one from Fetch when the list is looked
    // at.
    ASSERT_EQ(screens.Asked().size(), 2u);
    for (std::string const& asked : screens.Asked()) {
        EXPECT_NE(asked.find("could not be fetched from the service"), std::string::npos) << asked;
        EXPECT_NE(asked.find("500"), std::string::npos) << asked;
        // The service did answer with 500, so the message names the status and does not blame the
        // connection.
        EXPECT_EQ(asked.find("Internet connection"), std::string::npos) << asked;
    }

    // This production is set up locally while the list is missing, so it has no service code.
    store.CreateProduction(u"Hamlet", u"W", u"B");
    {
        std::lock_guard<std::mutex> guard(lock);
        status = 200;
    }
    Answer({"<Productions>", "<Production Code=\"P123456789\">Hamlet+Hamlet</Production>",
            "<Production Code=\"P987654321\">Macbeth+Macbeth</Production>", "</Productions>"});
    screens.calls.clear();
    // A new store on the same app stands for the next start; its Load must ask the service again
    // because the last fetch failed.
    ProductionStore next(app, userEmail, deviceCode);
    next.screens = &screens;
    next.productions.Load();
    std::vector<std::string> listed;
    for (size_t i = 0; i < next.productions.entries.Size(); ++i)
        listed.push_back(U8(FormatProductionEntry(next.productions.entries[i])));
    // The Hamlet of this computer has no code yet: the service's is another production.
    EXPECT_EQ(listed,
              (std::vector<std::string>{"Hamlet+Hamlet", "Hamlet+Hamlet+P123456789",
                                        "Macbeth+Macbeth+P987654321"}));
    EXPECT_TRUE(screens.Asked().empty());
    // The start after asks again, for what was committed elsewhere meanwhile, and lists nothing twice.
    size_t const asked = Requests().size();
    // A third store is the start after that, which asks again and still ends with three entries,
    // so entries are not listed twice.
    ProductionStore third(app, userEmail, deviceCode);
    third.productions.Load();
    EXPECT_EQ(third.productions.entries.Size(), 3u);
    EXPECT_EQ(Requests().size(), asked + 1);
}

TEST_F(ServiceEndpointsTest, ProductionNamesWithoutTheirElementAreLogged)
{
    // The reply succeeds but has no names element, so the list stays empty and the log says why.
    Answer({"<Other>", "</Other>"});
    store.productions.Load();
    EXPECT_EQ(store.productions.entries.Size(), 0u);
    EXPECT_NE(LogText().find("Missing names tag"), std::string::npos) << LogText();
}

} // namespace
