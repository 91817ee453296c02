// One hostile caller against the service: guessed codes, bounds of mail and persons, requests
// that name another host, connections that hold a worker or many large bodies at once, and mail
// left from before a stop.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include <testsupport/TempFolder.h>
#include <testsupport/WaitUntil.h>

#include "service/AttemptLimits.h"
#include "service/BodyBudget.h"
#include "service/CallerIdentity.h"
#include "service/Database.h"
#include "service/HttpFront.h"
#include "service/MailLimits.h"
#include "service/Service.h"
#include "support/ProcessStatus.h"
#include "support/ServedFront.h"

#if defined(__SANITIZE_ADDRESS__)
#define QUILLORA_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILLORA_TEST_ASAN 1
#endif
#endif
#if QUILLORA_TEST_ASAN
#include <sanitizer/allocator_interface.h>
#endif

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

service::Form MakeForm(Fields const& fields)
{
    service::Form form;
    for (auto const& [name, value] : fields)
        form.AddField(name, value);
    return form;
}

// "" for success, else the reply's ErrorPrefix.
std::string ErrorOf(std::string const& reply)
{
    if (reply.find("<Success>0</Success>") != std::string::npos)
        return "";
    size_t const at = reply.find("<ErrorPrefix>");
    if (at == std::string::npos)
        return "refused";
    size_t const start = at + 13;
    return reply.substr(start, reply.find("</ErrorPrefix>") - start);
}

std::string Between(std::string const& text, std::string const& from, std::string const& to)
{
    size_t const at = text.find(from);
    if (at == std::string::npos)
        return "";
    size_t const start = at + from.size();
    return text.substr(start, text.find(to, start) - start);
}

std::string Joined(std::vector<std::string> const& items, char const* separator)
{
    std::string joined;
    for (auto const& item : items)
        joined += (joined.empty() ? "" : separator) + item;
    return joined;
}

// The files of a folder whose text holds the text.
size_t FilesWith(std::string const& folder, std::string const& text)
{
    std::error_code error;
    size_t count = 0;
    for (auto it = std::filesystem::directory_iterator(folder, error); !error && it != decltype(it)(); ++it) {
        std::ifstream in(it->path(), std::ios::binary);
        std::string const held((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        count += held.find(text) != std::string::npos;
    }
    return count;
}

size_t FilesIn(std::string const& folder)
{
    std::error_code error;
    size_t count = 0;
    for (auto it = std::filesystem::directory_iterator(folder, error); !error && it != decltype(it)(); ++it)
        ++count;
    return count;
}

// The bytes allocated and not yet freed in the whole process.
size_t LiveBytes()
{
#if QUILLORA_TEST_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    struct mallinfo2 const info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

std::string const kTooMany = std::string("DeviceID:") + service::kTooManyWrongCodes;

class HostileCallerTest : public ::testing::Test {
protected:
    void SetUp() override { Open(); }

    void Open()
    {
        svc.reset(); // the state folder is held by one service at a time
        // A caller's wait is long enough that no test is slower than it.
        service::AttemptLimitSettings attempts;
        attempts.firstDelay = std::chrono::minutes(1);
        svc = std::make_unique<service::Service>(
            service::ServiceSettings{folder.Path("state"), "", {}, attempts, {}});
    }

    std::string Call(std::string const& endpoint, Fields const& fields,
                     std::string const& caller = "127.0.0.1")
    {
        return *svc->Handle(service::Area::Production, endpoint, MakeForm(fields), caller);
    }

    // A committed production of the given persons (person i: "Zoë O'Brien i", zoe<i>@example.com),
    // directed by dir@example.com; its production code.
    std::string Production(int persons)
    {
        svc->SeedAccount(service::Area::Production, "dir@example.com", "11111111", "Director");
        std::vector<std::string> personnel;
        for (int i = 0; i < persons; ++i)
            personnel.push_back("Zoë O'Brien " + std::to_string(i) + ",zoe" + std::to_string(i) +
                                "@example.com");
        EXPECT_EQ(ErrorOf(Call("commitproduction",
                               {{"Rg", "dir@example.com"},
                                {"DeviceID", "11111111"},
                                {"OriginalName", "Lady Macbeth"},
                                {"Name", "Lady Macbeth"},
                                {"AddedCharacters", "Офелия"},
                                {"UpdatedPersonnel", Joined(personnel, "]")}})),
                  "");
        return Between(
            Call("getproduction",
                 {{"Rg", "dir@example.com"}, {"DeviceID", "11111111"}, {"OriginalName", "Lady Macbeth"}}),
            "<ProductionCode>", "<");
    }

    std::string Outbox() const { return folder.Path("state/outbox"); }
    // The mails filed that hold the text.
    size_t FiledWith(std::string const& text) const { return FilesWith(Outbox(), text); }

    testsupport::TempFolder folder{"quillora-hostile"};
    std::unique_ptr<service::Service> svc;
};

TEST_F(HostileCallerTest, WrongCodesHoldBackTheirCallerAndUseUpTheCodeButNeverLockOutItsOwner)
{
    struct Case {
        char const* endpoint;
        char const* emailField;
        char const* codeField;
    } const cases[] = {{"getproductions", "Rg", "DeviceID"},
                       {"queryrecordings", "Rg", "ID"},
                       {"getmix", "Rg", "ID"},
                       {"read_username", "Email", "DeviceID"},
                       {"personal", "Email", "DeviceID"}};
    std::string const ann = "Ann.O'Brien@Example.com";
    auto readName = [&](std::string const& code, std::string const& caller) {
        return ErrorOf(Call("read_username", {{"Email", ann}, {"DeviceID", code}}, caller));
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.endpoint);
        Open();
        svc->SeedAccount(service::Area::Production, ann, "22222222", "Ann");
        auto guess = [&](int number, std::string const& caller) {
            return ErrorOf(Call(
                c.endpoint, {{c.emailField, ann}, {c.codeField, std::to_string(90000000 + number)}}, caller));
        };
        // One caller's wrong codes: the first five are checked, then that caller waits.
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(guess(i, "127.0.0.1"), "DeviceID:Not registered");
        EXPECT_EQ(guess(5, "127.0.0.1"), kTooMany);
        // The owner, another caller, is not held back; nor is anyone for another address.
        EXPECT_EQ(readName("22222222", "loopback user 1000"), "");
        EXPECT_EQ(
            ErrorOf(Call("read_username", {{"Email", "bob@example.com"}, {"DeviceID", "1"}}, "127.0.0.1")),
            "DeviceID:Not registered");
        // One wrong code from each of 95 more callers uses the code up, for everyone.
        for (int i = 0; i < 95; ++i)
            EXPECT_EQ(guess(10 + i, "10.0.1." + std::to_string(i)), "DeviceID:Not registered");
        EXPECT_EQ(guess(200, "10.0.2.1"), kTooMany);
        EXPECT_EQ(readName("22222222", "loopback user 1000"), kTooMany);
        // A new code mailed to the owner unlocks the owner at once.
        ASSERT_EQ(ErrorOf(Call("register", {{"Email", ann}}, "loopback user 1000")), "");
        std::string const mail = *svc->LatestMailTo(ann);
        std::string const code = mail.substr(mail.find_first_of("0123456789", mail.find("\r\n\r\n")), 8);
        EXPECT_EQ(ErrorOf(Call("verifycode", {{"Email", ann}, {"DeviceID", code}, {"DeviceID2", "d"}},
                               "loopback user 1000")),
                  "");
        EXPECT_EQ(readName(code, "loopback user 1000"), "");
    }

    // Requests of a program not yet registered, without an address or a code, guess nothing.
    for (int i = 0; i < 200; ++i)
        Call("gettranslations", {{"Rg", ""}, {"DeviceID", ""}, {"Language", "Dutch"}}, "10.0.0.7");
    // One caller guessing across many addresses holds back no one else on the same machine.
    for (int i = 0; i < 200; ++i)
        Call("getproductions", {{"Rg", "x" + std::to_string(i) + "@example.com"}, {"DeviceID", "12345678"}},
             "127.0.0.1");
    svc->SeedAccount(service::Area::Production, "bob@example.com", "33333333", "Bob");
    EXPECT_EQ(
        ErrorOf(Call("read_username", {{"Email", "bob@example.com"}, {"DeviceID", "33333333"}}, "127.0.0.1")),
        "");
}

TEST_F(HostileCallerTest, AStrangersRegistrationsAndWrongCodesUseUpNothingOfOthers)
{
    // A caller without an account floods register with new addresses: it is held back, and new
    // users on other computers still register.
    std::string refusal;
    for (int i = 0; i < 2500 && refusal.empty(); ++i)
        refusal =
            ErrorOf(Call("register", {{"Email", "flood" + std::to_string(i) + "@example.com"}}, "10.0.9.9"));
    EXPECT_EQ(refusal.rfind("Email:", 0), 0u) << refusal;
    EXPECT_EQ(ErrorOf(Call("register", {{"Email", "newcomer@example.com"}}, "10.0.9.10")), "");
    EXPECT_EQ(ErrorOf(Call("register", {{"Email", "neighbour@example.com"}}, "loopback user 1001")), "");

    // A stranger asks codes for Ann's address and guesses them: Ann still gets hers, and verifies.
    std::string const ann = "ann@example.com";
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(ErrorOf(Call("register", {{"Email", ann}}, "loopback user 1002")), "");
    ASSERT_EQ(ErrorOf(Call("register", {{"Email", ann}}, "loopback user 1000")), "");
    std::string const mail = *svc->LatestMailTo(ann);
    std::string const code = mail.substr(mail.find_first_of("0123456789", mail.find("\r\n\r\n")), 8);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(
            ErrorOf(Call("verifycode",
                         {{"Email", ann}, {"DeviceID", std::to_string(10000000 + i)}, {"DeviceID2", "x"}},
                         "loopback user 1002")),
            "DeviceID:This is not the latest code sent to this address");
    EXPECT_EQ(ErrorOf(Call("verifycode", {{"Email", ann}, {"DeviceID", code}, {"DeviceID2", "d"}},
                           "loopback user 1000")),
              "");
}

TEST_F(HostileCallerTest, SixtyFourWrongCodesAtOnceAreAllCounted)
{
    svc->SeedAccount(service::Area::Production, "ann@example.com", "22222222", "Ann");
    std::atomic<int> checked{0};
    std::vector<std::thread> guessers;
    for (int i = 0; i < 64; ++i)
        guessers.emplace_back([&, i] {
            // Each from its own caller, so that only the count of the code holds them.
            std::string const reply = Call(
                "read_username", {{"Email", "ann@example.com"}, {"DeviceID", std::to_string(10000000 + i)}},
                "10.0.3." + std::to_string(i));
            checked += ErrorOf(reply) == kTooMany ? 0 : 1;
        });
    for (auto& guesser : guessers)
        guesser.join();
    EXPECT_EQ(checked, 64);
    // 36 more wrong codes reach the code's bound of 100 exactly: the next check is refused.
    for (int i = 0; i < 36; ++i)
        EXPECT_NE(ErrorOf(Call("read_username", {{"Email", "ann@example.com"}, {"DeviceID", "1"}},
                               "10.0.4." + std::to_string(i))),
                  kTooMany);
    EXPECT_EQ(
        ErrorOf(Call("read_username", {{"Email", "ann@example.com"}, {"DeviceID", "22222222"}}, "10.0.5.1")),
        kTooMany);
}

TEST_F(HostileCallerTest, LongAddressesGuessedLeaveNoKeysBehind)
{
    size_t const before = LiveBytes();
    // Kept whole, these would hold 64 MiB.
    for (int i = 0; i < 16; ++i) {
        std::string address(4 << 20, 'a');
        address[i] = 'b';
        Call("read_username", {{"Email", address}, {"DeviceID", "12345678"}}, "10.0.6." + std::to_string(i));
    }
    EXPECT_LT(LiveBytes(), before + (16 << 20));
}

// The limits on their own, with a clock of the test's.
TEST(AttemptLimitsTest, DelaysGrowWindowsRollAndTheTableStaysBounded)
{
    using Clock = service::AttemptLimits::Clock;
    Clock::time_point at{std::chrono::hours(1000)};
    service::AttemptLimitSettings settings;
    settings.perCode = 12;
    settings.freeGuesses = 2;
    settings.firstDelay = std::chrono::seconds(1);
    settings.longestDelay = std::chrono::seconds(4);
    settings.window = std::chrono::minutes(10);
    settings.maxKeys = 64;
    service::AttemptLimits limits(settings, [&] { return at; });
    service::AttemptKeys const keys("php ann@example.com", "10.0.0.1", "22222222");

    // Two free wrong codes, then waits of 1, 2, 4 and at most 4 seconds.
    EXPECT_TRUE(limits.Admit(keys, false));
    EXPECT_TRUE(limits.Admit(keys, false));
    for (int wait : {1, 2, 4, 4}) {
        at += std::chrono::seconds(wait) - std::chrono::milliseconds(1);
        EXPECT_FALSE(limits.Admit(keys, true)) << wait;
        at += std::chrono::milliseconds(1);
        EXPECT_TRUE(limits.Admit(keys, false)) << wait;
    }
    // A right code ends the delay; the code's count stays.
    at += std::chrono::seconds(4);
    EXPECT_TRUE(limits.Admit(keys, true));
    EXPECT_TRUE(limits.Admit(keys, false));

    // Seven wrong codes so far; five more from other callers reach the bound of 12.
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(limits.Admit(
            service::AttemptKeys("php ann@example.com", "c" + std::to_string(i), "22222222"), false));
    service::AttemptKeys const owner("php ann@example.com", "owner", "22222222");
    EXPECT_FALSE(limits.Admit(owner, true));
    // The window rolls rather than resets: just past its end most of the count is still there,
    // and it is gone only a whole window later.
    at = Clock::time_point(std::chrono::duration_cast<Clock::duration>(
        (at.time_since_epoch() / settings.window + 1) * settings.window + std::chrono::seconds(1)));
    EXPECT_FALSE(limits.Admit(owner, true));
    at += settings.window / 2;
    EXPECT_TRUE(limits.Admit(owner, true));
    // Another code of the same address is not held back at all.
    EXPECT_TRUE(limits.Admit(service::AttemptKeys("php ann@example.com", "10.0.0.1", "33333333"), true));

    // Many keys: the table keeps at most its bound.
    for (int i = 0; i < 1000; ++i)
        limits.Admit(service::AttemptKeys("php x" + std::to_string(i) + "@example.com", "10.0.0.2", ""),
                     false);
    EXPECT_LE(limits.Keys(), settings.maxKeys);
}

TEST_F(HostileCallerTest, GuessedProductionAndCrewCodesBlockTheAccount)
{
    std::string const production = Production(2);
    svc->SeedAccount(service::Area::Production, "eve@example.com", "44444444", "Eve");
    Fields const eve = {{"Rg", "eve@example.com"}, {"DeviceID", "44444444"}};
    for (int guess = 0; guess < 5; ++guess) {
        Fields crew = eve, code = eve;
        crew.insert(crew.end(),
                    {{"ProductionCode", production}, {"CrewCode", "C00000000" + std::to_string(guess)}});
        code.insert(code.end(),
                    {{"ProductionCode", "P00000000" + std::to_string(guess)}, {"CrewCode", "C1"}});
        EXPECT_EQ(ErrorOf(Call("acceptinvite", crew)).rfind("CrewCode:", 0), 0u);
        EXPECT_EQ(ErrorOf(Call("acceptinvite", code)).rfind("ProductionCode:", 0), 0u);
    }
    EXPECT_EQ(ErrorOf(Call("getproductions", eve, "10.0.0.5")), kTooMany);
}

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

// A socket listening on a free loopback port, address set to it; -1 when none could be made.
int LoopbackListener(int backlog, sockaddr_in& address)
{
    int const listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    address = sockaddr_in{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, backlog) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (listener >= 0)
            ::close(listener);
        return -1;
    }
    return listener;
}

TEST(CallerIdentityTest, ALoopbackCallerIsTheUserAtTheOtherEndWhateverItsSourceAddress)
{
    sockaddr_in address{};
    int const listener = LoopbackListener(4, address);
    ASSERT_GE(listener, 0);
    for (char const* source : {"127.0.0.1", "127.0.0.2", "127.9.8.7"}) {
        SCOPED_TRACE(source);
        int const caller = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        ::inet_pton(AF_INET, source, &from.sin_addr);
        ASSERT_EQ(::bind(caller, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
        ASSERT_EQ(::connect(caller, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        int const accepted = ::accept(listener, nullptr, nullptr);
        sockaddr_in remote{}, local{};
        socklen_t n = sizeof remote;
        ::getpeername(accepted, reinterpret_cast<sockaddr*>(&remote), &n);
        n = sizeof local;
        ::getsockname(accepted, reinterpret_cast<sockaddr*>(&local), &n);
        // Without the kernel's socket diagnostics, its table of sockets tells the same.
        for (bool diagnostics : {true, false})
            EXPECT_EQ(service::CallerIdentity(source, ntohs(remote.sin_port), "127.0.0.1",
                                              ntohs(local.sin_port), diagnostics),
                      "loopback user " + std::to_string(::getuid()))
                << diagnostics;
        ::close(accepted);
        ::close(caller);
    }
    ::close(listener);
    // A loopback caller whose connection is gone is still one caller; others are their address, an
    // IPv6 one its /64 network.
    EXPECT_EQ(service::CallerIdentity("127.0.0.5", 1, "127.0.0.1", 1), "loopback");
    EXPECT_EQ(service::CallerIdentity("192.0.2.7", 1, "192.0.2.1", 1), "192.0.2.7");
    EXPECT_EQ(service::CallerIdentity("2001:db8:1:2:aaaa::1", 1, "2001:db8::1", 1), "2001:db8:1:2::/64");
}

TEST(HostNames, OnlyTheServicesOwnNamesAreAccepted)
{
    struct Case {
        char const* host;
        bool own;
    } const cases[] = {{"127.0.0.1:8740", true},
                       {"127.0.0.1", true},
                       {"localhost:8740", true},
                       {"LocalHost", true},
                       {"[::1]:8740", true},
                       {"127.1.2.3:80", true},
                       {"192.168.1.5:8740", true},
                       {"evil.example:8740", false},
                       {"", false},
                       {"127.0.0.1.evil.example", false},
                       {"[::1]x", false},
                       {"localhost.evil:1", false}};
    for (auto const& c : cases)
        EXPECT_EQ(service::IsOwnHost(c.host, "192.168.1.5"), c.own) << c.host;
}

// The service in this process behind its HTTP front on a free loopback port.
class FrontTest : public HostileCallerTest {
protected:
    void Serve(service::FrontSettings settings)
    {
        served.Serve(*svc, settings);
        port = served.port;
    }
    // Settings under which other users' bodies that stall without a byte keep their shares for
    // as long as a test lasts.
    static service::FrontSettings StalledBodiesKeepTheirShares()
    {
        service::FrontSettings settings;
        settings.rateWindow = std::chrono::seconds(60);
        settings.requestTime = std::chrono::seconds(60);
        return settings;
    }
    void TearDown() override { served.Stop(); }

    int Status(std::string const& host)
    {
        httplib::Client client("127.0.0.1", port);
        client.set_connection_timeout(20);
        client.set_read_timeout(20);
        httplib::Headers headers = {{"Host", host}};
        auto reply = client.Post("/php/read_username.php", headers,
                                 httplib::MultipartFormDataItems{{"Email", "ann@example.com", "", ""}});
        return reply ? reply->status : -1;
    }

    int Connect() const { return served.Connect(); }

    // The fields of Ann's upload of a piece of Hamlet.
    static Fields PieceFields(std::string const& production, size_t size, int label, int total)
    {
        return Fields{{"Rg", "ann@example.com"},
                      {"ID", "22222222"},
                      {"DatSize", std::to_string(size)},
                      {"DatName", production + "_Hamlet"},
                      {"TotalDats", std::to_string(total)},
                      {"DatLabel", std::to_string(label)},
                      {"ProductionCode", production},
                      {"Character", "Hamlet"}};
    }

    // The director's request for Hamlet's first piece, as the program sends it.
    static std::string PieceRequest()
    {
        std::string const form =
            "--b\r\nContent-Disposition: form-data; name=\"Rg\"\r\n\r\ndir@example.com\r\n"
            "--b\r\nContent-Disposition: form-data; name=\"ID\"\r\n\r\n11111111\r\n"
            "--b\r\nContent-Disposition: form-data; name=\"OriginalName\"\r\n\r\nHamlet\r\n"
            "--b\r\nContent-Disposition: form-data; name=\"Character\"\r\n\r\nHamlet\r\n"
            "--b\r\nContent-Disposition: form-data; name=\"Filenumber\"\r\n\r\n1\r\n--b--\r\n";
        return "POST /php/getrecordings.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
               "multipart/form-data; boundary=b\r\nContent-Length: " +
            std::to_string(form.size()) + "\r\n\r\n" + form;
    }

    // Ann, principal of Hamlet, has a version of the piece for the director to collect; the
    // production code.
    std::string HamletWithAPiece(std::string const& piece)
    {
        auto area = service::Area::Production;
        svc->SeedAccount(area, "dir@example.com", "11111111", "Director");
        svc->SeedAccount(area, "ann@example.com", "22222222", "Ann");
        std::string const commit = Call("commitproduction",
                                        {{"Rg", "dir@example.com"},
                                         {"DeviceID", "11111111"},
                                         {"OriginalName", "Hamlet"},
                                         {"Name", "Hamlet"},
                                         {"AddedCharacters", "Hamlet"},
                                         {"UpdatedPersonnel", "Ann O'Brien,ann@example.com"},
                                         {"UpdatedActingRoles", "Ann O'Brien,Hamlet,p"}});
        std::string const production =
            Between(Call("getproduction",
                         {{"Rg", "dir@example.com"}, {"DeviceID", "11111111"}, {"OriginalName", "Hamlet"}}),
                    "<ProductionCode>", "<");
        EXPECT_EQ(ErrorOf(Call("acceptinvite",
                               {{"Rg", "ann@example.com"},
                                {"DeviceID", "22222222"},
                                {"ProductionCode", production},
                                {"CrewCode", Between(commit, "Code=\"", "\"")}})),
                  "");
        service::Form first = MakeForm(PieceFields(production, piece.size(), 1, 1));
        first.SetFile("userfile", "transfer.dat", piece);
        std::string const error = ErrorOf(*svc->Handle(area, "recordings", first, "127.0.0.1"));
        EXPECT_EQ(error, "");
        return error.empty() ? production : std::string();
    }

    servicetest::ServedFront served;
    int port = 0;
};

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

TEST_F(FrontTest, ARequestNamingAnotherHostIsRefused)
{
    Serve({});
    EXPECT_EQ(Status("127.0.0.1:" + std::to_string(port)), 200);
    EXPECT_EQ(Status("localhost:" + std::to_string(port)), 200);
    EXPECT_EQ(Status("rebound.example:" + std::to_string(port)), 403);

    // A refused request whose body is a request to the service's own name gets the refusal
    // alone, and its connection is closed.
    std::string const inner =
        "POST /php/read_username.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n";
    std::string const outer =
        "POST /php/read_username.php HTTP/1.1\r\nHost: rebound.example\r\nContent-Length: " +
        std::to_string(inner.size()) + "\r\n\r\n" + inner;
    int const s = Connect();
    ::send(s, outer.data(), outer.size(), MSG_NOSIGNAL);
    timeval wait{20, 0};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::string replies;
    char buffer[1024];
    for (ssize_t n; (n = ::recv(s, buffer, sizeof buffer, 0)) > 0;)
        replies.append(buffer, static_cast<size_t>(n));
    ::close(s);
    EXPECT_EQ(replies.rfind("HTTP/1.1 403", 0), 0u) << replies;
    EXPECT_EQ(replies.find("HTTP/1.1", 1), std::string::npos) << replies;
}

TEST_F(FrontTest, SlowAndIdleConnectionsDoNotHoldTheWorkers)
{
    service::FrontSettings settings;
    settings.threads = 2;
    settings.idleTime = std::chrono::milliseconds(1500);
    settings.headTime = std::chrono::milliseconds(1500);
    Serve(settings);
    // Two callers hold both workers, each sending a head a byte at a time.
    std::atomic<bool> done{false};
    int const sockets[] = {Connect(), Connect()};
    std::vector<std::thread> trickles;
    for (int s : sockets)
        trickles.emplace_back([&done, s] {
            std::string const head =
                "POST /php/read_username.php HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: " +
                std::string(400, 'p');
            for (size_t i = 0; i < head.size() && !done; ++i) {
                if (::send(s, &head[i], 1, MSG_NOSIGNAL) != 1)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    EXPECT_TRUE(testsupport::WaitUntil([&] { return served.Held().connections >= std::size(sockets); },
                                       std::chrono::seconds(30)));
    EXPECT_EQ(Status("127.0.0.1"), 200);
    done = true;
    for (auto& trickle : trickles)
        trickle.join();
    for (int s : sockets)
        ::close(s);
}

} // namespace

namespace {

TEST_F(FrontTest, SixtyFourKeptAliveClientsMixingPiecesAndABystanderBesideTheLargestRequest)
{
    Serve({});
    std::string const piece(4u << 20, 'Q');
    std::string const production = HamletWithAPiece(piece);
    ASSERT_NE(production, "");
    auto pieceFields = [&](int label, int total) {
        return PieceFields(production, piece.size(), label, total);
    };

    std::atomic<int> failures{0};
    auto client = [this] {
        auto c = std::make_unique<httplib::Client>("127.0.0.1", port);
        c->set_keep_alive(true);
        c->set_connection_timeout(15);
        c->set_read_timeout(15);
        c->set_write_timeout(15);
        return c;
    };
    auto post = [&](httplib::Client& c, char const* endpoint, Fields const& fields, std::string const* file) {
        httplib::MultipartFormDataItems items;
        for (auto const& [name, value] : fields)
            items.push_back({name, value, "", ""});
        if (file)
            items.push_back({"userfile", *file, "transfer.dat", "application/octet-stream"});
        auto reply = c.Post((std::string("/php/") + endpoint + ".php").c_str(), items);
        if (!reply || reply->status != 200 || ErrorOf(reply->body) != "") {
            ADD_FAILURE() << endpoint << ": "
                          << (reply ? ErrorOf(reply->body) : httplib::to_string(reply.error()));
            ++failures;
        }
        return reply ? reply->body.size() : 0;
    };
    std::vector<std::thread> clients;
    for (int i = 0; i < 64; ++i)
        clients.emplace_back([&, i] {
            auto c = client();
            Fields const small = {{"Email", "ann@example.com"}, {"DeviceID", "22222222"}};
            post(*c, "read_username", small, nullptr);
            if (i % 8 == 0) {
                post(*c, "recordings", pieceFields(i / 8 + 1, 8), &piece);
            } else if (i % 8 == 1) {
                if (post(*c, "getrecordings",
                         {{"Rg", "dir@example.com"},
                          {"ID", "11111111"},
                          {"OriginalName", "Hamlet"},
                          {"Character", "Hamlet"},
                          {"Filenumber", "1"}},
                         nullptr) < piece.size())
                    ++failures;
            }
            post(*c, "read_username", small, nullptr);
        });

    // Meanwhile one caller sends the largest body the service reads, a slice at a time, and a
    // bystander is answered while it does.
    int const large = Connect();
    std::string const request = "POST /php/read_username.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                                "multipart/form-data; boundary=b\r\nContent-Length: " +
        std::to_string(service::kMaxBody) + "\r\n\r\n" + std::string(service::kMaxBody, 'x');
    std::atomic<size_t> sent{0};
    std::thread sender([&] {
        while (sent < request.size()) {
            size_t const slice = std::min<size_t>(64 * 1024, request.size() - sent);
            ssize_t const n = ::send(large, request.data() + sent, slice, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            sent += static_cast<size_t>(n);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    testsupport::WaitUntil([&] { return sent > request.size() / 8; }, std::chrono::seconds(15));
    EXPECT_EQ(Status("127.0.0.1"), 200);
    sender.join();
    EXPECT_EQ(sent, request.size());
    char reply[64] = {};
    timeval wait{30, 0};
    ::setsockopt(large, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    EXPECT_GT(::recv(large, reply, sizeof reply - 1, 0), 0);
    EXPECT_EQ(std::string(reply).rfind("HTTP/1.1 200", 0), 0u) << reply;
    ::close(large);

    for (auto& thread : clients)
        thread.join();
    EXPECT_EQ(failures, 0);
}

TEST_F(FrontTest, CallersThatNeverReadTheirRepliesHoldNoOneBackAndAreDropped)
{
    service::FrontSettings settings;
    settings.rateWindow = std::chrono::milliseconds(1000);
    Serve(settings);
    std::string const piece(4u << 20, 'Q');
    ASSERT_NE(HamletWithAPiece(piece), "");
    // Twenty callers ask for the 4 MiB piece on sockets that take little, and never read.
    std::string const request = PieceRequest();
    std::vector<int> sockets;
    for (int i = 0; i < 20; ++i) {
        int const s = ::socket(AF_INET, SOCK_STREAM, 0);
        int const small = 4096;
        ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::send(s, request.data(), request.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(request.size()));
        sockets.push_back(s);
    }
    // Everyone else is answered meanwhile, each at once.
    for (int i = 0; i < 5; ++i) {
        auto const start = std::chrono::steady_clock::now();
        EXPECT_EQ(Status("127.0.0.1"), 200);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    }
    // The replies not taken are dropped: the service ends those connections.
    auto closed = [&] {
        return std::all_of(sockets.begin(), sockets.end(), [](int s) {
            tcp_info info{};
            socklen_t length = sizeof info;
            return ::getsockopt(s, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 &&
                info.tcpi_state != TCP_ESTABLISHED;
        });
    };
    EXPECT_TRUE(testsupport::WaitUntil(closed, std::chrono::seconds(30)));
    for (int s : sockets)
        ::close(s);
}

// A director collecting many pieces at once on connections that take little at a time: past the
// replies one caller may hold, its next requests wait for those taken, and every one is answered.
TEST_F(FrontTest, ACallersRepliesPastItsBoundWaitTheirTurnAndAreAllAnswered)
{
    service::FrontSettings settings;
    settings.callerReplyBytes = 8u << 20;
    settings.callerRequests = 2;
    Serve(settings);
    std::string const piece(4u << 20, 'Q');
    ASSERT_NE(HamletWithAPiece(piece), "");
    std::string const request = PieceRequest();
    // All sent before any reply is read: two replies fill the bound, the rest wait. The sockets
    // take little more than a window at a time (a smaller one slows loopback to a crawl).
    constexpr int kPieces = 10;
    std::vector<int> sockets;
    for (int i = 0; i < kPieces; ++i) {
        int const s = Connect();
        int const small = 64 * 1024;
        ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        ASSERT_EQ(::send(s, request.data(), request.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(request.size()));
        sockets.push_back(s);
    }
    auto answered = [&] {
        return std::count_if(sockets.begin(), sockets.end(), [](int s) {
            pollfd one{s, POLLIN, 0};
            return ::poll(&one, 1, 0) == 1;
        });
    };
    ASSERT_TRUE(testsupport::WaitUntil([&] { return answered() >= 2; }, std::chrono::seconds(30)));
    // Those built while the first were made count too: at most the requests served at once more.
    EXPECT_LE(answered(), 4);
    std::vector<std::string> replies(kPieces);
    std::vector<std::thread> readers;
    for (int i = 0; i < kPieces; ++i)
        readers.emplace_back([&, i] {
            std::string& reply = replies[static_cast<size_t>(i)];
            pollfd one{sockets[static_cast<size_t>(i)], POLLIN, 0};
            char buffer[64 * 1024];
            // Each whole reply is the piece and its frame; a poll of at most 30 s a read.
            while (reply.size() < piece.size() && ::poll(&one, 1, 30000) == 1) {
                ssize_t const n = ::recv(one.fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                reply.append(buffer, static_cast<size_t>(n));
            }
        });
    for (auto& reader : readers)
        reader.join();
    for (int i = 0; i < kPieces; ++i) {
        std::string const& reply = replies[static_cast<size_t>(i)];
        EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << i << ": " << reply.substr(0, 200);
        EXPECT_GE(reply.size(), piece.size()) << i;
        ::close(sockets[static_cast<size_t>(i)]);
    }
}

// A cast member's take of many pieces, sent at once on as many connections and each slowly (a slow
// line or disk): past her share of bodies the rest wait for it, however long, and every piece is
// kept.
TEST_F(FrontTest, UploadsPastTheCallersShareOfBodiesWaitForItAndAreAllKept)
{
    service::FrontSettings settings;
    // Her bodies always bring bytes, so a short bound on a caller whose bodies bring none refuses
    // none of hers.
    settings.bodyWait = std::chrono::milliseconds(1000);
    settings.callerBodyBytes = 8u << 20;
    Serve(settings);
    std::string const production = HamletWithAPiece(std::string(4, 'Q'));
    ASSERT_NE(production, "");
    // Six pieces of 3 MiB: two fit in her share of 8 MiB, so four wait 1.4 s or more.
    constexpr int kPieces = 6;
    size_t const size = 3u << 20;
    std::vector<std::string> replies(kPieces);
    std::vector<std::thread> senders;
    for (int i = 0; i < kPieces; ++i)
        senders.emplace_back([&, i] {
            std::string form;
            for (auto const& [name, value] : PieceFields(production, size, i + 1, kPieces))
                form +=
                    "--b\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
            form += "--b\r\nContent-Disposition: form-data; name=\"userfile\"; filename=\"transfer.dat\"\r\n"
                    "Content-Type: application/octet-stream\r\n\r\n" +
                std::string(size, static_cast<char>('A' + i)) + "\r\n--b--\r\n";
            std::string const request =
                "POST /php/recordings.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                "multipart/form-data; boundary=b\r\nContent-Length: " +
                std::to_string(form.size()) + "\r\n\r\n" + form;
            int const s = Connect();
            timeval wait{30, 0};
            ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
            ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            // 64 KiB each 30 ms: at least 1.4 s a piece.
            for (size_t sent = 0; sent < request.size();) {
                ssize_t const n = ::send(s, request.data() + sent,
                                         std::min<size_t>(64 * 1024, request.size() - sent), MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += static_cast<size_t>(n);
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
            }
            char buffer[4096];
            for (ssize_t n; (n = ::recv(s, buffer, sizeof buffer, 0)) > 0;) {
                replies[static_cast<size_t>(i)].append(buffer, static_cast<size_t>(n));
                if (replies[static_cast<size_t>(i)].find("</Success>") != std::string::npos ||
                    replies[static_cast<size_t>(i)].find("</ErrorPrefix>") != std::string::npos)
                    break;
            }
            ::close(s);
        });
    for (auto& sender : senders)
        sender.join();
    for (int i = 0; i < kPieces; ++i) {
        std::string const& reply = replies[static_cast<size_t>(i)];
        EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << i << ": " << reply;
        EXPECT_EQ(ErrorOf(reply), "") << i << ": " << reply;
    }
    // The director collects each piece as it was sent.
    for (int i = 0; i < kPieces; ++i) {
        std::string const piece = Call("getrecordings",
                                       {{"Rg", "dir@example.com"},
                                        {"ID", "11111111"},
                                        {"OriginalName", "Hamlet"},
                                        {"Character", "Hamlet"},
                                        {"Filenumber", std::to_string(i + 1)}});
        EXPECT_NE(piece.find(std::string(size, static_cast<char>('A' + i))), std::string::npos)
            << i << ": " << piece.substr(0, 200);
    }
}

} // namespace

namespace {

using servicetest::ResidentBytes;

TEST(BodyBudgets, ALargeBodyLeavesTheReserveToSmallOnesAndWaitsForAShareGivenBack)
{
    service::BodyBudget budget(20u << 20, 4u << 20);
    auto const now = std::chrono::steady_clock::now;
    auto const running = [] { return false; };
    EXPECT_TRUE(budget.Take(8u << 20, now(), running));
    EXPECT_TRUE(budget.Take(8u << 20, now(), running));
    EXPECT_FALSE(budget.Take(1u << 20, now(), running));
    EXPECT_FALSE(budget.Take(1u << 20, now() + std::chrono::seconds(30), [] { return true; }));
    EXPECT_TRUE(budget.Take(service::BodyBudget::kSmallBody, now(), running));
    budget.Give(service::BodyBudget::kSmallBody);
    EXPECT_FALSE(budget.Take(17u << 20, now() + std::chrono::seconds(30), running));
    std::thread giver([&] { budget.Give(8u << 20); });
    EXPECT_TRUE(budget.Take(8u << 20, now() + std::chrono::seconds(30), running));
    giver.join();
    EXPECT_EQ(budget.Held(), 16u << 20);
}

// A caller holding more than one largest body leaves the room of one to callers holding less.
TEST(BodyBudgets, TheRoomOfOneLargestBodyIsKeptForCallersHoldingLittle)
{
    service::BodyBudget budget(40u << 20, 4u << 20, 8u << 20);
    auto const now = std::chrono::steady_clock::now;
    auto const running = [] { return false; };
    // The bodies of a caller holding more than 8 MiB with them fit up to 28 MiB held in all.
    EXPECT_TRUE(budget.Take(8u << 20, now(), running, 0));
    EXPECT_TRUE(budget.Take(8u << 20, now(), running, 8u << 20));
    EXPECT_TRUE(budget.Take(8u << 20, now(), running, 16u << 20));
    EXPECT_FALSE(budget.Take(8u << 20, now(), running, 24u << 20));
    EXPECT_TRUE(budget.Take(4u << 20, now(), running, 24u << 20));
    EXPECT_FALSE(budget.Take(1u << 20, now(), running, 28u << 20));
    // Another caller holding nothing, or less than one largest body with it, still finds room.
    EXPECT_TRUE(budget.Take(4u << 20, now(), running, 0));
    EXPECT_TRUE(budget.Take(4u << 20, now(), running, 4u << 20));
    EXPECT_FALSE(budget.Take(1u << 20, now(), running, 0));
    // Small bodies still take the last reserve.
    EXPECT_TRUE(budget.Take(service::BodyBudget::kSmallBody, now(), running, 36u << 20));
    EXPECT_EQ(budget.Held(), (36u << 20) + service::BodyBudget::kSmallBody);
}

TEST_F(FrontTest, ManyLargestBodiesAtOnceStayWithinTheBudgetAndABystanderIsAnswered)
{
    service::FrontSettings settings;
    // Room for two of the largest bodies beside the small requests of 128 workers: one for this
    // caller, one kept for a caller holding none.
    settings.bodyBudget = 24u << 20;
    settings.bodyWait = std::chrono::milliseconds(1000);
    // The two bodies taken stall at their last byte; here they keep their shares meanwhile.
    settings.rateWindow = std::chrono::seconds(60);
    Serve(settings);

    // One caller on 40 connections sends the largest body on each, all but its last byte, and
    // then waits.
    std::string const head = "POST /php/read_username.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                             "multipart/form-data; boundary=b\r\nContent-Length: " +
        std::to_string(service::kMaxBody) + "\r\n\r\n";
    std::string const body(service::kMaxBody - 1, 'x');
    struct Caller {
        std::atomic<bool> sent{false};
        std::atomic<bool> closed{false};
        std::string reply; // read once closed
    };
    std::vector<Caller> callers(40);
    std::atomic<bool> done{false};
    size_t const before = ResidentBytes();
    std::vector<std::thread> threads;
    for (auto& caller : callers)
        threads.emplace_back([&, s = Connect()] {
            ::fcntl(s, F_SETFL, O_NONBLOCK);
            size_t const total = head.size() + body.size();
            size_t offset = 0;
            char buffer[1024];
            while (!done) {
                pollfd one{s, static_cast<short>(POLLIN | (offset < total ? POLLOUT : 0)), 0};
                if (::poll(&one, 1, 50) <= 0)
                    continue;
                if (one.revents & (POLLIN | POLLHUP | POLLERR)) {
                    ssize_t const n = ::recv(s, buffer, sizeof buffer, 0);
                    if (n > 0)
                        caller.reply.append(buffer, static_cast<size_t>(n));
                    else if (n == 0 || errno != EAGAIN)
                        break;
                } else if (one.revents & POLLOUT) {
                    bool const inHead = offset < head.size();
                    char const* from = inHead ? head.data() + offset : body.data() + (offset - head.size());
                    size_t const left = inHead ? head.size() - offset : total - offset;
                    ssize_t const n = ::send(s, from, std::min<size_t>(left, 256 * 1024), MSG_NOSIGNAL);
                    if (n > 0)
                        offset += static_cast<size_t>(n);
                    else if (errno != EAGAIN)
                        break;
                    caller.sent = offset == total;
                }
            }
            ::close(s);
            caller.closed = true;
        });
    auto count = [&](auto has) {
        return static_cast<size_t>(std::count_if(callers.begin(), callers.end(), has));
    };
    size_t peak = before;
    bool const settled = testsupport::WaitUntil(
        [&] {
            peak = std::max(peak, ResidentBytes());
            return count([](Caller const& c) { return c.sent || c.closed; }) == callers.size();
        },
        std::chrono::seconds(60));
    EXPECT_TRUE(settled);
    // The body taken is held in full; the rest are refused before they are read.
    bool const refused = testsupport::WaitUntil(
        [&] {
            peak = std::max(peak, ResidentBytes());
            return count([](Caller const& c) { return c.closed.load(); }) == callers.size() - 1;
        },
        std::chrono::seconds(60));
    EXPECT_TRUE(refused);
    EXPECT_LT(peak - before, settings.bodyBudget + (32u << 20)) << "before " << before << ", peak " << peak;
    EXPECT_EQ(Status("127.0.0.1"), 200);
    done = true;
    for (auto& thread : threads)
        thread.join();
    for (auto const& caller : callers)
        if (!caller.reply.empty()) {
            EXPECT_EQ(caller.reply.rfind("HTTP/1.1 503", 0), 0u) << caller.reply;
            EXPECT_NE(caller.reply.find("Retry-After: 1\r\n"), std::string::npos) << caller.reply;
            EXPECT_NE(caller.reply.find("Connection: close\r\n"), std::string::npos) << caller.reply;
        }
}

TEST_F(FrontTest, ABodyForNoEndpointIsRefusedBeforeItIsRead)
{
    Serve({});
    struct Case {
        char const* head;
        char const* reply;
    } const cases[] = {
        {"POST /elsewhere HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 200000000\r\n\r\n", "HTTP/1.1 413"},
        {"POST /hooks/seed HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: Chunked\r\n\r\n",
         "HTTP/1.1 411"},
        {"PUT /elsewhere HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 411"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.head);
        int const s = Connect();
        ::send(s, c.head, std::strlen(c.head), MSG_NOSIGNAL);
        timeval wait{20, 0};
        ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        char reply[64] = {};
        EXPECT_GT(::recv(s, reply, sizeof reply - 1, 0), 0);
        EXPECT_EQ(std::string(reply).rfind(c.reply, 0), 0u) << reply;
        ::close(s);
    }
}

} // namespace

namespace {

TEST_F(FrontTest, RequestsThatOnlyAWebPageSendsAreRefused)
{
    service::FrontSettings settings;
    settings.testHooks = true;
    Serve(settings);
    svc->SeedAccount(service::Area::Production, "ann@example.com", "22222222", "Ann");
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(20);
    client.set_read_timeout(20);
    std::string const form =
        "--b\r\nContent-Disposition: form-data; name=\"Email\"\r\n\r\nann@example.com\r\n--b--\r\n";
    struct Case {
        char const* what;
        httplib::Headers headers;
        char const* type;
        int status;
    } const cases[] = {
        {"the program's form", {}, "multipart/form-data; boundary=b", 200},
        {"a form posted by another site",
         {{"Origin", "https://evil.example"}},
         "multipart/form-data; boundary=b",
         403},
        {"a form posted by a local page", {{"Origin", "null"}}, "multipart/form-data; boundary=b", 403},
        {"a fetch of another site",
         {{"Sec-Fetch-Site", "cross-site"}},
         "multipart/form-data; boundary=b",
         403},
        {"a plain form", {}, "application/x-www-form-urlencoded", 415},
        {"text", {}, "text/plain", 415},
    };
    size_t const mails = FilesIn(Outbox());
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto reply = client.Post("/php/register.php", c.headers, form, c.type);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, c.status);
    }
    EXPECT_EQ(FilesIn(Outbox()), mails + 1);
    // Nor may another site's page reset the tester's state.
    auto reset = client.Post("/hooks/reset", {{"Origin", "https://evil.example"}}, "", "text/plain");
    ASSERT_TRUE(reset);
    EXPECT_EQ(reset->status, 403);
    EXPECT_EQ(ErrorOf(Call("read_username", {{"Email", "ann@example.com"}, {"DeviceID", "22222222"}})), "");
}

TEST_F(FrontTest, TheServicesOwnAddressAnswersWithAPage)
{
    Serve({});
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(20);
    client.set_read_timeout(20);
    auto page = client.Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(page->body.find("<title>Quillora</title>"), std::string::npos);
    // run.sh knows the service by this line (scripts/local-service.sh).
    EXPECT_NE(page->body.find("<meta name=\"generator\" content=\"quillora-service\">"), std::string::npos);
    auto head = client.Head("/");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
}

} // namespace

namespace {

// How soon a well-behaved caller is answered whatever others do; the sanitizers' builds run
// several times slower.
#if QUILLORA_TEST_ASAN
constexpr std::chrono::seconds kAnswerTime{10};
#else
constexpr std::chrono::seconds kAnswerTime{1};
#endif

// Other users of this machine, as the kernel tells the owner of a socket.
constexpr unsigned kStranger = 65534;
constexpr unsigned kSecondStranger = 65533;

// Connections of such a user to the front: sockets made on a thread whose file-system user is
// theirs (only root may do so).
std::vector<int> StrangerConnections(int port, size_t count, int receiveBuffer = 0, unsigned user = kStranger)
{
    std::vector<int> sockets;
    std::thread([&] {
        ::syscall(SYS_setfsuid, user);
        for (size_t i = 0; i < count; ++i) {
            int const s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (receiveBuffer > 0)
                ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<uint16_t>(port));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (s >= 0 && ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
                sockets.push_back(s);
            else if (s >= 0)
                ::close(s);
        }
    }).join();
    return sockets;
}

// Who the front takes a client socket's caller to be.
std::string CallerOf(int s)
{
    sockaddr_in local{}, remote{};
    socklen_t length = sizeof local;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&local), &length);
    length = sizeof remote;
    ::getpeername(s, reinterpret_cast<sockaddr*>(&remote), &length);
    char from[INET_ADDRSTRLEN] = "", to[INET_ADDRSTRLEN] = "";
    ::inet_ntop(AF_INET, &local.sin_addr, from, sizeof from);
    ::inet_ntop(AF_INET, &remote.sin_addr, to, sizeof to);
    return service::CallerIdentity(from, ntohs(local.sin_port), to, ntohs(remote.sin_port));
}

// Another user's connection closed at its end before it is accepted, as a reconnect flood leaves
// them: its socket lingers with no owner, which the kernel gives as root's; the front takes it for
// the unknown loopback caller, never for root.
TEST(CallerIdentityTest, AConnectionClosedAtItsEndIsNoUsersOwn)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root makes sockets of another user";
    sockaddr_in address{};
    int const listener = LoopbackListener(16, address);
    ASSERT_GE(listener, 0);
    std::vector<int> const closed = StrangerConnections(ntohs(address.sin_port), 1);
    ASSERT_EQ(closed.size(), 1u);
    int const accepted = ::accept(listener, nullptr, nullptr);
    ::close(closed[0]);
    char byte = 0;
    EXPECT_EQ(::recv(accepted, &byte, 1, 0), 0); // the caller's end is closed
    sockaddr_in remote{}, local{};
    socklen_t n = sizeof remote;
    ::getpeername(accepted, reinterpret_cast<sockaddr*>(&remote), &n);
    n = sizeof local;
    ::getsockname(accepted, reinterpret_cast<sockaddr*>(&local), &n);
    for (bool diagnostics : {true, false})
        EXPECT_EQ(service::CallerIdentity("127.0.0.1", ntohs(remote.sin_port), "127.0.0.1",
                                          ntohs(local.sin_port), diagnostics),
                  "loopback")
            << diagnostics;
    ::close(accepted);
    ::close(listener);
}

// Without the kernel's socket diagnostics the table of sockets is searched: among a thousand
// connections of two users, each one's owner is found.
TEST(CallerIdentityTest, AmongManyConnectionsOfTwoUsersTheTableTellsEachOwner)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root makes sockets of another user";
    sockaddr_in address{};
    int const listener = LoopbackListener(4096, address);
    ASSERT_GE(listener, 0);
    int const port = ntohs(address.sin_port);
    std::vector<int> const theirs = StrangerConnections(port, 500);
    std::vector<int> ours;
    for (int i = 0; i < 500; ++i) {
        int const s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ours.push_back(s);
    }
    ASSERT_EQ(theirs.size(), 500u);
    auto owner = [](int s) {
        sockaddr_in local{}, remote{};
        socklen_t n = sizeof local;
        ::getsockname(s, reinterpret_cast<sockaddr*>(&local), &n);
        n = sizeof remote;
        ::getpeername(s, reinterpret_cast<sockaddr*>(&remote), &n);
        char from[INET_ADDRSTRLEN] = "", to[INET_ADDRSTRLEN] = "";
        ::inet_ntop(AF_INET, &local.sin_addr, from, sizeof from);
        ::inet_ntop(AF_INET, &remote.sin_addr, to, sizeof to);
        return service::CallerIdentity(from, ntohs(local.sin_port), to, ntohs(remote.sin_port), false);
    };
    for (size_t i = 0; i < 500; i += 7) {
        EXPECT_EQ(owner(ours[i]), "loopback user " + std::to_string(::getuid())) << i;
        EXPECT_EQ(owner(theirs[i]), "loopback user " + std::to_string(kStranger)) << i;
    }
    for (int s : ours)
        ::close(s);
    for (int s : theirs)
        ::close(s);
    ::close(listener);
}

TEST_F(FrontTest, AnotherUsersConnectionsAndBodiesKeepNoCallerFromAnAnswer)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root makes sockets of another user";
    service::FrontSettings const settings = StalledBodiesKeepTheirShares();
    Serve(settings);
    std::vector<int> const probe = StrangerConnections(port, 1);
    ASSERT_EQ(probe.size(), 1u);
    ASSERT_EQ(CallerOf(probe[0]), "loopback user " + std::to_string(kStranger));
    ASSERT_NE(CallerOf(Connect()), CallerOf(probe[0]));
    ASSERT_NE(HamletWithAPiece(std::string(4u << 20, 'Q')), "");
    size_t const before = ResidentBytes();
    size_t const liveBefore = LiveBytes();
    size_t peak = before;

    // The stranger asks 100 times for a 4 MiB piece on sockets that take little and are never read.
    std::vector<int> const unread = StrangerConnections(port, 100, 4096);
    std::string const pieceRequest = PieceRequest();
    for (int s : unread)
        ::send(s, pieceRequest.data(), pieceRequest.size(), MSG_NOSIGNAL);
    // As many are answered, in part at least, as its bound of replies held lets go; the others
    // wait for those to be taken.
    size_t const bound = settings.callerReplyBytes / (4u << 20);
    auto answered = [&] {
        size_t count = 0;
        for (int s : unread) {
            char status[13] = {};
            ::recv(s, status, 12, MSG_PEEK | MSG_DONTWAIT);
            count += std::string(status) == "HTTP/1.1 200";
        }
        return count;
    };
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] {
            peak = std::max(peak, ResidentBytes());
            return answered() >= bound;
        },
        std::chrono::seconds(30)));
    // Those being built when the bound was reached are answered too.
    size_t const most = bound + static_cast<size_t>(settings.callerRequests);
    EXPECT_LE(answered(), most);
    // Then it sends the largest bodies, all but their last byte, on eight connections.
    std::vector<int> const large = StrangerConnections(port, 8);
    auto head = [](size_t length) {
        return "POST /php/read_username.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
               "multipart/form-data; boundary=b\r\nContent-Length: " +
            std::to_string(length) + "\r\n\r\n";
    };
    std::string const request = head(service::kMaxBody) + std::string(service::kMaxBody - 1, 'x');
    std::atomic<int> sent{0};
    std::vector<std::thread> senders;
    for (int s : large)
        senders.emplace_back([&, s] {
            size_t offset = 0;
            while (offset < request.size()) {
                ssize_t const n = ::send(s, request.data() + offset, request.size() - offset, MSG_NOSIGNAL);
                if (n <= 0)
                    return;
                offset += static_cast<size_t>(n);
            }
            ++sent;
        });
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] {
            peak = std::max(peak, ResidentBytes());
            return sent >= 3;
        },
        std::chrono::seconds(30)));
    // Then 1,500 heads whose bodies never come, and 500 connections that send nothing.
    std::vector<int> const heads = StrangerConnections(port, 1500);
    std::string const bodiless = head(1000);
    for (int s : heads)
        ::send(s, bodiless.data(), bodiless.size(), MSG_NOSIGNAL);
    std::vector<int> const idle = StrangerConnections(port, 500);

    // Meanwhile this user is answered, each small request within a second, and its upload is read.
    for (int i = 0; i < 5; ++i) {
        auto const start = std::chrono::steady_clock::now();
        EXPECT_EQ(Status("127.0.0.1"), 200) << i;
        EXPECT_LT(std::chrono::steady_clock::now() - start, kAnswerTime) << i;
        peak = std::max(peak, ResidentBytes());
    }
    std::string const upload = "--b\r\nContent-Disposition: form-data; name=\"Email\"\r\n\r\n" +
        std::string(4u << 20, 'a') + "\r\n--b--\r\n";
    std::string reply;
    {
        int const s = Connect();
        std::string const text = head(upload.size()) + upload;
        auto const start = std::chrono::steady_clock::now();
        ASSERT_EQ(::send(s, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
        char buffer[256];
        ssize_t const n = ::recv(s, buffer, sizeof buffer, 0);
        reply.assign(buffer, static_cast<size_t>(std::max<ssize_t>(n, 0)));
        // Within a second, beside the stranger's bodies, which keep their shares for a minute.
        auto const took = std::chrono::steady_clock::now() - start;
        EXPECT_LT(took, kAnswerTime) << std::chrono::duration<double>(took).count() << " s";
        ::close(s);
    }
    EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply;
    peak = std::max(peak, ResidentBytes());
    // What the stranger holds stays within its own bounds, once its requests are answered.
    size_t const held = LiveBytes();
    EXPECT_LT(held - liveBefore, settings.callerBodyBytes + settings.callerReplyBytes + (48u << 20))
        << "held " << held - liveBefore << ", resident before " << before << ", at most " << peak;

    EXPECT_LE(answered(), most);

    for (auto const* group : {&probe, &large, &heads, &idle, &unread})
        for (int s : *group)
            ::shutdown(s, SHUT_RDWR);
    for (auto& sender : senders)
        sender.join();
    for (auto const* group : {&probe, &large, &heads, &idle, &unread})
        for (int s : *group)
            ::close(s);
}

// Two other users each send the largest bodies, all but their last byte, on four connections,
// as many as the budget of bodies lets them hold: this user's upload is still taken at once.
TEST_F(FrontTest, OtherUsersHoldingBodiesKeepNoCallersFirstUploadWaiting)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root makes sockets of another user";
    service::FrontSettings const settings = StalledBodiesKeepTheirShares();
    Serve(settings);
    auto head = [](size_t length) {
        return "POST /php/read_username.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
               "multipart/form-data; boundary=b\r\nContent-Length: " +
            std::to_string(length) + "\r\n\r\n";
    };
    std::string const request = head(service::kMaxBody) + std::string(service::kMaxBody - 1, 'x');
    std::vector<int> strangers;
    std::atomic<size_t> sent{0};
    std::vector<std::thread> senders;
    auto flood = [&](unsigned user) {
        for (int s : StrangerConnections(port, 4, 0, user)) {
            strangers.push_back(s);
            senders.emplace_back([&, s] {
                size_t offset = 0;
                while (offset < request.size()) {
                    ssize_t const n =
                        ::send(s, request.data() + offset, request.size() - offset, MSG_NOSIGNAL);
                    if (n <= 0)
                        return;
                    offset += static_cast<size_t>(n);
                }
                ++sent;
            });
        }
    };
    // The first takes its whole share (4 bodies), the second what is left beside it, the small
    // bodies of every worker and the room of one body kept for a caller holding none (2 bodies).
    flood(kStranger);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return sent >= 4; }, std::chrono::seconds(30)));
    flood(kSecondStranger);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return sent >= 6; }, std::chrono::seconds(30)));
    // Time for one more to be taken, were the budget to let it.
    testsupport::WaitUntil([&] { return sent > 6; }, std::chrono::seconds(1));

    std::string const upload = "--b\r\nContent-Disposition: form-data; name=\"Email\"\r\n\r\n" +
        std::string(4u << 20, 'a') + "\r\n--b--\r\n";
    // Answered within the connection's read bound (30 s), while the strangers' bodies keep their
    // shares for a minute: it waits on none of them.
    int const s = Connect();
    std::string const text = head(upload.size()) + upload;
    std::thread uploading([&] { ::send(s, text.data(), text.size(), MSG_NOSIGNAL); });
    char buffer[256];
    ssize_t const n = ::recv(s, buffer, sizeof buffer, 0);
    std::string const reply(buffer, static_cast<size_t>(std::max<ssize_t>(n, 0)));
    EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply;
    ::shutdown(s, SHUT_RDWR);
    uploading.join();
    ::close(s);
    for (int stranger : strangers)
        ::shutdown(stranger, SHUT_RDWR);
    for (auto& sender : senders)
        sender.join();
    for (int stranger : strangers)
        ::close(stranger);
}

// A director collecting a piece over a slow line, its reply read at about 72 KiB/s: everyone
// else is answered meanwhile, each within a second, and the piece comes whole.
TEST_F(FrontTest, ASlowDownloadHoldsNoOneBack)
{
    Serve({});
    std::string const piece(4u << 20, 'Q');
    ASSERT_NE(HamletWithAPiece(piece), "");
    int const s = Connect();
    int const small = 16 * 1024;
    ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    std::string const request = PieceRequest();
    ASSERT_EQ(::send(s, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    std::atomic<bool> slow{true};
    std::string reply;
    std::thread reader([&] {
        pollfd one{s, POLLIN, 0};
        char buffer[64 * 1024];
        while (reply.size() < piece.size() && ::poll(&one, 1, 30000) == 1) {
            // 9 KiB each 125 ms while slow, then all it takes.
            ssize_t const n = ::recv(s, buffer, slow ? 9 * 1024 : sizeof buffer, 0);
            if (n <= 0)
                break;
            reply.append(buffer, static_cast<size_t>(n));
            if (slow)
                std::this_thread::sleep_for(std::chrono::milliseconds(125));
        }
    });
    // Once the front holds the slow reply.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return served.Held().replyBytes >= piece.size(); },
                                       std::chrono::seconds(30)));
    for (int i = 0; i < 10; ++i) {
        auto const start = std::chrono::steady_clock::now();
        EXPECT_EQ(Status("127.0.0.1"), 200) << i;
        EXPECT_LT(std::chrono::steady_clock::now() - start, kAnswerTime) << i;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    slow = false;
    reader.join();
    ::close(s);
    EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply.substr(0, 200);
    EXPECT_GE(reply.size(), piece.size());
    EXPECT_NE(reply.find(std::string(64 * 1024, 'Q')), std::string::npos);
}

// Four other users each at their own bounds at once: pieces asked for and never read, and heads
// that grow to the longest a head may be. What the whole service holds stays within its own
// bounds, and this user is answered, a piece too, each within a second.
TEST_F(FrontTest, SeveralUsersAtTheirOwnBoundsFillNoneOfTheWholeServicesForAnother)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root makes sockets of another user";
    service::FrontSettings const settings = StalledBodiesKeepTheirShares();
    Serve(settings);
    std::string const piece(4u << 20, 'Q');
    ASSERT_NE(HamletWithAPiece(piece), "");
    size_t const liveBefore = LiveBytes();
    std::string const pieceRequest = PieceRequest();
    std::string const longHead = "POST /php/read_username.php HTTP/1.1\r\nHost: 127.0.0.1\r\n" + [] {
        std::string lines;
        for (int i = 0; i < 14; ++i)
            lines += "X-Long-" + std::to_string(i) + ": " + std::string(4000, 'a') + "\r\n";
        return lines;
    }();
    std::vector<std::string> callers;
    std::vector<std::vector<int>> sockets;
    for (unsigned user : {kStranger, kSecondStranger, kSecondStranger - 1, kSecondStranger - 2}) {
        std::vector<int> const unread = StrangerConnections(port, 40, 4096, user);
        std::vector<int> const heads = StrangerConnections(port, 100, 0, user);
        ASSERT_FALSE(unread.empty());
        callers.push_back(CallerOf(unread[0]));
        for (int s : unread)
            ::send(s, pieceRequest.data(), pieceRequest.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        for (int s : heads)
            ::send(s, longHead.data(), longHead.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        sockets.push_back(unread);
        sockets.push_back(heads);
    }
    // The attack is in place once every one of them has pieces waiting for its turn.
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] {
            return std::all_of(callers.begin(), callers.end(),
                               [&](std::string const& caller) { return served.Held(caller).waiting > 0; });
        },
        std::chrono::seconds(30)));
    // Within the bounds of the whole service, but for the first of each (a piece a little larger
    // than its bytes of sound, and a longest head).
    service::FrontHeld const held = served.Held();
    EXPECT_LE(held.replyBytes, settings.replyBytes + callers.size() * (5u << 20));
    EXPECT_LE(held.headBytes, settings.headBytes + callers.size() * (64u << 10));

    for (int i = 0; i < 5; ++i) {
        auto const start = std::chrono::steady_clock::now();
        EXPECT_EQ(Status("127.0.0.1"), 200) << i;
        EXPECT_LT(std::chrono::steady_clock::now() - start, kAnswerTime) << i;
    }
    {
        int const s = Connect();
        auto const start = std::chrono::steady_clock::now();
        ASSERT_EQ(::send(s, pieceRequest.data(), pieceRequest.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(pieceRequest.size()));
        std::string reply;
        char buffer[64 * 1024];
        pollfd one{s, POLLIN, 0};
        while (reply.find(std::string(64 * 1024, 'Q')) == std::string::npos && ::poll(&one, 1, 30000) == 1) {
            ssize_t const n = ::recv(s, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            reply.append(buffer, static_cast<size_t>(n));
        }
        auto const took = std::chrono::steady_clock::now() - start;
        EXPECT_LT(took, kAnswerTime) << std::chrono::duration<double>(took).count() << " s";
        EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply.substr(0, 200);
        ::close(s);
    }
    // The pieces held are those of the whole service's bound, not of each user's.
    size_t const live = LiveBytes();
    EXPECT_LT(live - std::min(live, liveBefore), settings.replyBytes + settings.headBytes + (48u << 20))
        << "held " << served.Held().replyBytes;

    for (auto const& group : sockets)
        for (int s : group)
            ::close(s);
}

// Another user reconnects as fast as it can on four threads, each keeping its last 1,250
// connections open, beside a second user's idle ones: this user's new connections and requests are
// each answered within a second.
TEST_F(FrontTest, AReconnectFloodHoldsBackNoOtherCaller)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root makes sockets of another user";
    // Room for this process's ends of the flood's sockets beside the front's.
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = std::max<rlim_t>(files.rlim_cur, std::min<rlim_t>(files.rlim_max, 16384));
    ::setrlimit(RLIMIT_NOFILE, &files);
    Serve({});
    std::vector<int> const probe = StrangerConnections(port, 1);
    ASSERT_EQ(probe.size(), 1u);
    std::string const stranger = CallerOf(probe[0]);
    ::close(probe[0]);
    // Beside a second user's 700 idle connections, which the front holds too.
    std::vector<int> const idle = StrangerConnections(port, 700, 0, kSecondStranger);
    std::atomic<bool> done{false};
    std::atomic<size_t> made{0};
    std::vector<std::thread> flood;
    for (int t = 0; t < 4; ++t)
        flood.emplace_back([&] {
            ::syscall(SYS_setfsuid, kStranger);
            std::deque<int> open;
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<uint16_t>(port));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            // Until this user is through, or 30 s.
            auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!done && std::chrono::steady_clock::now() < end) {
                int const s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                if (s >= 0 && ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                    open.push_back(s);
                    ++made;
                } else if (s >= 0) {
                    ::close(s);
                }
                if (open.size() > 1250) {
                    ::close(open.front());
                    open.pop_front();
                }
            }
            for (int s : open)
                ::close(s);
        });
    // The flood is in place once the front holds as many of its connections as it lets a caller.
    service::FrontSettings const settings;
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] { return served.Held(stranger).connections >= settings.callerConnections; },
        std::chrono::seconds(30)));
    for (int i = 0; i < 10; ++i) {
        auto const start = std::chrono::steady_clock::now();
        EXPECT_EQ(Status("127.0.0.1"), 200) << i;
        auto const took = std::chrono::steady_clock::now() - start;
        EXPECT_LT(took, kAnswerTime) << i << ": " << std::chrono::duration<double>(took).count() << " s";
    }
    done = true;
    for (auto& thread : flood)
        thread.join();
    for (int s : idle)
        ::close(s);
}

} // namespace
