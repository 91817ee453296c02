// The service as a process: its state across restarts and a crash, uploads from two clients at
// once, its options and its test hooks.
#include <httplib.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <thread>

#include <testsupport/ChildProcess.h>
#include <testsupport/WaitUntil.h>

#include "service/Database.h"
#include "support/ProcessStatus.h"
#include "support/ServiceClient.h"

using namespace servicetest;

namespace {

// A production whose members Ann (principal of Hamlet), Bob and Dee (both stage managers) have
// accepted their invitations.
class ServiceLifeTest : public ServiceTest {
protected:
    // Builds the production every test starts from: the director's account commits Hamlet with
    // three members, two crew roles and Ann as its principal, then reads the production code back,
    // then each invited crew member gets an account and accepts. The helpers below depend on
    // `codes` holding every member's device code and on `production` holding the code.
    void SetUp() override
    {
        ServiceTest::SetUp();
        codes["dir@example.com"] = Account("dir@example.com");
        // The personnel and role fields hold entries separated by ']' whose values are separated
        // by commas.
        Sent const commit =
            client->Send("commitproduction",
                         {{"Rg", "dir@example.com"},
                          {"DeviceID", codes["dir@example.com"]},
                          {"OriginalName", "Hamlet"},
                          {"Name", "Hamlet"},
                          {"AddedCharacters", "Hamlet"},
                          {"UpdatedPersonnel", "Ann,ann@example.com]Bob,bob@example.com]Dee,dee@example.com"},
                          {"UpdatedCrewRoles", "Bob,yes,no,no,no,no]Dee,yes,no,no,no,no"},
                          {"UpdatedActingRoles", "Ann,Hamlet,p"}});
        ASSERT_EQ(commit.error, "");
        // When Top() of the commit reply is false, no second request is made and the code stays
        // empty.
        production = commit.Top() ? client
                                        ->Send("getproduction",
                                               {{"Rg", "dir@example.com"},
                                                {"DeviceID", codes["dir@example.com"]},
                                                {"OriginalName", "Hamlet"}})
                                        .Row("Production", "ProductionCode")
                                  : "";
        for (auto const& row : commit.Rows("CrewCodes")) {
            // Each CrewCodes row is split at its last '|': the name runs from index 1 up to it,
            // and the crew code follows it. For a row "xBob|C7", rfind gives 4, so substr(1, 3) is
            // "Bob" and the code is "C7".
            std::string const name = row.substr(1, row.rfind('|') - 1);
            // The address is rebuilt from the name. It must equal the one given in
            // UpdatedPersonnel, because the account made here is the one that accepts.
            std::string const email = Lower(name) + "@example.com";
            codes[email] = Account(email);
            ASSERT_EQ(client
                          ->Send("acceptinvite",
                                 {{"Rg", email},
                                  {"DeviceID", codes[email]},
                                  {"ProductionCode", production},
                                  {"CrewCode", row.substr(row.rfind('|') + 1)}})
                          .error,
                      "");
        }
    }

    // Uploads the text in pieces through the given client; the error of the first refused piece.
    std::string Upload(ServiceClient& via, std::string const& email, std::string const& role,
                       std::string const& text, size_t pieceSize, std::atomic<int>* accepted = nullptr)
    {
        // Ceiling division. 100 characters at 30 a piece gives (100 + 29) / 30 = 4 pieces, the
        // last holding 10. Empty text gives 0 pieces, so no request is sent and "" is returned.
        int const total = static_cast<int>((text.size() + pieceSize - 1) / pieceSize);
        for (int label = 1; label <= total; ++label) {
            // Labels are 1-based, and substr clamps the last piece to whatever is left.
            std::string const piece = text.substr((label - 1) * pieceSize, pieceSize);
            std::string const error = via.Send("recordings",
                                               {{"Rg", email},
                                                {"ID", codes[email]},
                                                {"DatSize", std::to_string(piece.size())},
                                                {"DatName", production + "_" + role},
                                                {"TotalDats", std::to_string(total)},
                                                {"DatLabel", std::to_string(label)},
                                                {"ProductionCode", production},
                                                {"Character", role}},
                                               &piece)
                                          .error;
            // The first refusal ends the upload, and later pieces are never sent.
            if (!error.empty())
                return error;
            // Counted only after the piece is accepted, so another thread can watch progress; the
            // kill test waits on this count.
            if (accepted)
                ++*accepted;
        }
        return "";
    }

    // Joins a role's recording as the director sees it, one file number at a time. Number 1 is
    // always asked for, and each reply's Filecount sets how far the loop goes. A Filecount of "3"
    // reads as "03", that is 3, and files 1 to 3 are fetched. A missing count reads as "0" and
    // stops after file 1.
    std::string Collect(std::string const& role)
    {
        std::string joined;
        int count = 0;
        for (int number = 1; number == 1 || number <= count; ++number) {
            Sent const sent = client->Send("getrecordings",
                                           {{"Rg", "dir@example.com"},
                                            {"ID", codes["dir@example.com"]},
                                            {"OriginalName", "Hamlet"},
                                            {"Character", role},
                                            {"Filenumber", std::to_string(number)}});
            EXPECT_EQ(sent.error, "");
            count = std::stoi("0" + sent.Leaf("Filecount"));
            joined += sent.Leaf("Data");
        }
        return joined;
    }

    // The Statuses rows that queryrecordings returns for Hamlet when asked as the director.
    std::vector<std::string> Statuses()
    {
        return client
            ->Send("queryrecordings",
                   {{"Rg", "dir@example.com"}, {"ID", codes["dir@example.com"]}, {"OriginalName", "Hamlet"}})
            .Rows("Statuses");
    }

    // Email address to device code, filled by SetUp for the director and each crew member.
    std::map<std::string, std::string> codes;
    std::string production;
};

TEST_F(ServiceLifeTest, ARestartKeepsAllState)
{
    ASSERT_EQ(Upload(*client, "ann@example.com", "Hamlet", Text(100, 'A'), 30), "");
    ASSERT_EQ(
        client
            ->Send(
                "personal",
                {{"Email", "ann@example.com"}, {"DeviceID", codes["ann@example.com"]}, {"Name", "Ann Smith"}})
            .error,
        "");
    Params const document = {
        {"Rg", "dir@example.com"}, {"DeviceID", codes["dir@example.com"]}, {"OriginalName", "Hamlet"}};
    // Snapshots taken before the restart: the whole production reply text and the number of mails.
    std::string const before = client->Send("getproduction", document).text;
    size_t const mails = Outbox().size();

    Restart();
    EXPECT_EQ(client->Send("getproduction", document).text, before);
    EXPECT_EQ(
        client->Send("read_username", {{"Email", "ann@example.com"}, {"DeviceID", codes["ann@example.com"]}})
            .Leaf("Name"),
        "Ann Smith");
    // The recording statuses and the joined recording must survive the restart unchanged.
    EXPECT_EQ(Statuses(), (std::vector<std::string>{"Hamlet|1", "Stage Manager|0"}));
    EXPECT_EQ(Collect("Hamlet"), Text(100, 'A'));
    // New mail goes after the old, which stays.
    ASSERT_EQ(client->Send("register", {{"Email", "new@example.com"}}).error, "");
    auto const outbox = Outbox();
    // Exactly one new mail, placed last; earlier mails are neither lost nor repeated.
    ASSERT_EQ(outbox.size(), mails + 1);
    EXPECT_EQ(outbox.back().to, "new@example.com");
}

TEST_F(ServiceLifeTest, TwoClientsUploadingAtOnceKeepTheirPiecesApart)
{
    ServiceClient second(service->Host());
    ServiceClient third(service->Host());
    // Each text is 40 pieces of 1000 characters. A different fill character for each makes any
    // piece stored under the wrong upload show up in the joined text.
    std::string const hamlet = Text(40000, 'A'), bob = Text(40000, 'a'), dee = Text(40000, 'N');
    std::string errors[3];
    {
        // Each thread writes only its own slot of errors, and all are joined before the slots are
        // read.
        std::thread a([&] { errors[0] = Upload(*client, "ann@example.com", "Hamlet", hamlet, 1000); });
        std::thread b([&] { errors[1] = Upload(second, "bob@example.com", "Stage Manager", bob, 1000); });
        std::thread c([&] { errors[2] = Upload(third, "dee@example.com", "Stage Manager", dee, 1000); });
        a.join();
        b.join();
        c.join();
    }
    for (auto const& error : errors)
        EXPECT_EQ(error, "");
    EXPECT_EQ(Collect("Hamlet"), hamlet);
    // Both stage managers' uploads became whole versions; the newer one is served.
    EXPECT_EQ(Statuses(), (std::vector<std::string>{"Hamlet|n", "Stage Manager|2"}));
    std::string const stageManager = Collect("Stage Manager");
    // Which of the two stage-manager uploads ends last is not fixed by the threads, so either text
    // is accepted.
    EXPECT_TRUE(stageManager == bob || stageManager == dee);
}

TEST_F(ServiceLifeTest, AServiceKilledDuringAnUploadRestartsConsistent)
{
    std::string const first = Text(3000, 'A');
    ASSERT_EQ(Upload(*client, "ann@example.com", "Hamlet", first, 1000), "");
    ASSERT_EQ(Collect("Hamlet"), first);

    std::atomic<int> accepted{0};
    // 60 pieces of 200000 characters, 12,000,000 in all, so the upload is still running when the
    // kill comes.
    std::string const second = Text(60 * 200000, 'a');
    {
        ServiceClient uploader(service->Host());
        std::thread upload([&] { Upload(uploader, "ann@example.com", "Hamlet", second, 200000, &accepted); });
        // The kill waits until at least 5 pieces are accepted, or 60 s pass, so it lands in the
        // middle of the upload.
        ASSERT_TRUE(testsupport::WaitUntil([&] { return accepted.load() >= 5; }, std::chrono::seconds(60)));
        service->Kill();
        upload.join();
    }
    // Fewer than 60 accepted shows the kill came before the last piece.
    EXPECT_LT(accepted.load(), 60);

    {
        // Opened directly on the database file while no service runs. integrity_check answers one
        // row, "ok", for a sound file, and foreign_key_check answers no rows when no reference is
        // broken.
        service::Database db(state.Path("state/service.db"));
        auto check = db.Prepare("PRAGMA integrity_check");
        ASSERT_TRUE(check.Step());
        EXPECT_EQ(check.Text(0), "ok");
        auto keys = db.Prepare("PRAGMA foreign_key_check");
        EXPECT_FALSE(keys.Step());
    }
    // Both counts are taken after Start, so they describe what the restarted service kept: rows in
    // pieces against regular files in the pieces folder.
    auto piecesKept = [&] {
        service::Database db(state.Path("state/service.db"));
        auto rows = db.Prepare("SELECT COUNT(*) FROM pieces");
        rows.Step();
        return rows.Int(0);
    };
    auto pieceFiles = [&] {
        int64_t files = 0;
        for (auto const& entry : std::filesystem::directory_iterator(state.Path("state/pieces")))
            files += entry.is_regular_file() ? 1 : 0;
        return files;
    };
    // Released before Start launches a service on the same state folder.
    client.reset();
    tester.reset();
    Start();
    // A piece written but not recorded when the service died is gone after the restart.
    EXPECT_EQ(pieceFiles(), piecesKept());
    // The cut-short upload is no version; the collected one is still served.
    EXPECT_EQ(Statuses(), (std::vector<std::string>{"Hamlet|n", "Stage Manager|0"}));
    EXPECT_EQ(Collect("Hamlet"), first);
    // Sending it again from the start completes it.
    ASSERT_EQ(Upload(*client, "ann@example.com", "Hamlet", Text(5000, 'b'), 1000), "");
    EXPECT_EQ(Collect("Hamlet"), Text(5000, 'b'));
}

TEST_F(ServiceLifeTest, MailFiledJustBeforeAKillIsInTheOutboxOnceAfterTheRestart)
{
    size_t const before = Outbox().size();
    std::vector<std::string> texts;
    for (int i = 0; i < 20; ++i) {
        // Accented Latin, Cyrillic, CJK and an apostrophe, so the body match below shows these
        // characters arrive unchanged.
        texts.push_back("Répétition n° " + std::to_string(i) + " — Офелия, O'Brien, 台詞");
        ASSERT_EQ(client
                      ->Send("sendnotification",
                             {{"Rg", "dir@example.com"},
                              {"DeviceID", codes["dir@example.com"]},
                              {"Name", "Ann"},
                              {"Msg1", texts.back()},
                              {"ProductionName", "Hamlet"}})
                      .error,
                  "");
        // Each mail is in the outbox when its request is answered.
        ASSERT_EQ(Outbox().size(), before + texts.size());
    }
    // Killed at once, before the files of the last mails were put on disc.
    service->Kill();
    client.reset();
    tester.reset();
    Start();
    // Reads the database while the restarted service runs, and is polled until no mail row has
    // filed = 0.
    auto allFiled = [&] {
        service::Database db(state.Path("state/service.db"));
        auto rows = db.Prepare("SELECT COUNT(*) FROM mails WHERE filed = 0");
        rows.Step();
        return rows.Int(0) == 0;
    };
    ASSERT_TRUE(testsupport::WaitUntil(allFiled, std::chrono::seconds(30)));
    auto const outbox = Outbox();
    ASSERT_EQ(outbox.size(), before + texts.size());
    // Mail i after the earlier ones must carry text i: no mail lost or repeated, and the order
    // kept.
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(outbox[before + i].to, "ann@example.com");
        EXPECT_NE(outbox[before + i].body.find(texts[i]), std::string::npos) << i;
    }
}

TEST_F(ServiceLifeTest, ASecondServiceOnTheSameStateFolderEndsAndTouchesNothing)
{
    // A draft of the outbox and a piece not yet recorded, as a running service has them.
    std::string const draft = state.Path("state/outbox.writing/0000000999.txt");
    std::string const piece = state.Path("state/pieces/999-1");
    testsupport::WriteFile(draft, "To: zoe@example.com\r\n");
    testsupport::WriteFile(piece, "ABCD");
    char const* binary = std::getenv("QUILLORA_SERVICE");
    ASSERT_TRUE(binary);
    std::string const errors = state.Path("second.err");
    // The shell receives the binary as $0, the state folder as $1 and the error path as $2. It
    // sends stderr to that file, and exec replaces the shell, so the exit status is the service's
    // own.
    testsupport::ChildProcess second({"/bin/sh", "-c", "exec \"$0\" --state \"$1\" --port 0 2>\"$2\"", binary,
                                      state.Path("state"), errors});
    // An empty result means the process was still running after 60 s.
    auto const status = second.WaitForExit(std::chrono::seconds(60));
    ASSERT_TRUE(status) << "the second service is still running";
    EXPECT_NE(*status, 0);
    // The error output must name the state folder it was refused.
    EXPECT_NE(testsupport::ReadFile(errors).find(state.Path("state")), std::string::npos)
        << testsupport::ReadFile(errors);
    EXPECT_TRUE(std::filesystem::exists(draft));
    EXPECT_TRUE(std::filesystem::exists(piece));
    // The first service, still running, keeps answering after the second one ends.
    EXPECT_EQ(
        client->Send("read_username", {{"Email", "ann@example.com"}, {"DeviceID", codes["ann@example.com"]}})
            .error,
        "");
}

TEST_F(ServiceLifeTest, TheStateIsItsUsersAlone)
{
    // Every folder and file: device codes, invitations, the database and the pieces.
    ASSERT_EQ(Upload(*client, "ann@example.com", "Hamlet", Text(5000, 'c'), 5000), "");
    size_t files = 0;
    // lstat reports each entry itself rather than what a link points to. Any group or other
    // permission bit, mode & 077, fails the check.
    for (auto const& entry : std::filesystem::recursive_directory_iterator(state.Path("state"))) {
        struct stat status {};
        ASSERT_EQ(::lstat(entry.path().c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 077, 0u) << entry.path() << " " << std::oct << status.st_mode;
        files += S_ISREG(status.st_mode);
    }
    // More regular files than outbox mails, so the walk reached files besides the mails.
    EXPECT_GT(files, Outbox().size());
}

TEST(ServiceStopTest, AStopAtAnyMomentEndsTheServiceAndTheNextStartServes)
{
    // Stopped at once, after 10 ms and after 100 ms of running. The inner block ends the first
    // service before the next one starts on the same folder.
    for (int pause : {0, 10, 100}) {
        SCOPED_TRACE(pause);
        testsupport::TempFolder folder{"quillora-service-stop"};
        {
            testsupport::LocalService service(folder.Path("state"));
            std::this_thread::sleep_for(std::chrono::milliseconds(pause));
            // Ended by the signal itself, not killed after the time-out, and at once.
            auto const start = std::chrono::steady_clock::now();
            // Exit status 0 within the 20 s allowed, and faster than kStopTime.
            EXPECT_EQ(service.Stop(std::chrono::seconds(20)), 0);
            EXPECT_LT(std::chrono::steady_clock::now() - start, kStopTime);
        }
        testsupport::LocalService again(folder.Path("state"));
        httplib::Client page("127.0.0.1", again.Port());
        page.set_read_timeout(20);
        auto const reply = page.Get("/");
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 200);
    }
}

// The workers a burst started end once idle, so that the process goes back to few threads and
// its stop joins no more than those.
TEST(ServiceStopTest, ABurstsWorkersEndOnceIdleAndTheStopStaysQuick)
{
    testsupport::TempFolder folder{"quillora-service-burst"};
    testsupport::LocalService service(folder.Path("state"));
    // The thread count of the service process, read from the "Threads:" line of its status.
    auto const threads = [&] { return static_cast<int>(StatusNumber(service.Pid(), "Threads:")); };
    // Once a request is served, every loop has started.
    httplib::Client page("127.0.0.1", service.Port());
    page.set_read_timeout(20);
    ASSERT_TRUE(page.Get("/"));
    // The baseline is taken only after one request has been served.
    int const idle = threads();
    ASSERT_GT(idle, 0);

    std::atomic<bool> bursting{true};
    std::atomic<int> most{idle};
    std::vector<std::thread> clients;
    // 48 clients send GET / in a loop until bursting is cleared.
    for (int c = 0; c < 48; ++c)
        clients.emplace_back([&] {
            httplib::Client page("127.0.0.1", service.Port());
            page.set_read_timeout(20);
            while (bursting)
                page.Get("/");
        });
    // The result is not checked here. The peak is asserted once the clients are joined, so they
    // are stopped even when no workers appeared.
    testsupport::WaitUntil(
        [&] {
            int const now = threads();
            if (now > most)
                most = now;
            return most > idle + 4;
        },
        std::chrono::seconds(20));
    bursting = false;
    for (auto& client : clients)
        client.join();
    ASSERT_GT(most, idle + 4) << "the burst started no workers";

    // Idle for 5 s, they end; a new request is still served.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return threads() <= idle + 1; }, std::chrono::seconds(20)))
        << threads() << " threads, " << idle << " before the burst of " << most;
    auto const reply = page.Get("/");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);

    auto const start = std::chrono::steady_clock::now();
    EXPECT_EQ(service.Stop(std::chrono::seconds(20)), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, kStopTime);
}

// Each command line must make the service fail to start, which LocalService reports as
// runtime_error within 10 s. "70000" is above the largest TCP port, 65535.
TEST(ServiceOptionsTest, WrongCommandLinesAreRefused)
{
    testsupport::TempFolder state;
    std::vector<std::string> const wrong[] = {
        {"--test-hooks", "--address", "0.0.0.0"},
        {"--port", "http"},
        {"--port", "70000"},
        {"--smtp-url", "http://example.com"},
        {"--smtp-url", "smtp://127.0.0.1:1"},
        {"--nonsense"},
        {"--data"},
    };
    for (auto const& args : wrong) {
        SCOPED_TRACE(args[0]);
        EXPECT_THROW(testsupport::LocalService(state.Path("state"), args, "", std::chrono::seconds(10)),
                     std::runtime_error);
    }
}

TEST(ServiceHooksTest, HooksExistOnlyWithTheTestOption)
{
    testsupport::TempFolder state;
    {
        // Started without --test-hooks, the hook paths answer 404.
        testsupport::LocalService service(state.Path("state"));
        httplib::Client http("127.0.0.1", service.Port());
        auto reset = http.Post("/hooks/reset");
        ASSERT_TRUE(reset);
        EXPECT_EQ(reset->status, 404);
        EXPECT_EQ(http.Get("/hooks/outbox?to=a@example.com")->status, 404);
    }
    testsupport::LocalService service(state.Path("state"), {"--test-hooks"});
    httplib::Client http("127.0.0.1", service.Port());
    // Seeded with a mixed-case address, then read back below through the lower-case one.
    auto seeded = http.Post("/hooks/seed?email=Ann@Example.com&code=SEEDED1&name=Ann");
    ASSERT_TRUE(seeded);
    EXPECT_EQ(seeded->status, 200);
    // An address that is not valid is refused with 400.
    EXPECT_EQ(http.Post("/hooks/seed?email=not-an-address&code=1")->status, 400);
    ServiceClient client(service.Host());
    EXPECT_EQ(
        client.Send("read_username", {{"Email", "ann@example.com"}, {"DeviceID", "SEEDED1"}}).Leaf("Name"),
        "Ann");

    ASSERT_EQ(client.Send("register", {{"Email", "bob@example.com"}}).error, "");
    auto mail = http.Get("/hooks/outbox?to=bob@example.com");
    ASSERT_TRUE(mail);
    EXPECT_EQ(mail->status, 200);
    // rfind(..., 0) == 0 tests that the mail begins with these exact header lines.
    EXPECT_EQ(
        mail->body.rfind("To: bob@example.com\r\nSubject: Quillora device code\r\nKind: DeviceCode\r\n", 0),
        0u);

    EXPECT_EQ(http.Post("/hooks/reset")->status, 200);
    // After the reset the seeded account is unknown, the error text is matched exactly, and Bob's
    // mail is gone from both the hook and the outbox folder.
    EXPECT_EQ(client.Send("read_username", {{"Email", "ann@example.com"}, {"DeviceID", "SEEDED1"}}).error,
              "DeviceID:Not registered Soap error:  1");
    EXPECT_EQ(http.Get("/hooks/outbox?to=bob@example.com")->status, 404);
    EXPECT_TRUE(ReadOutbox(state.Path("state/outbox")).empty());
}

} // namespace
