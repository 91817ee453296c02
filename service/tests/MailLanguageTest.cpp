// The mails of productions, recordings and mixes reach each person in their own language: the
// one chosen with the device code they verified, whatever the sender's.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "rules/MailTexts.h"
#include "service/Database.h"
#include "support/ServiceClient.h"

using namespace servicetest;

namespace {

// The source folder comes from the QUILLORA_SOURCE_DIR environment variable and is empty when the
// variable is unset; SetUp asserts it is set before anything reads translations from it.
std::string const kSource = std::getenv("QUILLORA_SOURCE_DIR") ? std::getenv("QUILLORA_SOURCE_DIR") : "";

// The text as the program shows it in the language: the table's pair, else the English.
std::string InLanguage(std::string const& language, std::string const& english)
{
    // English is the language the texts are written in, so it is returned as given without reading
    // any table.
    if (language == "English")
        return english;
    // There is one table per language, at web/translations/<language>.txt; if that file cannot be
    // opened, getline fails at once and the lookup falls through to the failure below.
    std::ifstream in(kSource + "/web/translations/" + language + ".txt");
    // A line is expected to start with the quoted English, a space and the opening quote of its
    // translation, for example "Ready" "Prêt".
    std::string const start = "\"" + english + "\" \"";
    // rfind with position 0 only tests for a prefix; the substr then drops the prefix and the
    // line's last character, the closing quote, so the line "Ready" "Prêt" yields Prêt.
    for (std::string line; std::getline(in, line);)
        if (line.rfind(start, 0) == 0)
            return line.substr(start.size(), line.size() - start.size() - 1);
    // A missing pair fails the test but still returns the English, so the caller goes on comparing
    // and reports every other mismatch too.
    ADD_FAILURE() << language << " has no translation of " << english;
    return english;
}

// HTML text of a name as the mail holds it.
std::string Escaped(std::string const& text)
{
    // Only &, < and > are turned into entities, while quotes and apostrophes pass through
    // unchanged; so kProduction keeps its quotes and becomes "... &amp; &lt;Cía&gt; ...", which
    // agrees with ExpectOnlyLanguage refusing &quot; and &#39;.
    std::string out;
    for (char c : text)
        out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
    return out;
}

// One member of the production's crew; the tests expect a member with an empty language to get
// mail in the director's language.
struct Member {
    char const* language; // "" for a person who has not registered
    char const* name;
    char const* email;
    char const* character;
};

// Six members are registered, one in each language that ExpectOnlyLanguage checks, and one is not
// registered; names and characters carry accented letters so that the encoding of the mails is
// exercised.
Member const kMembers[] = {
    {"Dutch", "Anneke van den Berg", "anneke@example.com", "Polonius"},
    {"English", "Zoë Ærø", "zoe@example.com", "Hamlet"},
    {"French", "Chloé Lefèvre", "chloe@example.com", "Laërte"},
    {"German", "Jürgen Weiß", "jurgen@example.com", "Gertrud"},
    {"Italian", "Niccolò Dell Acqua", "niccolo@example.com", "Orazio"},
    {"Spanish", "José Núñez", "jose@example.com", "Ofelia"},
    {"", "Noa Ångström", "noa@example.com", "Osric"},
};

char const* const kDirector = "dir@example.com";
char const* const kDirectorLanguage = "Spanish";
// The name mixes accented letters, an apostrophe, an ampersand, angle brackets and double quotes,
// so every mail that holds it tests the escaping.
std::string const kProduction = "Hamlet à l'Ærø & <Cía> \"Núñez\"";

class MailLanguageTest : public ServiceTest {
protected:
    void SetUp() override
    {
        // This is an ASSERT inside SetUp, so a missing source folder stops the test before the
        // service is started.
        ASSERT_FALSE(kSource.empty());
        // The service is started with the translation tables as its data, the same files
        // InLanguage reads.
        Start({"--data", kSource + "/web/translations"});
        // codes maps each verified email to its device code, which As then sends with every
        // request.
        codes[kDirector] = Account(kDirector, kDirectorLanguage);
        std::string personnel, roles, characters;
        for (Member const& m : kMembers) {
            // Only registered members get an account; the unregistered one is still put in the
            // personnel list but never has a code.
            if (*m.language)
                codes[m.email] = Account(m.email, m.language);
            // Personnel entries are "name,email]" and roles are "name,character,p]", each closed
            // by a bracket, while the characters are joined by commas with no comma at the end.
            personnel += std::string(m.name) + "," + m.email + "]";
            roles += std::string(m.name) + "," + m.character + ",p]";
            characters += std::string(characters.empty() ? "" : ",") + m.character;
        }
        // The director creates the production with all characters, personnel and acting roles in
        // one commit; its CrewCodes rows are read below.
        Sent const commit = client->Send("commitproduction",
                                         As(kDirector,
                                            {{"OriginalName", kProduction},
                                             {"Name", kProduction},
                                             {"AddedCharacters", characters},
                                             {"UpdatedPersonnel", personnel},
                                             {"UpdatedActingRoles", roles}}));
        ASSERT_EQ(commit.error, "");
        // The production code is taken from the ProductionCode column of the Production row in the
        // getproduction reply.
        production = client->Send("getproduction", As(kDirector, {{"OriginalName", kProduction}}))
                         .Row("Production", "ProductionCode");
        ASSERT_FALSE(production.empty());
        std::map<std::string, std::string> crew;
        // Each row's first character is skipped; the text up to the last '|' is the member's name
        // and the rest is their crew code, so a row "xAnn|C1" gives crew["Ann"] = "C1".
        for (auto const& row : commit.Rows("CrewCodes"))
            crew[row.substr(1, row.rfind('|') - 1)] = row.substr(row.rfind('|') + 1);
        // Only registered members accept the invitation, since accepting needs a verified device
        // code.
        for (Member const& m : kMembers) {
            if (!*m.language)
                continue;
            Sent const accepted = client->Send(
                "acceptinvite", As(m.email, {{"ProductionCode", production}, {"CrewCode", crew[m.name]}}));
            ASSERT_EQ(accepted.error, "") << m.name;
        }
    }

    // The registration code is read from the mail the service writes, then verified with "device"
    // as the second device field; failures use EXPECT so that SetUp goes on and reports each of
    // them.
    std::string Account(std::string const& email, std::string const& language)
    {
        EXPECT_EQ(client->Send("register", {{"Email", email}, {"Native", language}}).error, "");
        std::string const code = MailedCode(email);
        EXPECT_EQ(
            client->Send("verifycode", {{"Email", email}, {"DeviceID", code}, {"DeviceID2", "device"}}).error,
            "");
        return code;
    }

    // Requests are prefixed with Rg and the member's code; the code field is DeviceID by default,
    // and the upload endpoints pass "ID". codes[email] inserts an empty code for an email that has
    // no account.
    Params As(std::string const& email, Params const& rest, char const* codeField = "DeviceID")
    {
        Params params = {{"Rg", email}, {codeField, codes[email]}};
        params.insert(params.end(), rest.begin(), rest.end());
        return params;
    }

    // The whole upload in one piece, with the parameters in the program's order.
    std::string Upload(std::string const& endpoint, Params params)
    {
        // A single 40-character piece is sent, with TotalDats 1 and DatLabel 1. The head is put in
        // front of the caller's parameters so that the order matches the program's, and the
        // returned error is empty on success.
        std::string const piece = Text(40);
        Params const head = {{"DatSize", std::to_string(piece.size())},
                             {"TotalDats", "1"},
                             {"DatLabel", "1"},
                             {"ProductionName", kProduction},
                             {"ProductionCode", production}};
        params.insert(params.begin(), head.begin(), head.end());
        return client->Send(endpoint, params, &piece).error;
    }

    // The mails written since `from`.
    std::vector<Mail> MailsSince(size_t from)
    {
        // The outbox is taken to be in writing order; from is clamped to its size, so a count
        // larger than the outbox gives an empty list instead of an out-of-range iterator.
        auto mails = Outbox();
        return std::vector<Mail>(mails.begin() + static_cast<std::ptrdiff_t>(std::min(from, mails.size())),
                                 mails.end());
    }

    std::map<std::string, std::string> codes;
    std::string production;
};

// No sentence of the mail in another language than the one it is written in.
void ExpectOnlyLanguage(std::string const& body, std::string const& language,
                        std::vector<char const*> const& english)
{
    // For each of the six languages and each English text, the other language's wording must not
    // appear in the body. A translation that is the same as the mail language's own is skipped,
    // because finding it proves nothing.
    for (char const* other : {"English", "Dutch", "French", "German", "Italian", "Spanish"}) {
        for (char const* text : english) {
            std::string const foreign = InLanguage(other, text);
            if (other != language && foreign != InLanguage(language, text)) {
                EXPECT_EQ(body.find(foreign), std::string::npos) << other << ": " << body;
            }
        }
    }
    // Names must be escaped once only: no quote entities and no double-escaped ampersand.
    for (char const* entity : {"&quot;", "&#39;", "&amp;amp;"})
        EXPECT_EQ(body.find(entity), std::string::npos) << body;
}

TEST_F(MailLanguageTest, TheMixMailReachesEachPersonInTheirOwnLanguage)
{
    // Someone asks a code for Chloé's address in German and never verifies it: her mail stays
    // in French.
    ASSERT_EQ(client->Send("register", {{"Email", "chloe@example.com"}, {"Native", "German"}}).error, "");

    // Counting the outbox first lets the test look only at the mails that this upload writes.
    size_t const before = Outbox().size();
    // As the director's program writes it: in her language, the name put between by the service.
    ASSERT_EQ(
        Upload("mixes",
               As(kDirector,
                  {{"DatName", production},
                   {"Msg1", InLanguage(kDirectorLanguage, rules::mailtext::kMixAvailable)},
                   {"Msg2", "<br />\r\n" + InLanguage(kDirectorLanguage, rules::mailtext::kMixCollect)}},
                  "ID")),
        "");
    // One mail is expected per crew member, the unregistered one included.
    auto const mails = MailsSince(before);
    ASSERT_EQ(mails.size(), std::size(kMembers));
    for (Member const& m : kMembers) {
        SCOPED_TRACE(m.name);
        // The unregistered member falls back to the director's language, since that is the
        // language the request was written in.
        std::string const language = *m.language ? m.language : kDirectorLanguage;
        auto mail = std::find_if(mails.begin(), mails.end(), [&](Mail const& x) { return x.to == m.email; });
        ASSERT_NE(mail, mails.end());
        EXPECT_EQ(mail->kind, "MixAvailable");
        EXPECT_EQ(mail->subject, kProduction);
        // The service replaces the director's sentences with the recipient's and puts the escaped
        // production name between Msg1 and Msg2.
        EXPECT_EQ(mail->body,
                  InLanguage(language, rules::mailtext::kMixAvailable) + Escaped(kProduction) + "<br />\r\n" +
                      InLanguage(language, rules::mailtext::kMixCollect));
        ExpectOnlyLanguage(mail->body, language,
                           {rules::mailtext::kMixAvailable, rules::mailtext::kMixCollect});
    }
}

// Each registered actor writes in their own language, and every time the director's single mail
// must come out in Spanish.
TEST_F(MailLanguageTest, ARecordingMailReachesTheDirectorInHerLanguageFromEveryActor)
{
    for (Member const& m : kMembers) {
        if (!*m.language)
            continue;
        SCOPED_TRACE(m.language);
        size_t const before = Outbox().size();
        // As the actor's program writes it, in the actor's language.
        std::string const names = Escaped(kProduction) + ", " + Escaped(m.character) + ", Acte I";
        ASSERT_EQ(
            Upload("recordings",
                   {{"Rg", m.email},
                    {"ID", codes[m.email]},
                    {"DatName", production + "_" + m.character},
                    {"Character", m.character},
                    {"Msg1", InLanguage(m.language, rules::mailtext::kRecordingAvailable) + names},
                    {"Msg2", "<br />\r\n" + InLanguage(m.language, rules::mailtext::kRecordingCollect)}}),
            "");
        // Exactly one mail, to the director, is expected for each upload.
        auto const mails = MailsSince(before);
        ASSERT_EQ(mails.size(), 1u);
        EXPECT_EQ(mails[0].to, kDirector);
        EXPECT_EQ(mails[0].kind, "RecordingAvailable");
        EXPECT_EQ(mails[0].body,
                  InLanguage(kDirectorLanguage, rules::mailtext::kRecordingAvailable) + names + "<br />\r\n" +
                      InLanguage(kDirectorLanguage, rules::mailtext::kRecordingCollect));
        ExpectOnlyLanguage(mails[0].body, kDirectorLanguage,
                           {rules::mailtext::kRecordingAvailable, rules::mailtext::kRecordingCollect});
    }
}

// A part of a mail: words of the program, or names and codes that stay as they are.
struct Part {
    // When words is true the text is translated as a sentence of the program; when false, it is a
    // name, code or markup copied verbatim.
    std::string text;
    bool words = true;
};

// Only the word parts are translated: in Spanish, {{kReminder}, {"Laërte. ", false}} gives the
// Spanish reminder followed by "Laërte. " unchanged.
std::string Written(std::string const& language, std::vector<Part> const& parts)
{
    std::string text;
    for (Part const& part : parts)
        text += part.words ? InLanguage(language, part.text) : part.text;
    return text;
}

// Each of the three kinds of notification is sent to all seven members, the unregistered one
// included, and is checked in the recipient's language.
TEST_F(MailLanguageTest, InvitationsChangesAndRemindersReachARegisteredPersonInTheirLanguage)
{
    std::string const name = Escaped(kProduction);
    // fields[i] becomes parameter Msg(i+1), and english lists every sentence that must not show up
    // in a foreign language.
    struct Notification {
        char const* what;
        std::vector<Part> fields[3];
        std::vector<char const*> english;
    } const notifications[] = {
        {"invitation",
         {{{rules::mailtext::kInvitationWelcome},
           {"\r\n", false},
           {rules::mailtext::kInvitationActor},
           {"\r\n", false},
           {rules::mailtext::kInvitationPrincipal},
           {"\r\n", false},
           {rules::mailtext::kInvitationStageManager}},
          {{rules::mailtext::kInvitationInstall}, {" http://127.0.0.1:8080/", false}},
          {{rules::mailtext::kInvitationCodes}, {"P12 345 678 C98 765 432", false}}},
         {rules::mailtext::kInvitationWelcome, rules::mailtext::kInvitationActor,
          rules::mailtext::kInvitationPrincipal, rules::mailtext::kInvitationStageManager,
          rules::mailtext::kInvitationInstall, rules::mailtext::kInvitationCodes}},
        {"changes",
         {{{rules::mailtext::kChanges}, {name + "<br />\r\n", false}},
          {{rules::mailtext::kChangedName}, {"Le Cid<br />\r\n", false}},
          {{rules::mailtext::kCharactersAdded},
           {"Laërte, Ofelia<br />\r\n", false},
           {rules::mailtext::kScenesChanged},
           {"1. Acte I<br />\r\n", false},
           {rules::mailtext::kUpdateJob},
           {"<br />\r\n", false}}},
         {rules::mailtext::kChanges, rules::mailtext::kChangedName, rules::mailtext::kCharactersAdded,
          rules::mailtext::kScenesChanged, rules::mailtext::kUpdateJob}},
        {"reminder",
         {{{rules::mailtext::kReminder}, {"Laërte. ", false}},
          {{rules::mailtext::kReminderHow}},
          {{"<br />\r\n", false}, {rules::mailtext::kReminderProduction}, {name, false}}},
         {rules::mailtext::kReminder, rules::mailtext::kReminderHow, rules::mailtext::kReminderProduction}},
    };
    for (Notification const& n : notifications) {
        for (Member const& m : kMembers) {
            SCOPED_TRACE(std::string(n.what) + ", " + m.name);
            size_t const before = Outbox().size();
            // As the director's program writes it, in her language.
            Params params = {{"Name", m.name}};
            // The director's program writes all three fields in Spanish; the expected body is the
            // same fields written in the recipient's language and joined in order.
            for (int i = 0; i < 3; ++i)
                params.emplace_back("Msg" + std::to_string(i + 1), Written(kDirectorLanguage, n.fields[i]));
            params.emplace_back("ProductionName", kProduction);
            params.emplace_back("ProductionCode", production);
            // The recipient is named by their crew name, not by their email.
            ASSERT_EQ(client->Send("sendnotification", As(kDirector, params)).error, "");
            auto const mails = MailsSince(before);
            ASSERT_EQ(mails.size(), 1u);
            EXPECT_EQ(mails[0].to, m.email);
            // The unregistered member falls back to the director's language, as in the mix test.
            std::string const language = *m.language ? m.language : kDirectorLanguage;
            EXPECT_EQ(mails[0].body,
                      Written(language, n.fields[0]) + Written(language, n.fields[1]) +
                          Written(language, n.fields[2]));
            ExpectOnlyLanguage(mails[0].body, language, n.english);
        }
    }
}

// A store of a service from before languages were kept: its accounts go on, and learn their
// language at their next verified code.
class EarlierStoreTest : public ServiceTest {
protected:
    // SetUp is left empty so that the test can lay down an older database before starting the
    // service itself.
    void SetUp() override {}
};

TEST_F(EarlierStoreTest, AnEarlierStoresAccountsGoOnAndLearnTheirLanguage)
{
    std::filesystem::create_directories(state.Path("state"));
    {
        // The database is opened in its own scope so that it is closed before the service starts
        // on the same file.
        service::Database db(state.Path("state/service.db"));
        // This accounts table has no language column; the service must still accept it.
        db.Exec("CREATE TABLE accounts(area INTEGER NOT NULL, email TEXT NOT NULL, name TEXT NOT NULL "
                "DEFAULT '', opt_in TEXT NOT NULL DEFAULT '', latest_code TEXT, verified_code TEXT, device "
                "TEXT NOT NULL DEFAULT '', failed_checks INTEGER NOT NULL DEFAULT 0, codes_sent INTEGER NOT "
                "NULL DEFAULT 0, codes_hour INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(area, email))");
        // Chloé is inserted with the same latest and verified code, so her old code still works
        // once the service starts.
        db.Exec("INSERT INTO accounts(area, email, name, latest_code, verified_code) VALUES(0, "
                "'chloe@example.com', 'Chloé Lefèvre', '12345678', '12345678')");
    }
    Start({"--data", kSource + "/web/translations"});
    // Her old verified code still reads her name, so the account has survived.
    EXPECT_EQ(client->Send("read_username", {{"Email", "chloe@example.com"}, {"DeviceID", "12345678"}})
                  .Leaf("Name"),
              "Chloé Lefèvre");
    // She registers again in French; the code mail written for this registration must already be
    // in French.
    std::string const code = [&] {
        EXPECT_EQ(client->Send("register", {{"Email", "chloe@example.com"}, {"Native", "French"}}).error, "");
        return MailedCode("chloe@example.com");
    }();
    // back() is the mail that register has just written.
    EXPECT_EQ(Outbox().back().subject, InLanguage("French", "Quillora device code"));
    ASSERT_EQ(
        client->Send("verifycode", {{"Email", "chloe@example.com"}, {"DeviceID", code}, {"DeviceID2", "d"}})
            .error,
        "");
    // After verifying, the language column exists and holds French.
    service::Database db(state.Path("state/service.db"));
    auto language = db.Prepare("SELECT language FROM accounts WHERE email = 'chloe@example.com'");
    ASSERT_TRUE(language.Step());
    EXPECT_EQ(language.Text(0), "French");
}

} // namespace
