// A hostile caller's mail: persons and mails of one request bounded, mail past its bounds
// waiting without stopping the work that caused it, and mail left from before a stop.
#include "support/HostileCallers.h"

namespace {

using namespace servicetest;

TEST_F(HostileCallerTest, PersonsAndMailOfOneRequestAreBounded)
{
    svc->SeedAccount(service::Area::Production, "dir@example.com", "11111111", "Director");
    auto personnel = [](int from, int count) {
        std::vector<std::string> list;
        for (int i = from; i < from + count; ++i)
            list.push_back("Person " + std::to_string(i) + ",p" + std::to_string(i) + "@example.com");
        return Joined(list, "]");
    };
    auto commit = [&](std::string const& list) {
        return ErrorOf(Call("commitproduction",
                            {{"Rg", "dir@example.com"},
                             {"DeviceID", "11111111"},
                             {"OriginalName", "Big"},
                             {"Name", "Big"},
                             {"UpdatedPersonnel", list}}));
    };
    std::string const tooMany = "UpdatedPersonnel:A production has at most 1000 persons";
    EXPECT_EQ(commit(personnel(0, 1001)), tooMany);
    EXPECT_EQ(commit(personnel(0, 1000)), "");
    // Added one at a time past the bound, too.
    EXPECT_EQ(commit(personnel(1000, 1)), tooMany);

    std::string const production = Production(100);
    ASSERT_TRUE(svc->MailHandled(std::chrono::seconds(60)));
    auto notify = [&](size_t bytes) {
        return ErrorOf(Call("sendnotification",
                            {{"Rg", "dir@example.com"},
                             {"DeviceID", "11111111"},
                             {"ProductionName", "Lady Macbeth"},
                             {"Name", "Zoë O'Brien 7"},
                             {"Msg1", std::string(bytes, 'm')}}));
    };
    size_t const mails = FilesIn(Outbox());
    EXPECT_EQ(notify(64 * 1024 + 1).rfind("Msg1:", 0), 0u);
    EXPECT_EQ(FilesIn(Outbox()), mails);
    EXPECT_EQ(notify(64 * 1024), "");
    EXPECT_EQ(FilesIn(Outbox()), mails + 1);

    // A mix told to 100 persons with 50 KiB each would be 5 MiB of mail: refused, and the
    // completing piece is not kept.
    Fields const mix = {{"Rg", "dir@example.com"},
                        {"ID", "11111111"},
                        {"DatSize", "8"},
                        {"DatName", "mix.dat"},
                        {"TotalDats", "1"},
                        {"DatLabel", "1"},
                        {"ProductionCode", production},
                        {"ProductionName", "Lady Macbeth"},
                        {"Msg1", std::string(50 * 1024, 'm')}};
    service::Form form = MakeForm(mix);
    form.SetFile("userfile", "transfer.dat", "QUJDREVG");
    std::string const reply = *svc->Handle(service::Area::Production, "mixes", form, "127.0.0.1");
    EXPECT_EQ(ErrorOf(reply).rfind("Msg1:", 0), 0u);
    EXPECT_EQ(FilesIn(Outbox()), mails + 1);
    EXPECT_EQ(FilesIn(folder.Path("state/pieces")), 0u);
}

TEST_F(HostileCallerTest, MailBeyondItsBoundsWaitsAndNeverStopsTheWorkThatCausedIt)
{
    svc.reset();
    service::ServiceSettings settings{folder.Path("state"), "", {}, {}, {}};
    settings.mail.perRecipient = 3;
    settings.mail.perAccount = 20;
    svc = std::make_unique<service::Service>(settings);
    // A production of 40 persons: the director's first twenty mails go at once, the rest wait.
    std::string const production = Production(40);
    ASSERT_NE(production, "");
    auto notify = [&](int person) {
        return ErrorOf(Call("sendnotification",
                            {{"Rg", "dir@example.com"},
                             {"DeviceID", "11111111"},
                             {"ProductionName", "Lady Macbeth"},
                             {"Name", "Zoë O'Brien " + std::to_string(person)},
                             {"Msg1", "Rehearsal at seven"}}));
    };
    // Three to one person go, the fourth waits.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(notify(7), "");
    // A mix to all 40 persons is kept, its mail queued.
    Fields const mix = {{"Rg", "dir@example.com"},
                        {"ID", "11111111"},
                        {"DatSize", "8"},
                        {"DatName", "mix.dat"},
                        {"TotalDats", "1"},
                        {"DatLabel", "1"},
                        {"ProductionCode", production},
                        {"ProductionName", "Lady Macbeth"}};
    service::Form form = MakeForm(mix);
    form.SetFile("userfile", "transfer.dat", "QUJDREVG");
    EXPECT_EQ(ErrorOf(*svc->Handle(service::Area::Production, "mixes", form, "127.0.0.1")), "");
    EXPECT_EQ(FilesIn(folder.Path("state/pieces")), 1u);
    // Others are not held back by the director's mail: each caller registering is mailed at once.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(ErrorOf(Call("register", {{"Email", "new" + std::to_string(i) + "@example.com"}},
                               "10.0.3." + std::to_string(i))),
                  "");
    ASSERT_TRUE(svc->MailHandled(std::chrono::seconds(60)));
    EXPECT_EQ(FilesIn(Outbox()), 20u + 10u);

    // The mail held back is kept through a stop, and every person is told once the bounds let it go.
    svc.reset();
    Open();
    svc->Opened();
    size_t filed = 0;
    EXPECT_TRUE(testsupport::WaitUntil([&] { return (filed = FilesIn(Outbox())) == 4u + 40u + 10u; },
                                       std::chrono::seconds(60)))
        << filed;
}

TEST(MailLimitsTest, TheHourRollsRatherThanResets)
{
    using Clock = service::MailLimits::Clock;
    Clock::time_point at{std::chrono::hours(1000)};
    service::MailLimitSettings settings;
    settings.perRecipient = 10;
    service::MailLimits limits(settings, [&] { return at; });
    limits.Add("dir@example.com", std::vector<std::string>(10, "zoe@example.com"));
    EXPECT_FALSE(limits.Fits("dir@example.com", "zoe@example.com", 0, 0));
    EXPECT_TRUE(limits.Fits("dir@example.com", "ann@example.com", 0, 0));
    // Just into the next hour the mail of the last one still counts; half an hour on, half of it.
    at += std::chrono::hours(1);
    at -= at.time_since_epoch() % settings.window - std::chrono::seconds(1);
    EXPECT_FALSE(limits.Fits("dir@example.com", "zoe@example.com", 0, 0));
    at += std::chrono::minutes(30);
    EXPECT_TRUE(limits.Fits("dir@example.com", "zoe@example.com", 4, 4));
    EXPECT_FALSE(limits.Fits("dir@example.com", "zoe@example.com", 5, 5));
}

TEST_F(HostileCallerTest, MailLeftFromAStopIsFiledOnlyOnceThePortIsOpenAndNeverHalfWritten)
{
    svc.reset();
    {
        // 300 mails recorded by a service stopped before it filed them.
        service::Database db(folder.Path("state/service.db"));
        service::Transaction transaction(db);
        for (int i = 0; i < 300; ++i)
            db.Prepare("INSERT INTO mails(area, recipient, subject, kind, body) VALUES('php', ?, 'Zoë', "
                       "'Notification', ?)")
                .Bind("zoe" + std::to_string(i) + "@example.com")
                .Bind(std::string(4096, 'b'))
                .Run();
        transaction.Commit();
    }
    size_t const before = FilesIn(Outbox());
    Open();
    EXPECT_EQ(FilesIn(Outbox()), before);

    std::set<std::string> seen;
    std::atomic<bool> done{false};
    std::thread watcher([&] {
        while (!done) {
            std::error_code error;
            for (auto it = std::filesystem::directory_iterator(Outbox(), error);
                 !error && it != decltype(it)(); it.increment(error))
                if (it->path().extension() != ".txt")
                    seen.insert(it->path().filename().string());
        }
    });
    service::FrontSettings settings;
    settings.port = 0;
    service::HttpFront front(*svc, settings);
    ASSERT_GT(front.Bind(), 0);
    bool const filed =
        testsupport::WaitUntil([&] { return FilesIn(Outbox()) == before + 300; }, std::chrono::seconds(60));
    done = true;
    watcher.join();
    EXPECT_TRUE(filed);
    EXPECT_TRUE(seen.empty()) << *seen.begin();
}

// A stranger lists a director's address among the persons of a production of her own and mails
// it past the bound of one sender to one recipient: the director's cast still uploads, and the
// director is told of each upload at once.
TEST_F(FrontTest, AStrangersMailToADirectorHoldsBackNoneOfTheCastsUploadsNorTheirMail)
{
    svc.reset();
    service::ServiceSettings settings{folder.Path("state"), "", {}, {}, {}};
    settings.mail.perRecipient = 3;
    svc = std::make_unique<service::Service>(settings);
    std::string const piece(1000, 'Q');
    std::string const production = HamletWithAPiece(piece);
    ASSERT_NE(production, "");
    svc->SeedAccount(service::Area::Production, "eve@example.com", "44444444", "Eve");
    Fields const stranger = {{"Rg", "eve@example.com"}, {"DeviceID", "44444444"}};
    auto as = [](Fields fields, Fields const& more) {
        fields.insert(fields.end(), more.begin(), more.end());
        return fields;
    };
    EXPECT_EQ(ErrorOf(Call("commitproduction",
                           as(stranger,
                              {{"OriginalName", "Macbeth"},
                               {"Name", "Macbeth"},
                               {"UpdatedPersonnel", "Dir Ector,dir@example.com"}}),
                           "loopback user 1002")),
              "");
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(ErrorOf(Call(
                      "sendnotification",
                      as(stranger, {{"ProductionName", "Macbeth"}, {"Name", "Dir Ector"}, {"Msg1", "Come"}}),
                      "loopback user 1002")),
                  "")
            << i;
    for (int take = 2; take <= 3; ++take) {
        SCOPED_TRACE(take);
        service::Form upload = MakeForm(PieceFields(production, piece.size(), 1, 1));
        upload.AddField("Msg1", "Take " + std::to_string(take) + " of Hamlet");
        upload.SetFile("userfile", "transfer.dat", piece);
        EXPECT_EQ(
            ErrorOf(*svc->Handle(service::Area::Production, "recordings", upload, "loopback user 1001")), "");
        ASSERT_TRUE(svc->MailHandled(std::chrono::seconds(60)));
        EXPECT_EQ(FiledWith("Take " + std::to_string(take) + " of Hamlet"), 1u);
    }
    // The stranger's mail past the bound waits.
    EXPECT_LE(FiledWith("Come"), static_cast<size_t>(settings.mail.perRecipient));
}

} // namespace
