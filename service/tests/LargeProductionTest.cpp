// Productions at the service's largest, through the service as a process: a cast of 45 uploading
// in one hour, a production of 1,000 persons mixed three times in one hour, and stop signals in
// the middle of a 1,000-person commit or mix. Nothing is refused for the mail it causes, every
// person is told, and a stop ends the service at once and loses nothing.
#include <httplib.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include <testsupport/WaitUntil.h>

#include "service/Database.h"
#include "support/ServiceClient.h"

using namespace servicetest;

namespace {

std::string const kDirectorCode = "11111111";

// Text as a query value.
std::string Escaped(std::string const& text)
{
    // Works byte by byte on unsigned values. Any byte other than an ASCII letter, digit, '@' or
    // '.' becomes %XX. A UTF-8 letter such as 'ë' (C3 AB) becomes "%C3%AB", and a space becomes
    // "%20".
    std::string escaped;
    // Room for '%', two hex digits and the terminating zero.
    char hex[4];
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '@' || c == '.') {
            escaped += static_cast<char>(c);
        } else {
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            escaped += hex;
        }
    }
    return escaped;
}

class LargeProductionTest : public ServiceTest {
protected:
    void SetUp() override
    {
        // The flag is passed again at the restart in StopDuring, because Seed posts to the
        // /hooks/seed path on every start.
        Start({"--test-hooks"});
        Seed("dir@example.com", kDirectorCode, "Director");
    }

    void Seed(std::string const& email, std::string const& code, std::string const& name)
    {
        // Seeding goes straight to the service's HTTP port rather than through client. A failed
        // ASSERT here returns only from Seed, not from the calling test.
        httplib::Client hooks("127.0.0.1", service->Port());
        hooks.set_read_timeout(30);
        auto const reply = hooks.Post(
            ("/hooks/seed?email=" + Escaped(email) + "&code=" + code + "&name=" + Escaped(name)).c_str());
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->status, 200) << reply->body;
    }

    // The persons of the production of that name, or 0 when there is none.
    size_t Persons(std::string const& name)
    {
        // Counts the nested tags of Personnel under the first nested tag of the reply. An error, a
        // missing top or first tag, or a missing Personnel tag all give 0, so a production that
        // was never kept also reads as 0.
        Sent const document =
            client->Send("getproduction",
                         {{"Rg", "dir@example.com"}, {"DeviceID", kDirectorCode}, {"OriginalName", name}});
        if (!document.error.empty() || !document.Top() || !document.Top()->GetNestedTag(0))
            return 0;
        ZEP::XMLTag* personnel = document.Top()->GetNestedTag(0)->FindNestedTag(u"Personnel");
        return personnel ? personnel->NoOfNestedTags() : 0;
    }

    // Yields the ProductionCode field of the Production row. The tests treat an empty result as
    // "no such production".
    std::string ProductionCode(std::string const& name)
    {
        return client
            ->Send("getproduction",
                   {{"Rg", "dir@example.com"}, {"DeviceID", kDirectorCode}, {"OriginalName", name}})
            .Row("Production", "ProductionCode");
    }

    // A commit of that many persons (person i: "Zoë Ó Briain i", zoe<i>@example.com), each in the
    // crew and playing one of as many characters (at most 100, "Лариса j").
    static Params Commit(std::string const& name, int persons)
    {
        std::string characters, personnel, crew, acting;
        // With 1000 persons, roles is 100 and person i plays "Лариса " + i % 100, so person 250
        // plays Лариса 50. With 0 persons no loop runs and all four lists stay empty.
        int const roles = std::min(persons, 100);
        for (int i = 0; i < roles; ++i)
            characters += (i ? "," : "") + std::string("Лариса ") + std::to_string(i);
        for (int i = 0; i < persons; ++i) {
            std::string const person = "Zoë Ó Briain " + std::to_string(i);
            std::string const separator = i ? "]" : "";
            personnel += separator + person + ",zoe" + std::to_string(i) + "@example.com";
            crew += separator + person + ",yes,no,no,no,no";
            acting += separator + person + ",Лариса " + std::to_string(i % roles) + ",p";
        }
        return {{"Rg", "dir@example.com"},       {"DeviceID", kDirectorCode},
                {"OriginalName", name},          {"Name", name},
                {"AddedCharacters", characters}, {"UpdatedPersonnel", personnel},
                {"UpdatedCrewRoles", crew},      {"UpdatedActingRoles", acting}};
    }

    // Builds a one-piece upload (TotalDats and DatLabel both 1) whose DatSize is the piece's byte
    // length, with the production code as DatName. The tests expect the mail body to be Msg1, then
    // "Hamlet", then Msg2: "Mix 2 of " gives "Mix 2 of Hamlet is ready.".
    static Params Mix(std::string const& production, std::string const& piece, std::string const& message)
    {
        return {{"DatSize", std::to_string(piece.size())},
                {"DatName", production},
                {"TotalDats", "1"},
                {"DatLabel", "1"},
                {"ProductionName", "Hamlet"},
                {"ProductionCode", production},
                {"Rg", "dir@example.com"},
                {"ID", kDirectorCode},
                {"Msg1", message},
                {"Msg2", " is ready."}};
    }

    // Sends the request and stops the service after the pause: it must end by the signal within a
    // second (kStopTime). The request's outcome as its caller saw it; the service is started again.
    Sent StopDuring(
        std::string const& endpoint, Params const& params, std::string const* piece, int pause,
        std::function<void()> const& whileStopped = [] {})
    {
        // The sending thread writes this; it is read only after join, so no lock is needed.
        Sent sent;
        {
            // A separate caller is scoped to this block, so it is destroyed before the service
            // starts again.
            ServiceClient caller(service->Host());
            std::thread sending([&] { sent = caller.Send(endpoint, params, piece); });
            // The pause, in milliseconds, chooses how far into the request the stop lands. A pause
            // of 0 may stop the service before the request is read at all.
            std::this_thread::sleep_for(std::chrono::milliseconds(pause));
            auto const start = std::chrono::steady_clock::now();
            // Stop may wait up to ten seconds and must report exit code 0. The measured time must
            // still stay under kStopTime.
            EXPECT_EQ(service->Stop(std::chrono::seconds(10)), 0);
            EXPECT_LT(std::chrono::steady_clock::now() - start, kStopTime);
            // Waits for the caller's Send to return with whatever outcome the stop gave it.
            sending.join();
        }
        client.reset();
        tester.reset();
        // Runs with no service process, so a callback can read the state database directly.
        whileStopped();
        Start({"--test-hooks"});
        return sent;
    }

    // Only .txt files count. An iteration error ends the loop instead of throwing, so a missing
    // outbox folder counts as 0.
    size_t OutboxFiles() const
    {
        size_t count = 0;
        std::error_code error;
        for (auto it = std::filesystem::directory_iterator(state.Path("state/outbox"), error);
             !error && it != decltype(it)(); it.increment(error))
            count += it->path().extension() == ".txt";
        return count;
    }

    // How many mails of that kind and body each recipient got.
    std::map<std::string, int> Told(std::string const& kind, std::string const& body) const
    {
        // Keyed by recipient, so size() is the number of distinct people told and each value is
        // how often that person got the same mail.
        std::map<std::string, int> told;
        for (auto const& mail : Outbox())
            if (mail.kind == kind && mail.body == body)
                ++told[mail.to];
        return told;
    }
};

TEST_F(LargeProductionTest, AFortyFivePersonCastUploadingInOneHourIsAllKeptAndTheDirectorToldOfEach)
{
    Sent const commit = client->Send("commitproduction", Commit("Ревизор", 45));
    ASSERT_EQ(commit.error, "");
    std::string const production = ProductionCode("Ревизор");
    ASSERT_NE(production, "");
    std::map<std::string, std::string> crewCodes;
    // Skips each row's first character and splits at its last '|'. A row "xZoë Ó Briain 3|C" maps
    // "Zoë Ó Briain 3" to "C".
    for (auto const& row : commit.Rows("CrewCodes"))
        crewCodes[row.substr(1, row.rfind('|') - 1)] = row.substr(row.rfind('|') + 1);
    // Duplicate names would collapse into one key, so 45 entries means every person got their own
    // code.
    ASSERT_EQ(crewCodes.size(), 45u);
    for (int i = 0; i < 45; ++i) {
        SCOPED_TRACE(i);
        std::string const email = "zoe" + std::to_string(i) + "@example.com";
        // Gives eight-digit device codes from 30000000 to 30000044, one per person.
        std::string const code = std::to_string(30000000 + i);
        std::string const person = "Zoë Ó Briain " + std::to_string(i);
        std::string const character = "Лариса " + std::to_string(i);
        // Each person needs an account before accepting the invite, and must accept before
        // uploading a take for the production.
        Seed(email, code, person);
        ASSERT_EQ(client
                      ->Send("acceptinvite",
                             {{"Rg", email},
                              {"DeviceID", code},
                              {"ProductionCode", production},
                              {"CrewCode", crewCodes[person]}})
                      .error,
                  "");
        // A 3000-byte take filled with one letter, cycling a to z; person 27 gets 'b'.
        std::string const take = Text(3000, static_cast<char>('a' + i % 26));
        EXPECT_EQ(client
                      ->Send("recordings",
                             {{"Rg", email},
                              {"ID", code},
                              {"DatSize", std::to_string(take.size())},
                              {"DatName", production + "_" + character},
                              {"TotalDats", "1"},
                              {"DatLabel", "1"},
                              {"ProductionCode", production},
                              {"Character", character},
                              {"Msg1", "A take of "},
                              {"Msg2", character}},
                             &take)
                      .error,
                  "");
    }
    // Every take is kept, and the director told of each.
    Sent const statuses = client->Send(
        "queryrecordings", {{"Rg", "dir@example.com"}, {"ID", kDirectorCode}, {"OriginalName", "Ревизор"}});
    ASSERT_EQ(statuses.error, "");
    // A status row whose last character is '1' counts as a kept take. The total row count is
    // printed on failure.
    auto const rows = statuses.Rows("Statuses");
    EXPECT_EQ(
        std::count_if(rows.begin(), rows.end(), [](std::string const& row) { return row.back() == '1'; }), 45)
        << rows.size();
    size_t told = 0;
    // Mail is filed after the upload replies, so this polls for up to 60 s, recounting from zero
    // each time. rfind(prefix, 0) == 0 is a prefix test.
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] {
            told = 0;
            for (auto const& mail : Outbox())
                told += mail.kind == "RecordingAvailable" && mail.to == "dir@example.com" &&
                    mail.body.rfind("A take of Лариса ", 0) == 0;
            return told == 45;
        },
        std::chrono::seconds(60)))
        << told;
}

TEST_F(LargeProductionTest, AThousandPersonProductionMixedThreeTimesInOneHourKeepsEachMixAndTellsEveryone)
{
    ASSERT_EQ(client->Send("commitproduction", Commit("Hamlet", 1000)).error, "");
    std::string const production = ProductionCode("Hamlet");
    ASSERT_NE(production, "");
    // Taken after the commit, so the count below measures growth from the mixes.
    size_t const before = OutboxFiles();
    for (int mix = 1; mix <= 3; ++mix) {
        SCOPED_TRACE(mix);
        // Each mix uses a different letter ('b', 'c', 'd'), so getmix must return this round's
        // piece and not an earlier one.
        std::string const piece = Text(2000, static_cast<char>('a' + mix));
        ASSERT_EQ(client->Send("mixes", Mix(production, piece, "Mix " + std::to_string(mix) + " of "), &piece)
                      .error,
                  "");
        Sent const latest = client->Send("getmix",
                                         {{"Rg", "dir@example.com"},
                                          {"ID", kDirectorCode},
                                          {"ProductionCode", production},
                                          {"Filenumber", "1"}});
        ASSERT_EQ(latest.error, "");
        ZEP::XMLTag* info = latest.Top()->FindNestedTag(u"MixInfo");
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(U8(info->FindNestedTag(u"Data")->GetValue()), piece);
    }
    // Three mixes to 1000 persons make 3000 mails. ">=" leaves room for other mail filed
    // meanwhile.
    EXPECT_TRUE(
        testsupport::WaitUntil([&] { return OutboxFiles() >= before + 3000; }, std::chrono::seconds(100)))
        << OutboxFiles() - before;
    for (int mix = 1; mix <= 3; ++mix) {
        // Each mix has its own body, so its 1000 recipients are counted apart from the other
        // mixes.
        auto const told = Told("MixAvailable", "Mix " + std::to_string(mix) + " of Hamlet is ready.");
        EXPECT_EQ(told.size(), 1000u) << mix;
        EXPECT_TRUE(std::all_of(told.begin(), told.end(), [](auto const& person) {
            return person.second == 1;
        })) << mix;
    }
}

TEST_F(LargeProductionTest, AStopDuringAThousandPersonCommitOrMixEndsTheServiceAtOnceAndLosesNothing)
{
    // Each pause gets its own production name, so a commit kept in one round cannot be seen by the
    // next.
    for (int pause : {0, 5, 20, 60}) {
        SCOPED_TRACE(pause);
        std::string const name = "Macbeth " + std::to_string(pause);
        Sent const commit = StopDuring("commitproduction", Commit(name, 1000), nullptr, pause);
        // Kept whole or not at all; kept when its caller was told so.
        size_t const persons = Persons(name);
        // A partly kept commit would show a count strictly between 0 and 1000.
        EXPECT_TRUE(persons == 0 || persons == 1000) << persons;
        // A reply with no error must mean the whole commit was kept.
        if (commit.error.empty()) {
            EXPECT_EQ(persons, 1000u);
        }
    }

    // A mix to all thousand: when it is kept, every person's mail is filed at the next start.
    ASSERT_EQ(client->Send("commitproduction", Commit("Hamlet", 1000)).error, "");
    std::string const production = ProductionCode("Hamlet");
    ASSERT_NE(production, "");
    std::string const piece = Text(4000);
    for (int pause : {0, 5, 20, 60}) {
        SCOPED_TRACE(pause);
        // Counted per round, because earlier rounds may still be filing their mail.
        size_t const before = OutboxFiles();
        size_t queued = 0;
        Params const mix = Mix(production, piece, "Mix " + std::to_string(pause) + " of ");
        // While the service is stopped, counts the mails rows whose body starts with this round's
        // "Mix <pause> of ". '%' is the LIKE wildcard.
        Sent const sent = StopDuring("mixes", mix, &piece, pause, [&] {
            // What the stopped service recorded: the mail of the whole mix, or none of it.
            service::Database db(state.Path("state/service.db"));
            std::string const pattern = "Mix " + std::to_string(pause) + " of %";
            auto count = db.Prepare("SELECT COUNT(*) FROM mails WHERE body LIKE ?");
            count.Bind(pattern);
            // A query that yields no row counts as 0.
            queued = count.Step() ? static_cast<size_t>(count.Int(0)) : 0;
        });
        // The mix's mail is recorded whole or not at all. A successful reply requires all 1000.
        EXPECT_TRUE(queued == 0 || queued == 1000) << queued;
        if (sent.error.empty()) {
            EXPECT_EQ(queued, 1000u);
        }
        // After the restart, every recorded mail must turn into a file in the outbox.
        EXPECT_TRUE(testsupport::WaitUntil([&] { return OutboxFiles() >= before + queued; },
                                           std::chrono::seconds(60)))
            << OutboxFiles() - before;
        // The number of distinct recipients of this round's body must match what the database
        // recorded.
        EXPECT_EQ(Told("MixAvailable", "Mix " + std::to_string(pause) + " of Hamlet is ready.").size(),
                  queued);
    }
}

} // namespace
