// The recording status query: roles sorted into not supplied, up to date and updated.
#include <gtest/gtest.h>

#include "support/CannedService.h"
#include "support/StoreServiceFixture.h"

using namespace storetest;
using ZEP::String;

namespace {

using List = std::vector<std::string>;

// Items turns each String of a VArray into UTF-8 with U8 and keeps their order, so the three
// status lists can be compared with EXPECT_EQ against plain string lists and print readably when
// they differ.
List Items(ZEP::VArray<String> const& list)
{
    List items;
    for (size_t i = 0; i < list.Size(); ++i)
        items.push_back(U8(list[i]));
    return items;
}

class RecordingStatusesTest : public StoreServiceFixture {};

TEST_F(RecordingStatusesTest, RolesWithoutRecordingsAreNotSupplied)
{
    // Once the Company() production is committed and opened, none of its roles has a recording, so
    // every role is expected in notSupplied and the other two lists stay empty.
    Commit("Hamlet", Company());
    ASSERT_EQ(testsupport::ErrorText(store.OpenProduction(u"Hamlet")), "");
    ZEP::VArray<String> notSupplied, upToDate, updated;
    ASSERT_EQ(testsupport::ErrorText(store.QueryRecordingStatuses(notSupplied, upToDate, updated)), "");
    // The roles are expected in name order, with "Stage Manager" after "Ophelia".
    EXPECT_EQ(Items(notSupplied), (List{"Hamlet", "Ophelia", "Stage Manager"}));
    EXPECT_TRUE(Items(upToDate).empty());
    EXPECT_TRUE(Items(updated).empty());
}

class CannedStatusesTest : public CannedServiceFixture {
protected:
    void SetUp() override
    {
        CannedServiceFixture::SetUp();
        // Setting currentProduction directly gives QueryRecordingStatuses an open production
        // without a commit, so the canned answer is its only input; "Original Name" is the value
        // the request test later expects in the OriginalName field.
        store.currentProduction = std::make_unique<ProductionRecord>(u"Name", u"Original Name", u"W", u"B");
    }
};

TEST_F(CannedStatusesTest, EachRoleGoesToTheListOfItsStatusInSortedOrder)
{
    // Going by these cases, each role's list is chosen by the value of its first attribute,
    // whatever the element or attribute is called: "0" goes to notSupplied, "n" goes to upToDate,
    // and anything else goes to updated, including "2", "N", an empty value and no attribute at
    // all; "Both" shows that a later "0" is not read.
    struct Case {
        std::vector<std::string> roles;
        List notSupplied, upToDate, updated;
    } const cases[] = {
        {{"<Role Status=\"0\">Hamlet</Role>", "<Role Status=\"n\">Ophelia</Role>",
          "<Role Status=\"2\">Horatio</Role>"},
         {"Hamlet"},
         {"Ophelia"},
         {"Horatio"}},
        {{"<A X=\"0\">Zed</A>", "<B Y=\"0\">Alf</B>", "<C Z=\"0\">Max</C>"}, {"Alf", "Max", "Zed"}, {}, {}},
        {{"<Role Status=\"N\">Upper</Role>", "<Role Status=\"\">Empty</Role>", "<Role>NoStatus</Role>",
          "<Role Status=\"n\" Other=\"0\">Both</Role>"},
         {},
         {"Both"},
         {"Empty", "NoStatus", "Upper"}},
        {{}, {}, {}, {}},
    };
    // Each case is wrapped in a Statuses element and answered afresh, and it fills new lists, so
    // no case sees another's results; the last case checks that an empty Statuses gives three
    // empty lists.
    for (auto const& c : cases) {
        std::vector<std::string> lines = {"<Statuses>"};
        lines.insert(lines.end(), c.roles.begin(), c.roles.end());
        lines.push_back("</Statuses>");
        Answer(lines);
        ZEP::VArray<String> notSupplied, upToDate, updated;
        ASSERT_EQ(testsupport::ErrorText(store.QueryRecordingStatuses(notSupplied, upToDate, updated)), "");
        EXPECT_EQ(Items(notSupplied), c.notSupplied);
        EXPECT_EQ(Items(upToDate), c.upToDate);
        EXPECT_EQ(Items(updated), c.updated);
    }
}

TEST_F(CannedStatusesTest, TheRequestCarriesRgIdAndTheOriginalName)
{
    Answer({"<Statuses>", "</Statuses>"});
    ZEP::VArray<String> a, b, c;
    ASSERT_EQ(testsupport::ErrorText(store.QueryRecordingStatuses(a, b, c)), "");
    // A single query sends one request to php/queryrecordings.php with three fields in this order,
    // Rg, ID and OriginalName; the Rg and ID values are the ones the fixture is set up with.
    auto const requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].endpoint, "php/queryrecordings.php");
    EXPECT_EQ(requests[0].fields,
              (std::vector<std::pair<std::string, std::string>>{
                  {"Rg", "me@example.com"}, {"ID", "12345678"}, {"OriginalName", "Original Name"}}));
}

TEST_F(CannedStatusesTest, NoStatusesAreToldAsSuchNoConnectionAsOneAndBothLeaveTheLists)
{
    std::string const problem = "There was a problem. Please check your Internet connection.";
    // An answer without a Statuses element is reported as an error, and the lists passed in keep
    // what they held, so "kept" is still their only item.
    Answer({"<Other>", "</Other>"});
    ZEP::VArray<String> notSupplied, upToDate, updated;
    notSupplied.Add(u"kept");
    EXPECT_EQ(testsupport::ErrorText(store.QueryRecordingStatuses(notSupplied, upToDate, updated)),
              "The service's answer holds no recording statuses.");
    EXPECT_EQ(Items(notSupplied), List{"kept"});

    // With HTTP shut down and the connection pointed at a port that refuses, the query returns the
    // general connection message and logs at least one error, and the lists are again left
    // unchanged.
    app.ShutDownHttp();
    ConnectTo("127.0.0.1:" + std::to_string(RefusingPort()));
    EXPECT_EQ(testsupport::ErrorText(store.QueryRecordingStatuses(notSupplied, upToDate, updated)), problem);
    EXPECT_EQ(Items(notSupplied), List{"kept"});
    EXPECT_GE(LoggedErrors(), 1);
}

TEST_F(CannedStatusesTest, NoOpenProductionSendsNothing)
{
    // With no open production the query returns an error before anything is sent, so the canned
    // service records no request.
    store.currentProduction.reset();
    ZEP::VArray<String> a, b, c;
    EXPECT_NE(testsupport::ErrorText(store.QueryRecordingStatuses(a, b, c)), "");
    EXPECT_TRUE(Requests().empty());
}

} // namespace
