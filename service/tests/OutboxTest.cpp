// Sending through an SMTP server when one is set: a stand-in server on 127.0.0.1 receives the
// message that the outbox file also holds, whatever stops and kills come between, and whether
// it answers at once, slowly, never or not yet.
#include <filesystem>
#include <map>

#include <testsupport/WaitUntil.h>

#include "service/Database.h"
#include "service/Outbox.h"
#include "support/ServiceClient.h"
#include "support/SmtpStandIn.h"

using namespace servicetest;

namespace {

class OutboxTest : public ServiceTest {
protected:
    void SetUp() override {}

    void StartWith(SmtpStandIn const& smtp)
    {
        Start({"--smtp-url", smtp.Url(), "--smtp-from", "service@example.com"});
    }

    // Commits a production and invites each of its persons (<prefix><i>@example.com), as the
    // program does: one notification each.
    void Invite(std::string const& name, std::string const& prefix, int persons)
    {
        if (director.empty())
            director = Account("dir@example.com");
        auto const person = [](int i) { return "Zoë Ó Briain " + std::to_string(i); };
        std::string personnel;
        for (int i = 0; i < persons; ++i)
            personnel += (i ? "]" : "") + person(i) + "," + prefix + std::to_string(i) + "@example.com";
        ASSERT_EQ(client
                      ->Send("commitproduction",
                             {{"Rg", "dir@example.com"},
                              {"DeviceID", director},
                              {"OriginalName", name},
                              {"Name", name},
                              {"UpdatedPersonnel", personnel}})
                      .error,
                  "");
        for (int i = 0; i < persons; ++i)
            ASSERT_EQ(client
                          ->Send("sendnotification",
                                 {{"Rg", "dir@example.com"},
                                  {"DeviceID", director},
                                  {"Name", person(i)},
                                  {"Msg1", "Répétition à sept heures"},
                                  {"ProductionName", name}})
                          .error,
                      "");
    }

    // How many times the server accepted a mail to each address.
    static std::map<std::string, int> Counted(std::vector<std::string> const& recipients)
    {
        std::map<std::string, int> counts;
        for (auto const& to : recipients)
            ++counts[to];
        return counts;
    }

    // Whether every one of the addresses has been accepted by the server.
    static bool AllAccepted(SmtpStandIn& smtp, std::vector<std::string> const& addresses)
    {
        auto const counts = Counted(smtp.Accepted());
        return std::all_of(addresses.begin(), addresses.end(),
                           [&](std::string const& to) { return counts.count(to) > 0; });
    }

    // Whether a mail's file says the server asked to try it later.
    static bool SaysTryLater(std::vector<Mail> const& mails)
    {
        return std::any_of(mails.begin(), mails.end(), [](Mail const& mail) {
            return mail.delivery.find("waiting for the mail server (last try on ") == 0 &&
                mail.delivery.find("451") != std::string::npos;
        });
    }

    static std::vector<std::string> Addresses(std::string const& prefix, int persons)
    {
        std::vector<std::string> addresses;
        for (int i = 0; i < persons; ++i)
            addresses.push_back(prefix + std::to_string(i) + "@example.com");
        return addresses;
    }

    // The delivery line of the newest mail to the address.
    std::string DeliveryTo(std::string const& to) const
    {
        auto const mails = Outbox();
        for (auto it = mails.rbegin(); it != mails.rend(); ++it)
            if (it->to == to)
                return it->delivery;
        return {};
    }

    std::string director;
};

TEST_F(OutboxTest, WithAnSmtpServerEveryMessageIsAlsoSentThroughIt)
{
    SmtpStandIn smtp;
    Start({"--smtp-url", "smtp://127.0.0.1:" + std::to_string(smtp.Port()), "--smtp-from",
           "service@example.com"});
    ASSERT_EQ(client->Send("register", {{"Email", "ann@example.com"}, {"str1", "Quillora"}}).error, "");
    std::string const code = MailedCode("ann@example.com");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return smtp.Received().find("QUIT") != std::string::npos; },
                                       std::chrono::seconds(30)))
        << smtp.Received();
    std::string const received = smtp.Received();
    EXPECT_NE(received.find("MAIL FROM:<service@example.com>"), std::string::npos) << received;
    EXPECT_NE(received.find("RCPT TO:<ann@example.com>"), std::string::npos) << received;
    EXPECT_NE(received.find("To: <ann@example.com>"), std::string::npos) << received;
    EXPECT_NE(received.find(code), std::string::npos) << received;
    // The outbox keeps its file as without a server.
    ASSERT_EQ(Outbox().size(), 1u);
}

TEST_F(OutboxTest, MailNotYetAcceptedWhenTheServiceIsKilledIsSentAfterTheRestart)
{
    constexpr int kPersons = 150;
    SmtpStandIn smtp;
    // Slow enough that each kill comes with most of the mail still waiting.
    smtp.Answer(SmtpStandIn::Answers::AtOnce, std::chrono::milliseconds(3));
    StartWith(smtp);
    Invite("Ревизор", "zoe", kPersons);
    auto const invited = Addresses("zoe", kPersons);
    for (size_t killedAt : {20u, 80u}) {
        ASSERT_TRUE(testsupport::WaitUntil([&] { return smtp.Accepted().size() >= killedAt; },
                                           std::chrono::seconds(60)))
            << smtp.Accepted().size() << " accepted before the kill at " << killedAt;
        service->Kill();
        client.reset();
        tester.reset();
        StartWith(smtp);
    }
    smtp.Answer(SmtpStandIn::Answers::AtOnce);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return AllAccepted(smtp, invited); }, std::chrono::seconds(60)))
        << Counted(smtp.Accepted()).size() << " of " << kPersons + 1 << " told";
    // Only a mail whose acceptance a kill cut short may have gone twice.
    int twice = 0;
    for (auto const& [to, count] : Counted(smtp.Accepted()))
        twice += count - 1;
    EXPECT_LE(twice, 2);
    // Each file says so once the service has marked it.
    auto const saysAccepted = [&] {
        auto const mails = Outbox();
        return mails.size() == kPersons + 1u && std::all_of(mails.begin(), mails.end(), [](Mail const& mail) {
                   return mail.delivery.rfind("accepted by the mail server on ", 0) == 0;
               });
    };
    EXPECT_TRUE(testsupport::WaitUntil(saysAccepted, std::chrono::seconds(30))) << [&] {
        // What is wrong: the count of files, and each that does not say so.
        auto const mails = Outbox();
        std::string told = std::to_string(mails.size()) + " files";
        for (auto const& mail : mails)
            if (mail.delivery.rfind("accepted by the mail server on ", 0) != 0)
                told += "; " + mail.to + ": " + mail.delivery;
        return told;
    }();
}

// Whatever the server does, a stop ends the service at once; the mail waits for the next start.
TEST_F(OutboxTest, AStopEndsTheServiceAtOnceWhateverTheServerDoesAndTheMailWaits)
{
    constexpr int kPersons = 30;
    struct Case {
        char const* server;
        SmtpStandIn::Answers answers;
        std::chrono::milliseconds pause;
    };
    Case const cases[] = {
        {"slow", SmtpStandIn::Answers::AtOnce, std::chrono::milliseconds(300)},
        {"silent", SmtpStandIn::Answers::Never, {}},
        {"later", SmtpStandIn::Answers::TryLater, {}},
    };
    SmtpStandIn smtp;
    std::vector<std::string> invited;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.server);
        smtp.Answer(c.answers, c.pause);
        StartWith(smtp);
        int const sessions = smtp.Sessions();
        Invite(c.server, c.server, kPersons);
        auto const addresses = Addresses(c.server, kPersons);
        invited.insert(invited.end(), addresses.begin(), addresses.end());
        ASSERT_TRUE(
            testsupport::WaitUntil([&] { return smtp.Sessions() > sessions; }, std::chrono::seconds(60)));
        // A server that asks to try later: its answer is recorded before the stop, which on a
        // loaded machine may otherwise come first.
        if (c.answers == SmtpStandIn::Answers::TryLater) {
            ASSERT_TRUE(
                testsupport::WaitUntil([&] { return SaysTryLater(Outbox()); }, std::chrono::seconds(60)));
        }
        auto const start = std::chrono::steady_clock::now();
        EXPECT_EQ(service->Stop(std::chrono::seconds(10)), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - start, kStopTime);
        client.reset();
        tester.reset();
    }
    // A mail the server asked to try later still says so.
    EXPECT_TRUE(SaysTryLater(Outbox()));
    // Once the server answers, every mail reaches it, but one it refuses for good.
    smtp.Answer(SmtpStandIn::Answers::AtOnce);
    std::string const refused = invited.back();
    invited.pop_back();
    smtp.RefuseForGood(refused);
    StartWith(smtp);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return AllAccepted(smtp, invited); }, std::chrono::seconds(60)))
        << Counted(smtp.Accepted()).size() << " of " << invited.size() << " told";
    auto const refusal = [&] {
        for (auto const& mail : Outbox())
            if (mail.to == refused)
                return mail.delivery;
        return std::string();
    };
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] { return refusal().rfind("refused by the mail server on ", 0) == 0; }, std::chrono::seconds(30)))
        << refusal();
    EXPECT_NE(refusal().find("550"), std::string::npos) << refusal();
}

// A stop that comes while the server is accepting a message waits a moment for its answer, so
// that the message is marked and never sent again.
TEST_F(OutboxTest, AStopWhileTheServerAcceptsAMessageSendsItOnce)
{
    SmtpStandIn smtp;
    smtp.Answer(SmtpStandIn::Answers::SlowToAccept, std::chrono::milliseconds(250));
    StartWith(smtp);
    ASSERT_EQ(client->Send("register", {{"Email", "ann@example.com"}}).error, "");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return smtp.DataReceived() == 1; }, std::chrono::seconds(30)));
    auto const start = std::chrono::steady_clock::now();
    EXPECT_EQ(service->Stop(std::chrono::seconds(10)), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, kStopTime);
    client.reset();
    tester.reset();
    EXPECT_EQ(Outbox().at(0).delivery.rfind("accepted by the mail server on ", 0), 0u)
        << Outbox().at(0).delivery;

    // Mail goes in order: once a newer one is accepted, the first would have gone again before it.
    smtp.Answer(SmtpStandIn::Answers::AtOnce);
    StartWith(smtp);
    ASSERT_EQ(client->Send("register", {{"Email", "bob@example.com"}}).error, "");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return AllAccepted(smtp, {"bob@example.com"}); },
                                       std::chrono::seconds(30)));
    EXPECT_EQ(smtp.Accepted(), (std::vector<std::string>{"ann@example.com", "bob@example.com"}));
}

// A message refused for good once sent whole is not offered again, its file says so, and the mail
// after it goes without waiting for a pause.
TEST_F(OutboxTest, AMessageRefusedForGoodAfterItsDataIsNotOfferedAgain)
{
    SmtpStandIn smtp;
    smtp.RefuseMessageForGood("zoe.o'briain@example.com");
    StartWith(smtp);
    ASSERT_EQ(client->Send("register", {{"Email", "zoe.o'briain@example.com"}}).error, "");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !smtp.Offered().empty(); }, std::chrono::seconds(30)));
    ASSERT_EQ(client->Send("register", {{"Email", "bob@example.com"}}).error, "");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return AllAccepted(smtp, {"bob@example.com"}); },
                                       std::chrono::seconds(60)));
    EXPECT_EQ(Counted(smtp.Offered())["zoe.o'briain@example.com"], 1);
    auto const said = [&] { return DeliveryTo("zoe.o'briain@example.com"); };
    EXPECT_TRUE(testsupport::WaitUntil([&] { return said().rfind("refused by the mail server on ", 0) == 0; },
                                       std::chrono::seconds(30)))
        << said();
    EXPECT_NE(said().find("554"), std::string::npos) << said();
}

// A mail the server asks to try later waits for its pause; new mail does not wait with it.
TEST_F(OutboxTest, AMailToTryLaterHoldsNoNewMailBack)
{
    SmtpStandIn smtp;
    smtp.DeferRecipient("ann@example.com");
    StartWith(smtp);
    auto const tries = [&] {
        std::string const received = smtp.Received();
        int count = 0;
        for (size_t at = 0; (at = received.find("RCPT TO:<ann@example.com>", at)) != std::string::npos; ++at)
            ++count;
        return count;
    };
    ASSERT_EQ(client->Send("register", {{"Email", "ann@example.com"}}).error, "");
    // After its third try its pause is four seconds.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return tries() >= 3; }, std::chrono::seconds(60)));
    int const before = tries();
    ASSERT_EQ(client->Send("register", {{"Email", "bob@example.com"}}).error, "");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return AllAccepted(smtp, {"bob@example.com"}); },
                                       std::chrono::seconds(60)));
    EXPECT_EQ(tries(), before) << "the new mail waited for the pause of the one before it";
}

// A mail the server accepted is not sent again when its acceptance cannot be recorded (here a
// trigger fails the update as a full disk would); once it can, the file says it was accepted.
TEST_F(OutboxTest, AMailAcceptedWhileTheDatabaseCannotBeWrittenIsNotSentAgain)
{
    SmtpStandIn smtp;
    StartWith(smtp);
    std::string const database = state.Path("state/service.db");
    service::Database(database).Exec(
        "CREATE TRIGGER disk_full BEFORE UPDATE OF delivery ON mails "
        "WHEN NEW.delivery = 2 BEGIN SELECT RAISE(FAIL, 'database or disk is full'); END");
    ASSERT_EQ(client->Send("register", {{"Email", "ann@example.com"}}).error, "");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return AllAccepted(smtp, {"ann@example.com"}); },
                                       std::chrono::seconds(30)));
    // Mail goes in id order: the first would be offered again before the second.
    ASSERT_EQ(client->Send("register", {{"Email", "bob@example.com"}}).error, "");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return AllAccepted(smtp, {"bob@example.com"}); },
                                       std::chrono::seconds(60)));
    EXPECT_EQ(smtp.Accepted(), (std::vector<std::string>{"ann@example.com", "bob@example.com"}));
    service::Database(database).Exec("DROP TRIGGER disk_full");
    for (char const* to : {"ann@example.com", "bob@example.com"})
        EXPECT_TRUE(testsupport::WaitUntil(
            [&] { return DeliveryTo(to).rfind("accepted by the mail server on ", 0) == 0; },
            std::chrono::seconds(30)))
            << to << ": " << DeliveryTo(to);
    EXPECT_EQ(smtp.Accepted().size(), 2u);
}

// A mail whose file cannot be written again when the server accepts it (a folder stands in its
// place) is not marked accepted in its row either: after a kill it goes once more and its file
// then says so, where a row marked alone left the file saying it waits for good.
TEST_F(OutboxTest, AnAcceptanceTheFileCouldNotTakeIsToldAfterAKill)
{
    SmtpStandIn smtp;
    smtp.Answer(SmtpStandIn::Answers::SlowToAccept, std::chrono::milliseconds(1000));
    StartWith(smtp);
    ASSERT_EQ(client->Send("register", {{"Email", "zoë.o'briain@example.com"}}).error, "");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return smtp.DataReceived() == 1; }, std::chrono::seconds(30)));
    std::filesystem::path file;
    for (auto const& entry : std::filesystem::directory_iterator(state.Path("state/outbox")))
        if (entry.path().extension() == ".txt")
            file = entry.path();
    ASSERT_FALSE(file.empty());
    std::string const waiting = testsupport::ReadFile(file.string());
    ASSERT_NE(waiting.find("waiting"), std::string::npos) << waiting;
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
    // Mail goes in id order: once the next is accepted, the first's answer was recorded or failed.
    smtp.Answer(SmtpStandIn::Answers::AtOnce);
    ASSERT_EQ(client->Send("register", {{"Email", "bob@example.com"}}).error, "");
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] {
            return AllAccepted(smtp, {"zoë.o'briain@example.com", "bob@example.com"});
        },
        std::chrono::seconds(60)));
    service->Kill();
    client.reset();
    tester.reset();
    std::filesystem::remove(file);
    testsupport::WriteFile(file.string(), waiting);
    StartWith(smtp);
    auto const said = [&] { return DeliveryTo("zoë.o'briain@example.com"); };
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] { return said().rfind("accepted by the mail server on ", 0) == 0; }, std::chrono::seconds(30)))
        << said();
    EXPECT_LE(Counted(smtp.Accepted())["zoë.o'briain@example.com"], 2);
}

// A server that wants a login refuses the service's settings, not the mail: the mail waits, and
// goes once the settings are mended and the service started again.
TEST_F(OutboxTest, AMailRefusedForWantOfALoginWaitsForTheMendedSettings)
{
    SmtpStandIn smtp;
    smtp.Answer(SmtpStandIn::Answers::NeedsLogin);
    StartWith(smtp);
    ASSERT_EQ(client->Send("register", {{"Email", "ann@example.com"}}).error, "");
    auto const said = [&] { return DeliveryTo("ann@example.com"); };
    ASSERT_TRUE(testsupport::WaitUntil([&] { return said().find("530") != std::string::npos; },
                                       std::chrono::seconds(30)))
        << said();
    EXPECT_EQ(said().rfind("waiting for the mail server (last try on ", 0), 0u) << said();
    EXPECT_EQ(service->Stop(std::chrono::seconds(10)), 0);
    smtp.Answer(SmtpStandIn::Answers::AtOnce);
    StartWith(smtp);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return AllAccepted(smtp, {"ann@example.com"}); },
                                       std::chrono::seconds(30)))
        << said();
}

TEST(SmtpMessageTest, TheSubjectIsEncodedAndLinesEndWithCrLf)
{
    service::MailMessage message;
    message.to = "ann@example.com";
    message.subject = "Zoë's report";
    message.body = "line one\nline two\r\n.hidden";
    std::string const text = service::SmtpMessageText(message, "service@example.com");
    EXPECT_NE(text.find("\r\nSubject: =?UTF-8?B?Wm/Dqydz"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\n\r\nline one\r\nline two\r\n.hidden\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("\n\n"), std::string::npos);
}

} // namespace
