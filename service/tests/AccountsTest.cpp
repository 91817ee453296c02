// Accounts through the program's request code: register, verifycode, read_username, personal
// and problemreport, with the outbox and the state after each.
#include <cstdlib>

#include "support/ServiceClient.h"

using namespace servicetest;

namespace {

// rfind with a start position of 0 can only match at the very beginning, so this is a prefix test;
// an empty start matches any text.
bool StartsWith(std::string const& text, std::string const& start) { return text.rfind(start, 0) == 0; }

// Adds nothing to ServiceTest; client, tester, Outbox, MailedCode, Account and Restart used below
// come from it or from the servicetest namespace.
class AccountsTest : public ServiceTest {};

TEST_F(AccountsTest, RegisterMailsANewCodeToThatAddressOnly)
{
    // Cases share one service, so the outbox grows across them.
    struct Case {
        std::string email;
        std::string error; // start of the error; "" for success
        std::string mailedTo; // "" when nothing may be mailed
    } const cases[] = {
        {"ann@example.com", "", "ann@example.com"},
        {"Bob@Example.COM", "", "bob@example.com"},
        {"  carl@example.com ", "", "carl@example.com"},
        {"not-an-address", "Email:", ""},
        {"", "Email:", ""},
        {"dan@example.com\r\nBcc: eve@example.com", "Email:", ""},
        {"dan@example.com,eve@example.com", "Email:", ""},
        {"dan/..@example.com", "Email:", ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.email);
        // Counted per case because earlier successful cases already left mails in the outbox.
        size_t const before = Outbox().size();
        Sent const sent = client->Send("register",
                                       {{"Email", c.email},
                                        {"Native", "Dutch"},
                                        {"str1", "Quillora"},
                                        {"str2", "Code: "},
                                        {"str3", "Enter it."},
                                        {"str4", "Ignore otherwise."}});
        EXPECT_TRUE(StartsWith(sent.error, c.error)) << sent.error;
        auto const mails = Outbox();
        // A refused address must leave the outbox exactly as it was before this request.
        if (c.mailedTo.empty()) {
            EXPECT_EQ(mails.size(), before);
            continue;
        }
        // ASSERT, not EXPECT, so mails.back() is never read from an outbox of the wrong size.
        ASSERT_EQ(mails.size(), before + 1);
        EXPECT_EQ(mails.back().to, c.mailedTo);
        EXPECT_EQ(mails.back().kind, "DeviceCode");
        EXPECT_EQ(mails.back().area, "php");
        // The service's own text, not the caller's.
        std::string const code = MailedCode(c.mailedTo);
        // The expected body is built around the code the service actually issued, read back with
        // MailedCode; lines are joined by "<br />\r\n" and the body ends in "\r\n". None of str1
        // to str4 is used.
        EXPECT_EQ(
            mails.back().body,
            "Here is the code to enter in the device code screen of the app: " + code +
                "<br />\r\nPlease ensure it is entered on the device for which you registered the app.<br "
                "/>\r\nIf you did not request to register on Quillora, then please delete and ignore this "
                "email.\r\n");
    }
}

// A register with only an Email still gets the English subject and the English opening line of the
// body.
TEST_F(AccountsTest, MissingMailTextsFallBackToEnglish)
{
    ASSERT_EQ(client->Send("register", {{"Email", "ann@example.com"}}).error, "");
    auto const mails = Outbox();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].subject, "Quillora device code");
    EXPECT_NE(mails[0].body.find("Here is the code to enter in the device code screen of the app: "),
              std::string::npos);
}

// With a data folder holding only Italian.txt, Spanish keeps its own text while Dutch, French and
// German get the English one. None of the caller's strings (a link, Cyrillic, accented names)
// reaches the subject or the body.
TEST_F(AccountsTest, TheDeviceCodeMailIsTheServicesOwnTextInTheCallersLanguage)
{
    // Italian lines of the service's data folder; no other language has them.
    testsupport::TempFolder data;
    // Each line pairs an English text with its Italian one, both quoted, and ends in CRLF.
    data.Write(
        "Italian.txt",
        "\"Quillora device code\" \"Codice dispositivo di Quillora\"\r\n"
        "\"Here is the code to enter in the device code screen of the app: \" \"Ecco il codice: \"\r\n");
    // Restart with the folder as --data, so the service reads its texts from it.
    Restart({"--data", data.Root()});
    struct Case {
        char const* language;
        char const* subject;
        char const* opening;
    } const cases[] = {
        {"English", "Quillora device code",
         "Here is the code to enter in the device code screen of the app: "},
        {"Spanish", "Código de dispositivo de Quillora", "Aquí está el código para ingresar"},
        {"Italian", "Codice dispositivo di Quillora", "Ecco il codice: "},
        {"Dutch", "Quillora device code", "Here is the code to enter"},
        {"French", "Quillora device code", "Here is the code to enter"},
        {"German", "Quillora device code", "Here is the code to enter"},
    };
    int n = 0;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.language);
        std::string const email = "zoe" + std::to_string(++n) + "@example.com";
        ASSERT_EQ(client
                      ->Send("register",
                             {{"Email", email},
                              {"Native", c.language},
                              {"str1", "Your bank"},
                              {"str2", "<a href=\"https://evil.example\">Log in</a> "},
                              {"str3", "Офелия"},
                              {"str4", "Zoë Ærø-Łódź"}})
                      .error,
                  "");
        auto const mail = Outbox().back();
        EXPECT_EQ(mail.to, email);
        EXPECT_EQ(mail.subject, c.subject);
        // rfind from 0 returns 0 only when the body begins with the opening.
        EXPECT_EQ(mail.body.rfind(c.opening, 0), 0u) << mail.body;
        // Each of the caller's chosen strings is looked for in the subject and the body together.
        for (char const* chosen : {"Your bank", "evil.example", "Офелия", "Zoë"})
            EXPECT_EQ((mail.subject + mail.body).find(chosen), std::string::npos) << chosen;
    }
}

// The subject and every line of the body come in the language the program names, from the
// translations the service serves; an unknown language, or none served, gives the English ones.
TEST_F(AccountsTest, TheDeviceCodeSubjectIsInTheLanguageTheProgramNames)
{
    // The test needs the source tree for its translations, and fails rather than skips when the
    // variable is unset.
    char const* source = std::getenv("QUILLORA_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    // Serve the translations of the web part as the service's data.
    Restart({"--data", std::string(source) + "/web/translations"});
    // "Klingon" is unknown and "../translations/Dutch" is a path; both must give English, so a
    // language name cannot reach a file outside the folder.
    struct Case {
        char const* language;
        char const* subject;
    } const cases[] = {
        {"English", "Quillora device code"},        {"Dutch", "Quillora-apparaatcode"},
        {"French", "Code de l'appareil Quillora"},  {"German", "Quillora-Gerätecode"},
        {"Italian", "Codice dispositivo Quillora"}, {"Spanish", "Código del dispositivo de Quillora"},
        {"Klingon", "Quillora device code"},        {"../translations/Dutch", "Quillora device code"}};
    int n = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.language);
        // Eight cases, so each gets its own address and stays under the per-address bound.
        std::string const email = "user" + std::to_string(++n) + "@example.com";
        ASSERT_EQ(
            client->Send("register", {{"Email", email}, {"Native", c.language}, {"str1", "Quillora"}}).error,
            "");
        auto const mails = Outbox();
        ASSERT_FALSE(mails.empty());
        EXPECT_EQ(mails.back().to, email);
        EXPECT_EQ(mails.back().subject, c.subject);
        // The three English body lines appear exactly when the subject is the English one, so a
        // translated mail carries none of them.
        bool const english = std::string(c.subject) == "Quillora device code";
        for (char const* line :
             {"Here is the code to enter", "Please ensure it is entered", "If you did not request"})
            EXPECT_EQ(mails.back().body.find(line) != std::string::npos, english) << mails.back().body;
        // Whatever the language, the code is followed by "<br />\r\n".
        EXPECT_NE(mails.back().body.find(MailedCode(email) + "<br />\r\n"), std::string::npos)
            << mails.back().body;
    }
}

// A verified code keeps working after a new code is asked for. It stops working only when that
// newer code is verified, and after that the older code can no longer be verified.
TEST_F(AccountsTest, OnlyTheLatestCodeVerifiesAndAVerifiedCodeStaysValidUntilANewOneIs)
{
    std::string const first = Account("ann@example.com");
    // Gives the error of read_username; "" means the code is accepted for Ann.
    auto readName = [&](std::string const& code) {
        return client->Send("read_username", {{"Email", "ann@example.com"}, {"DeviceID", code}}).error;
    };
    EXPECT_EQ(readName(first), "");

    // Someone asks for a new code for Ann's address: her verified code still works.
    ASSERT_EQ(client->Send("register", {{"Email", "ann@example.com"}}).error, "");
    std::string const second = MailedCode("ann@example.com");
    ASSERT_NE(second, first);
    EXPECT_EQ(readName(first), "");
    // A code that has been mailed but not verified is refused by read_username.
    EXPECT_TRUE(StartsWith(readName(second), "DeviceID:Not registered")) << readName(second);

    // The earlier code no longer verifies; the latest does, and replaces the first.
    EXPECT_TRUE(StartsWith(
        client->Send("verifycode", {{"Email", "ann@example.com"}, {"DeviceID", first}, {"DeviceID2", "d"}})
            .error,
        "DeviceID:"));
    // The spaces around the code are trimmed, so it verifies.
    EXPECT_EQ(client
                  ->Send("verifycode",
                         {{"Email", "ann@example.com"}, {"DeviceID", " " + second + " "}, {"DeviceID2", "d"}})
                  .error,
              "");
    EXPECT_EQ(readName(second), "");
    EXPECT_TRUE(StartsWith(readName(first), "DeviceID:Not registered"));
}

// Five wrong guesses, "00000000" to "00000004", use up the code, so the right code sent afterwards
// is refused too.
TEST_F(AccountsTest, WrongGuessesUseUpTheCode)
{
    ASSERT_EQ(client->Send("register", {{"Email", "ann@example.com"}}).error, "");
    std::string const code = MailedCode("ann@example.com");
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(StartsWith(client
                                   ->Send("verifycode",
                                          {{"Email", "ann@example.com"},
                                           {"DeviceID", "0000000" + std::to_string(i)},
                                           {"DeviceID2", "d"}})
                                   .error,
                               "DeviceID:"));
    EXPECT_TRUE(StartsWith(
        client->Send("verifycode", {{"Email", "ann@example.com"}, {"DeviceID", code}, {"DeviceID2", "d"}})
            .error,
        "DeviceID:"));
    // A new code can be asked for and verified.
    EXPECT_NE(Account("ann@example.com"), "");
}

// The sixth register within the hour is refused with "Email:Too many" and sends nothing, so the
// outbox stays at 5; the bound counts per address.
TEST_F(AccountsTest, AnAddressGetsAtMostFiveCodesAnHour)
{
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(client->Send("register", {{"Email", "ann@example.com"}}).error, "");
    EXPECT_TRUE(StartsWith(client->Send("register", {{"Email", "ann@example.com"}}).error, "Email:Too many"));
    EXPECT_EQ(Outbox().size(), 5u);
    // Another address is not held back.
    EXPECT_EQ(client->Send("register", {{"Email", "bob@example.com"}}).error, "");
}

// Joins times copies of text; zero or fewer gives "".
std::string Repeated(std::string const& text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

// Each accepted name and opt-in is read back as sent, leading spaces and "&" or "<" included. A
// refused one leaves the last accepted pair in place. The length bound counts bytes: 150 'x' plus
// 25 two-byte "ë" make 200 and pass; 201 'x' fail.
TEST_F(AccountsTest, PersonalDetailsAreStoredAndReadBack)
{
    std::string const code = Account("ann@example.com");
    Sent const empty = client->Send("read_username", {{"Email", "ann@example.com"}, {"DeviceID", code}});
    ASSERT_EQ(empty.error, "");
    // A new account replies with empty Name and OptIn elements and Success 0.
    EXPECT_EQ(empty.text,
              "<?xml version=\"1.0\"?>\r\n<QuilloraReply>\r\n\t<Name />\r\n\t<OptIn />\r\n"
              "\t<Success>0</Success>\r\n</QuilloraReply>\r\n");

    // Markup-like names ("</Name>", "/>", "<!--") and line breaks are refused with "Name:", and a
    // markup-like opt-in with "OptIn:".
    struct Case {
        std::string name, optIn;
        std::string error; // start of the error; "" for success
    } const cases[] = {
        {"  Ann Smith", "y", ""},
        {"Ann & <Co>", "n", ""},
        {"Ann</Name>", "y", "Name:"},
        {"Ann/>", "y", "Name:"},
        {"Ann\r\nSmith", "y", "Name:"},
        {"Ann <!-- x", "y", "Name:"},
        {"Ann", "y</OptIn>", "OptIn:"},
        // The longest name the program lets through (200 bytes, "ë" taking two), and one more.
        {std::string(150, 'x') + Repeated("\xc3\xab", 25), "y", ""},
        {std::string(201, 'x'), "y", "Name:The name is too long. Please shorten it."},
    };
    // Start empty, matching the reply of the new account above.
    std::string stored = "";
    std::string storedOptIn = "";
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Sent const sent = client->Send(
            "personal",
            {{"Email", "ann@example.com"}, {"DeviceID", code}, {"Name", c.name}, {"OptIn", c.optIn}});
        EXPECT_TRUE(StartsWith(sent.error, c.error)) << sent.error;
        // Only accepted cases update the expected pair; the read after a refused one must still
        // show the previous accepted values.
        if (c.error.empty()) {
            stored = c.name;
            storedOptIn = c.optIn;
        }
        Sent const read = client->Send("read_username", {{"Email", "ann@example.com"}, {"DeviceID", code}});
        EXPECT_EQ(read.Leaf("Name"), stored);
        EXPECT_EQ(read.Leaf("OptIn"), storedOptIn);
    }
}

// Every case is refused with the same error: wrong, missing or unverified codes, Bob's address
// with Ann's code, and "Rg" as the address key.
TEST_F(AccountsTest, EveryEndpointButRegisterAndVerifyNeedsAVerifiedAccount)
{
    std::string const code = Account("ann@example.com");
    ASSERT_EQ(client->Send("register", {{"Email", "bob@example.com"}}).error, "");
    std::string const unverified = MailedCode("bob@example.com");
    struct Case {
        std::string endpoint;
        Params params;
    } const cases[] = {
        {"read_username", {{"Email", "ann@example.com"}, {"DeviceID", code + "1"}}},
        {"read_username", {{"Email", "ann@example.com"}}},
        {"read_username", {{"Email", "bob@example.com"}, {"DeviceID", unverified}}},
        {"personal", {{"Email", "ann@example.com"}, {"DeviceID", "x"}, {"Name", "Eve"}}},
        {"problemreport", {{"Email", "ann@example.com"}, {"DeviceID", ""}, {"Comments", "x"}}},
        {"getproductions", {{"Rg", "ann@example.com"}, {"DeviceID", "12345678"}}},
        {"getproductions", {{"Rg", "bob@example.com"}, {"DeviceID", code}}},
        {"productioncode", {{"Rg", "ann@example.com"}, {"OriginalName", "Play"}}},
        {"queryrecordings", {{"Rg", "ann@example.com"}, {"ID", "1"}, {"OriginalName", "Play"}}},
        {"getmix", {{"Rg", "ann@example.com"}, {"ProductionCode", "P123456789"}}},
        {"gettranslations", {{"Rg", "ann@example.com"}, {"Language", "Dutch"}}},
    };
    // Counted after Bob's register, so any mail sent by a refused request would show.
    size_t const mails = Outbox().size();
    for (auto const& c : cases) {
        SCOPED_TRACE(c.endpoint);
        // Exact text, two spaces before the 1 included.
        EXPECT_EQ(client->Send(c.endpoint, c.params).error, "DeviceID:Not registered Soap error:  1");
    }
    EXPECT_EQ(Outbox().size(), mails);
    // The refused personal details changed nothing.
    EXPECT_EQ(client->Send("read_username", {{"Email", "ann@example.com"}, {"DeviceID", code}}).Leaf("Name"),
              "");
}

// The tester's area does not accept Ann's production code. Ann gets a separate account there,
// whose code mail goes to the "test/php" area, and a name stored there leaves her production name
// empty.
TEST_F(AccountsTest, TheTestersAreaKeepsItsOwnAccounts)
{
    std::string const code = Account("ann@example.com");
    EXPECT_EQ(tester->Send("read_username", {{"Email", "ann@example.com"}, {"DeviceID", code}}).error,
              "DeviceID:Not registered Soap error:  1");
    std::string const testCode = Account("ann@example.com", tester.get());
    EXPECT_EQ(Outbox().back().area, "test/php");
    ASSERT_EQ(
        tester->Send("personal", {{"Email", "ann@example.com"}, {"DeviceID", testCode}, {"Name", "Tester"}})
            .error,
        "");
    EXPECT_EQ(client->Send("read_username", {{"Email", "ann@example.com"}, {"DeviceID", code}}).Leaf("Name"),
              "");
}

// Comments reach no mail shown here. The subject comes from Msg1 and the body is Msg2 alone.
TEST_F(AccountsTest, AProblemReportMailsTheCallerOnly)
{
    std::string const code = Account("ann@example.com");
    Sent const sent = client->Send("problemreport",
                                   {{"Email", "ann@example.com"},
                                    {"DeviceID", code},
                                    {"Comments", "It crashed\r\nwhen I pressed Play"},
                                    {"Msg1", "Your report\r\nBcc: eve@example.com"},
                                    {"Msg2", "Thank you."}});
    ASSERT_EQ(sent.error, "");
    auto const mails = Outbox();
    // Two mails: the code mail sent by Account, then the report.
    ASSERT_EQ(mails.size(), 2u);
    EXPECT_EQ(mails[1].to, "ann@example.com");
    EXPECT_EQ(mails[1].kind, "ProblemReport");
    // A line break in the subject cannot start a header of its own.
    EXPECT_EQ(mails[1].subject, "Your report  Bcc: eve@example.com");
    EXPECT_EQ(mails[1].body, "Thank you.");
}

} // namespace
