// A hostile caller guessing codes: its own attempts are held back and use up the code guessed,
// never its owner's, and the table of attempts stays bounded.
#include "support/HostileCallers.h"

namespace {

using namespace servicetest;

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

} // namespace
