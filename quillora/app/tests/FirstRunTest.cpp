// The first run end to end against the local service, headless: language, title, registration,
// device code, personal details and terms, then a second start; in each language, the first run,
// the production wizard, the commit question and the invitations free of English and escaped
// markup; the problem report; the personal details page that cannot be fetched; the tester address.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "HeadlessTessary.h"
#include "testsupport/LocalService.h"
#include "testsupport/QueryText.h"
#include "testsupport/WaitUntil.h"
#include "zeputil/AppConfig.h"
#include "zeputil/ErrorLog.h"
#include "zeputil/Native.h"
#include "zeputil/TextUtils.h"
#include "zepxml/HttpClient.h"
#include "zepxml/SoapQueue.h"

namespace fs = std::filesystem;
using apptest::HeadlessTessary;

namespace {

std::string U8(ZEP::String const& s) { return ZEP::ToStdUTF8(s); }
ZEP::String Z(std::string const& s) { return ZEP::FromStdUTF8(s); }

std::string Env(char const* name)
{
    char const* value = std::getenv(name);
    return value ? value : "";
}

bool Has(std::string const& text, std::string const& part) { return text.find(part) != std::string::npos; }

struct Mail {
    std::string to, kind, body;
};

// The outbox files of the service, in the order written.
std::vector<Mail> Outbox(std::string const& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (auto const& entry : fs::directory_iterator(folder, error))
        if (entry.path().extension() == ".txt")
            names.push_back(entry.path().string());
    std::sort(names.begin(), names.end());
    std::vector<Mail> mails;
    for (auto const& name : names) {
        std::string const text = testsupport::ReadFile(name);
        auto header = [&](std::string const& key) {
            size_t at = text.find(key + ": ");
            return at == std::string::npos
                ? std::string()
                : text.substr(at + key.size() + 2, text.find("\r\n", at) - at - key.size() - 2);
        };
        size_t const split = text.find("\r\n\r\n");
        mails.push_back(
            {header("To"), header("Kind"), split == std::string::npos ? "" : text.substr(split + 4)});
    }
    return mails;
}

// A page or mail as its reader sees it: tags dropped but for the labels of submit buttons, the
// usual entities read, blanks made one space.
std::string SeenText(std::string const& html)
{
    std::string text;
    for (size_t i = 0; i < html.size();) {
        if (html[i] != '<') {
            text += html[i++];
            continue;
        }
        size_t const end = html.find('>', i);
        if (end == std::string::npos)
            break;
        std::string const tag = html.substr(i, end + 1 - i);
        i = end + 1;
        if (tag.compare(0, 7, "<script") == 0 || tag.compare(0, 6, "<style") == 0) {
            size_t const close = html.find(tag.compare(0, 7, "<script") == 0 ? "</script" : "</style", i);
            i = close == std::string::npos ? html.size() : close;
        }
        std::smatch label;
        if (tag.compare(0, 6, "<input") == 0 && Has(tag, "type=\"submit\"") &&
            std::regex_search(tag, label, std::regex("value=\"([^\"]*)\"")))
            text += " " + label[1].str();
        text += ' ';
    }
    for (auto const& [entity, plain] : std::vector<std::pair<std::string, std::string>>{
             {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&nbsp;", " "}, {"&amp;", "&"}})
        for (size_t at = text.find(entity); at != std::string::npos;
             at = text.find(entity, at + plain.size()))
            text.replace(at, entity.size(), plain);
    std::string blanked;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c)))
            blanked += c;
        else if (!blanked.empty() && blanked.back() != ' ')
            blanked += ' ';
    return blanked;
}

// A text of a table with the double quote it stands for put in.
std::string Quoted(std::string text)
{
    for (size_t at = text.find("{quote}"); at != std::string::npos; at = text.find("{quote}", at + 1))
        text.replace(at, 7, "\"");
    return text;
}

// Addresses that the e-mail checks refuse, one for each of their refusals.
char const* const kRefusedAddresses[] = {" ",
                                         "jo.example.com",
                                         "jo@ex@ample.com",
                                         "jo@example",
                                         "jo@example..com",
                                         "j.smith@example",
                                         "jo@example.c",
                                         "jo@.com",
                                         "j@example.com",
                                         "root@example.com",
                                         "jo smith@example.com",
                                         "jo+smith@example.com",
                                         "jo,smith@example.com"};

// The pairs of a translation table, English first.
std::vector<std::pair<std::string, std::string>> Table(std::string const& language)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    std::string const text =
        testsupport::ReadFile(Env("QUILLORA_SOURCE_DIR") + "/web/translations/" + language + ".txt");
    for (size_t at = 0; at < text.size();) {
        size_t const end = std::min(text.find('\n', at), text.size());
        std::string const line = text.substr(at, end - at);
        at = end + 1;
        size_t const split = line.find("\" \"");
        if (!line.empty() && line[0] == '"' && split != std::string::npos)
            pairs.emplace_back(Quoted(line.substr(1, split - 1)),
                               Quoted(line.substr(split + 3, line.rfind('"') - split - 3)));
    }
    return pairs;
}

// The English texts of the program's tables that a reader of the language's pages should never
// see: the pieces between the tags of each English text, of a dozen characters or more, that its
// translation in the language does not hold (a text the language lacks is all English).
std::vector<std::string> EnglishTexts(std::string const& language)
{
    std::map<std::string, std::string> own;
    for (auto const& [english, native] : Table(language))
        own.emplace(english, SeenText(native));
    std::set<std::string> texts;
    for (char const* table : {"Dutch", "French", "German", "Italian", "Spanish"}) {
        for (auto const& pair : Table(table)) {
            std::string pieces = pair.first;
            for (size_t open = pieces.find('<'); open != std::string::npos; open = pieces.find('<', open)) {
                size_t const close = pieces.find('>', open);
                pieces.replace(open, close == std::string::npos ? std::string::npos : close + 1 - open, "\n");
            }
            auto const translated = own.find(pair.first);
            for (size_t from = 0; from <= pieces.size();) {
                size_t const stop = std::min(pieces.find('\n', from), pieces.size());
                std::string piece = SeenText(pieces.substr(from, stop - from));
                from = stop + 1;
                while (!piece.empty() && piece.back() == ' ')
                    piece.pop_back();
                piece.erase(0, piece.find_first_not_of(' '));
                if (piece.size() >= 12 && (translated == own.end() || !Has(translated->second, piece)))
                    texts.insert(piece);
            }
        }
    }
    return {texts.begin(), texts.end()};
}

class FirstRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string const source = Env("QUILLORA_SOURCE_DIR");
        ASSERT_FALSE(Env("QUILLORA_LOCAL_WEB").empty());
        // A microphone and a speaker of the simulated sound devices.
        testsupport::WriteFile(state.Path("devices.cfg"),
                               "[capture Mic]\nafter = noise\n[playback Speakers]\n");
        setenv("QUILLORA_AUDIO_DEVICES", state.Path("devices.cfg").c_str(), 1);
        service = std::make_unique<testsupport::LocalService>(
            state.Path("state"),
            std::vector<std::string>{"--data", source + "/web/translations", "--test-hooks"});
        t = Start();
    }

    void TearDown() override
    {
        if (t)
            t->Destroy();
        ZEP::SetErrLogPath(ZEP::String());
    }

    // A start of the program over the user folder of the first start.
    std::unique_ptr<HeadlessTessary> Start(bool setUp = true)
    {
        BuiltInAddresses addresses = apptest::LocalAddresses();
        addresses.serviceHost = Z(service->Host());
        addresses.testerAddress = u"tester@example.com";
        addresses.testerDevice = u"0123456789abcdef0123456789abcdef";
        auto started = std::make_unique<HeadlessTessary>(apptest::HeadlessFactory(), addresses);
        // The user folder outlives each start: a start's own folder goes with it.
        if (root.empty())
            root = state.Path("user");
        TessaryApp& app = *started->app;
        app.dataFolder = Z(root);
        app.localWebFolder = Z(root + "/Local Web");
        fs::create_directories(root + "/Local Web");
        fs::create_directories(root + "/ErrLogs");
        fs::copy(Env("QUILLORA_LOCAL_WEB"), root + "/Local Web",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        // As the program's start-up installs them, footers with the product address.
        app.AfterInstallLocalWeb();
        ZEP::SetErrLogPath(Z(root + "/ErrLogs"));
        app.appConfig = new ZEP::AppConfig(
            u"QuilloraFirstRun",
            Z(fs::path(state.Root()).filename().string() + "-" + fs::path(root).filename().string()), Z(root),
            false);
        EXPECT_EQ(testsupport::ErrorText(app.appConfig->CheckExists(false)), "");
        static std::once_flag once;
        std::call_once(once, [] { delete ZEP::HttpClient::InitialiseHttp(); });
        app.httpClient = app.CreateHttpClient(u"Quillora", Z(service->Host()), false);
        app.soapQueue = app.CreateSoapQueue();
        EXPECT_EQ(testsupport::ErrorText(app.soapQueue->StartRunning(app.httpClient)), "");
        if (setUp)
            app.OnSetUpCompleted(true);
        return started;
    }

    ZEP::String Profile(char16_t const* section, char16_t const* entry)
    {
        return t->app->appConfig->GetReadOnlyString(section, entry);
    }

    // The button of the page shown clicked after the user set the fields of its form (a button or
    // a field the page does not hold fails the test); the text of the next page shown from then on
    // that holds part.
    std::string Press(std::string const& button,
                      std::vector<std::pair<std::string, std::string>> const& fields, std::string const& part)
    {
        std::optional<size_t> const from = t->Press(button, fields);
        if (!from)
            return std::string();
        std::string const path =
            t->Ui().WaitForTempPage([&](std::string const& text) { return Has(text, part); }, *from);
        return path.empty() ? std::string() : testsupport::ReadFile(path);
    }

    // The text of the first page shown from position from on that isPage takes.
    std::string PageAfter(size_t from, std::function<bool(std::string const&)> const& isPage)
    {
        std::string const path = t->Ui().WaitForTempPage(isPage, from);
        EXPECT_FALSE(path.empty());
        return path.empty() ? std::string() : testsupport::ReadFile(path);
    }

    bool CalledLocalPage(std::string const& name,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        return t->Ui().WaitForCalls(
            [&](std::vector<std::string> const& calls) {
                return std::find(calls.begin(), calls.end(), "DisplayLocalPage " + name) != calls.end();
            },
            timeout);
    }

    void Seed(std::string const& email, std::string const& code, std::string const& name)
    {
        httplib::Client client("127.0.0.1", service->Port());
        client.set_connection_timeout(10);
        client.set_read_timeout(10);
        auto reply =
            client.Post("/hooks/seed?email=" + email + "&code=" + code + "&name=" + name, "", "text/plain");
        ASSERT_TRUE(reply && reply->status == 200) << email;
    }

    // The start has shown the language page: the pages a test shows come after it.
    void WaitForLanguagePage()
    {
        ASSERT_FALSE(
            t->Ui()
                .WaitForTempPage([](std::string const& text) { return Has(text, "value=\"Nederlands\""); })
                .empty());
    }

    std::vector<Mail> Mails() { return Outbox(state.Path("state/outbox")); }

    std::string LogText()
    {
        std::string text;
        for (auto const& entry : fs::directory_iterator(root + "/ErrLogs"))
            text += testsupport::ReadFile(entry.path().string());
        return text;
    }

    testsupport::TempFolder state{"quillora-first-run"};
    std::unique_ptr<testsupport::LocalService> service;
    std::string root;
    std::unique_ptr<HeadlessTessary> t;
};

} // namespace

TEST_F(FirstRun, InDutchFromTheLanguagePageToTheStartPageAndAgain)
{
    // A missing step is the language page, shown after the please-wait page.
    std::string const native =
        t->Ui().WaitForTempPage([](std::string const& text) { return Has(text, "value=\"Nederlands\""); });
    ASSERT_FALSE(native.empty());
    EXPECT_EQ(U8(Profile(u"Application", u"Opening Screen")), "0");
    std::vector<std::string> const shown = t->Ui().ShownTempPages();
    auto const wait =
        std::find_if(shown.begin(), shown.end(), [](std::string const& p) { return Has(p, "displaywait"); });
    auto const language = std::find(shown.begin(), shown.end(), native);
    EXPECT_TRUE(wait < language) << "the please-wait page comes first";

    std::string page = Press("Nederlands", {}, "Welkom bij Quillora");
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(U8(t->app->language), "Dutch");
    EXPECT_EQ(U8(Profile(u"Application", u"Native")), "Dutch");
    EXPECT_EQ(U8(Profile(u"Application", u"Opening Screen")), "1");

    // The Dutch title page sends the English value of its button.
    page = Press("Continue", {}, "Voer uw e-mailadres in.");
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(U8(Profile(u"Application", u"Opening Screen")), "2");

    // An account the service knows by name, registering on this machine.
    Seed("user@example.com", "99999999", "Juliet");
    page = Press("Continue", {{"Email", "User@Example.com"}}, "Voer de apparaatcode in");
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(U8(Profile(u"UserDetails", u"Email")), "user@example.com");
    EXPECT_EQ(U8(t->app->userEmail), "user@example.com");
    EXPECT_EQ(U8(Profile(u"Application", u"Opening Screen")), "3");
    std::vector<Mail> mails = Mails();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].to, "user@example.com");
    EXPECT_EQ(mails[0].kind, "DeviceCode");
    std::smatch found;
    ASSERT_TRUE(std::regex_search(mails[0].body, found, std::regex("([0-9]{8})")));
    std::string const code = found[1];

    // A wrong code: the Dutch code problem beside the field, the service's refusal and no word of
    // an Internet connection; nothing stored.
    page = Press("Continue", {{"DeviceID", "wrong"}}, "Probleem met de ingevoerde code");
    ASSERT_FALSE(page.empty());
    EXPECT_TRUE(Has(page, "De dienst heeft hem niet aanvaard")) << page;
    EXPECT_FALSE(Has(page, "internetverbinding")) << page;
    EXPECT_TRUE(Profile(u"UserDetails", u"DeviceID").IsEmpty());
    EXPECT_EQ(U8(Profile(u"Application", u"Opening Screen")), "3");

    // The right code: kept, the translations loaded, the personal page filled from the service.
    page = Press("Continue", {{"DeviceID", code}}, "name=\"Name\"");
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(U8(Profile(u"UserDetails", u"DeviceID")), code);
    EXPECT_EQ(U8(Profile(u"Application", u"Opening Screen")), "4");
    for (char const* file : {"Downloads/Dutch.zip", "Downloads/Dutch.txt", "ResStrings/Dutch.txt"})
        EXPECT_TRUE(fs::is_regular_file(root + "/" + file)) << file;
    EXPECT_EQ(U8(ZEP::NATIVE(u"Loading help")), "Help laden");
    EXPECT_TRUE(Has(page, "De naam waaronder de rest van het gezelschap u kent.")) << page;
    EXPECT_TRUE(Has(page, "name=\"Name\" value=\"Juliet\"")) << page;
    EXPECT_TRUE(Has(page, "name=\"Email\" value=\"user@example.com\"")) << page;
    EXPECT_TRUE(Has(page, "name=\"Customising\" value=\"no\"")) << page;

    page = Press("Doorgaan", {{"Name", "Juliet Capulet"}, {"OptIn", "y"}}, "Ik accepteer de voorwaarden");
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(U8(Profile(u"UserDetails", u"Name")), "Juliet Capulet");
    EXPECT_EQ(U8(Profile(u"Application", u"Opening Screen")), "5");

    // The devices chosen before (their page is not part of this run).
    delete t->app->appConfig->WriteProfileStr(u"Application", u"AudioInputDevice", u"Mic");
    delete t->app->appConfig->WriteProfileStr(u"Application", u"AudioOutputDevice", u"Speakers");

    // The terms without the tick stay at step 5 with the translated message.
    page = Press("Doorgaan", {}, "U kunt niet verder gaan");
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(U8(Profile(u"Application", u"Opening Screen")), "5");

    ASSERT_TRUE(t->Press("Doorgaan", {{"Accept T&C", "yes"}}));
    EXPECT_TRUE(CalledLocalPage("start_Dutch.htm"));
    EXPECT_EQ(U8(Profile(u"Application", u"Opening Screen")), "6");

    // The device code is in the configuration store only: never logged, only ever in the
    // device-code form.
    EXPECT_FALSE(Has(LogText(), code));
    for (std::string const& path : t->Ui().ShownTempPages()) {
        std::string const text = testsupport::ReadFile(path);
        if (Has(text, code)) {
            EXPECT_TRUE(Has(text, "name=\"DeviceID\"")) << path;
        }
    }
    std::error_code error;
    for (auto const& entry : fs::directory_iterator(Env("XDG_CONFIG_HOME") + "/Quillora", error)) {
        if (entry.is_regular_file()) {
            EXPECT_EQ(fs::status(entry.path()).permissions() & fs::perms::all,
                      fs::perms::owner_read | fs::perms::owner_write)
                << entry.path();
        }
    }

    // A second start, the service gone: the translations come from "Downloads", the start page follows.
    t->Destroy();
    service->Stop();
    t = Start();
    // The list of productions cannot come: the start tells it, in Dutch, and goes on.
    std::string const box =
        t->Ui().WaitForTempPage([](std::string const& text) { return Has(text, "askbox_placeholder"); });
    EXPECT_TRUE(Has(testsupport::ReadFile(box),
                    "De lijst van uw producties kon niet van de dienst worden opgehaald:"))
        << box;
    EXPECT_TRUE(t->Ui().AnswerAskBox(true));
    EXPECT_TRUE(CalledLocalPage("start_Dutch.htm"));
    EXPECT_EQ(U8(ZEP::NATIVE(u"Loading help")), "Help laden");
}

TEST_F(FirstRun, EveryFirstRunPageInAllSixLanguages)
{
    fs::path const web = Env("QUILLORA_LOCAL_WEB");
    EXPECT_TRUE(fs::is_regular_file(web / "native.htm"));
    for (char const* page : {"title", "register1", "devicecode", "personal", "tandc", "start", "problem"})
        for (char const* language : {"English", "Dutch", "French", "German", "Italian", "Spanish"})
            EXPECT_TRUE(fs::is_regular_file(web / (std::string(page) + "_" + language + ".htm")))
                << page << " " << language;
}

TEST_F(FirstRun, ProblemReportSentConfirmedAndKeptWhenTheServiceIsGone)
{
    WaitForLanguagePage();
    t->app->LoadNativeStrings(u"English");
    Seed("ann@example.com", "12345678", "Ann");
    t->app->userEmail = u"ann@example.com";
    t->app->deviceCode = u"12345678";
    t->app->ShowLocalTemplatePage(u"problem_English.htm");
    ASSERT_FALSE(t->Ui()
                     .WaitForTempPage([](std::string const& text) { return Has(text, "name=\"Comments\""); })
                     .empty());

    std::string page = Press("Report To Quillora", {{"Comments", "  "}}, "Box cannot be empty");
    EXPECT_FALSE(page.empty()) << LogText();

    ASSERT_TRUE(t->Press("Report To Quillora", {{"Comments", "The bell rings twice"}}));
    ASSERT_TRUE(t->Ui().AnswerAskBox(true));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return !Mails().empty(); }));
    std::vector<Mail> const mails = Mails();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].to, "ann@example.com");
    EXPECT_EQ(mails[0].kind, "ProblemReport");
    EXPECT_TRUE(Has(mails[0].body, "Thank you for your recent report")) << mails[0].body;

    // Then the customise page (not installed here); the problem page is shown again after it.
    ASSERT_TRUE(CalledLocalPage("customiseproduction_English.htm"));
    t->Ui().Drain();
    t->app->ShowLocalTemplatePage(u"problem_English.htm");
    // The service gone, the program's requests still going out: nothing listens.
    service->Stop();
    page = Press("Report To Quillora", {{"Comments", "Still ringing"}},
                 "The local Quillora service does not answer: it is not running.");
    ASSERT_FALSE(page.empty()) << [&] {
        std::string all;
        for (auto const& c : t->Ui().Calls())
            all += c + "\n";
        return all;
    }() << LogText();
    EXPECT_TRUE(Has(page, ">Still ringing</textarea>")) << page;
}

// At step 4 without the local service: that it is not running and how to start it (not a
// connection problem), and a way to try again, not a please-wait page for ever.
TEST_F(FirstRun, PersonalDetailsThatCannotBeFetchedOfferToTryAgain)
{
    t->Destroy();
    t.reset();
    service->Stop();
    t = Start(false);
    delete t->app->appConfig->WriteProfileStr(u"Application", u"Opening Screen", u"4");
    delete t->app->appConfig->WriteProfileStr(u"Application", u"Native", u"English");
    t->app->OnSetUpCompleted(true);
    std::string const notRunning =
        "The local Quillora service does not answer: it is not running. Start Quillora with ./run.sh";
    std::string const retry =
        t->Ui().WaitForTempPage([&](std::string const& text) { return Has(text, notRunning); });
    ASSERT_FALSE(retry.empty());
    EXPECT_TRUE(Has(testsupport::ReadFile(retry), "value=\"Try Again\""));
    EXPECT_FALSE(Has(testsupport::ReadFile(retry), "Internet connection"));

    std::string const again = Press("Try Again", {}, notRunning);
    EXPECT_FALSE(again.empty());
    EXPECT_EQ(U8(Profile(u"Application", u"Opening Screen")), "4");
}

// Only the tester address itself, in any case, switches to the service's test area.
TEST_F(FirstRun, TheTesterAddressMatchesOnlyExactly)
{
    struct Case {
        char const* entered;
        bool tester;
    } const cases[] = {
        {"Tester@Example.com", true}, {"my.tester@example.com", false}, {"tester@example.com.au", false}};
    WaitForLanguagePage();
    for (auto const& c : cases) {
        SCOPED_TRACE(c.entered);
        t->app->httpClient->AddUrlPrefix(u"");
        delete t->app->appConfig->WriteProfileStr(u"Application", u"AppleTester", u"no");
        t->app->language = u"English";
        // The registration page shown anew: its button is pressed, not the last case's.
        size_t const from = t->Ui().ShownTempPages().size();
        t->app->ShowLocalTemplatePage(u"register1_English.htm");
        ASSERT_FALSE(
            t->Ui()
                .WaitForTempPage([](std::string const& text) { return Has(text, "name=\"Email\""); }, from)
                .empty());
        std::string const page = Press("Continue", {{"Email", c.entered}}, "name=\"DeviceID\"");
        EXPECT_FALSE(page.empty());
        EXPECT_EQ(U8(t->app->httpClient->UrlPrefix()), c.tester ? "test/" : "");
        EXPECT_EQ(U8(Profile(u"Application", u"AppleTester")), c.tester ? "yes" : "no");
    }
}

// In each language, the first run with every refusal of the registration, the device code and the
// personal details, and unticked terms, the production wizard with every refusal of its forms, the
// commit question and its answer, and the invitations mailed: none shows an English text of the
// language's table or markup as text, and every question page's buttons are in the language.
TEST_F(FirstRun, EachLanguageFromTheFirstRunToTheInvitationsHoldsNoEnglishNorMarkupAsText)
{
    struct Language {
        char const* name;
        char const* choice;
    } const languages[] = {{"English", "English"}, {"Dutch", "Nederlands"}, {"French", "Français"},
                           {"German", "Deutsch"},  {"Italian", "Italiano"}, {"Spanish", "español"}};
    for (Language const& language : languages) {
        SCOPED_TRACE(language.name);
        std::string lower = language.name;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        t->Destroy();
        t.reset();
        root = state.Path("user " + lower);
        t = Start();
        WaitForLanguagePage();
        // The label of the button of page that the English text labels: the language's, or the
        // English one where the page shows that.
        auto label = [](std::string const& page, char16_t const* english) {
            std::string const native = U8(ZEP::NATIVE(english));
            bool const shown = Has(page, "value=\"" + U8(ZEP::HtmlEscape(Z(native))) + "\"") ||
                Has(page, "value=\"" + native + "\"");
            return shown ? native : U8(english);
        };
        // Every page shown and every invitation, as their reader sees them: a page as it comes, as
        // the program keeps only the newest temporary pages.
        std::vector<std::pair<std::string, std::string>> read;
        // The button of the page shown clicked after the user set the fields of its form; the page
        // it leads to, with part and its buttons (not the copy shown while it is sent).
        auto click = [&](std::string const& button,
                         std::vector<std::pair<std::string, std::string>> const& fields,
                         std::string const& part) {
            std::string const waiting = U8(ZEP::NATIVE(u"Please wait")) + " . . .";
            std::string where = button;
            for (auto const& [name, value] : fields)
                where += "&" + name + "=" + testsupport::QueryValue(value);
            std::optional<size_t> const from = t->Press(button, fields);
            std::string const page = from
                ? PageAfter(*from,
                            [&](std::string const& text) { return Has(text, part) && !Has(text, waiting); })
                : std::string();
            EXPECT_FALSE(page.empty()) << where << " gave no page with " << part;
            read.emplace_back(where, page);
            return page;
        };
        // The role's box of the page shown ticked: the page sends the role's change at once.
        auto tick = [&](std::string const& role) {
            std::smatch found;
            std::string const page = t->ShownPage();
            std::regex const box("<input[^>]*\\sname=\"" + role +
                                 "\"[^>]*type=\"checkbox\"[^>]*onclick=\"checkRoleChange\\('([^']*)'\\)\"|"
                                 "<input[^>]*type=\"checkbox\"[^>]*\\sname=\"" +
                                 role + "\"[^>]*onclick=\"checkRoleChange\\('([^']*)'\\)\"");
            ASSERT_TRUE(std::regex_search(page, found, box)) << "no box of " << role << ":\n" << page;
            t->Ui().Submit(Z(found[1].matched ? found[1].str() : found[2].str()));
        };

        // ---- the first run
        std::string page = click(language.choice, {}, "action=\"http://register1.htm");
        page = click(label(page, u"Continue"), {}, "name=\"Email\"");
        for (char const* refused : kRefusedAddresses)
            click(label(page, u"Continue"), {{"Email", refused}}, "name=\"Email\"");
        std::string const email = "director." + lower + "@example.com";
        page = click(label(page, u"Continue"), {{"Email", email}}, "name=\"DeviceID\"");
        std::string code;
        for (Mail const& mail : Mails()) {
            std::smatch found;
            if (mail.to == email && mail.kind == "DeviceCode" &&
                std::regex_search(mail.body, found, std::regex("([0-9]{8})")))
                code = found[1];
        }
        ASSERT_FALSE(code.empty());
        std::string const next = label(page, u"Continue");
        for (char const* refused : {"wrong", ""})
            click(next, {{"DeviceID", refused}}, "name=\"DeviceID\"");
        page = click(next, {{"DeviceID", code}}, "name=\"Name\"");
        std::string tooLong;
        for (int i = 0; i < 101; ++i)
            tooLong += "é";
        click(label(page, u"Continue"), {{"Name", tooLong}, {"OptIn", "y"}}, "name=\"Name\"");
        page = click(label(page, u"Continue"), {{"Name", "Zoë O'Brien"}, {"OptIn", "y"}},
                     "name=\"Accept T&amp;C\"");
        delete t->app->appConfig->WriteProfileStr(u"Application", u"AudioInputDevice", u"Mic");
        delete t->app->appConfig->WriteProfileStr(u"Application", u"AudioOutputDevice", u"Speakers");
        std::string const agree = label(page, u"Continue");
        click(agree, {}, "name=\"Accept T&amp;C\"");
        ASSERT_TRUE(t->Press(agree, {{"Accept T&C", "yes"}}));
        ASSERT_TRUE(CalledLocalPage("start_" + std::string(language.name) + ".htm"));
        page = testsupport::ReadFile(root + "/Local Web/start_" + language.name + ".htm");

        // ---- the wizard, one entry refused
        {
            // The start page is installed in the user's folder: its button pressed as it shows it.
            std::optional<apptest::PageForm> const start =
                apptest::PageForm::WithButton(page, label(page, u"Start"));
            ASSERT_TRUE(start) << page;
            size_t const from = t->Ui().ShownTempPages().size();
            t->Ui().Submit(Z(start->Address()));
            page = PageAfter(from, [](std::string const& text) {
                return Has(text, "action=\"http://action_placeholder.htm");
            });
            read.emplace_back("the start page's button", page);
        }
        page = click(label(page, u"I am the Director"), {},
                     "value=\"" + U8(ZEP::HtmlEscape(ZEP::NATIVE(u"Create Production"))) + "\"");
        page = click(label(page, u"Create Production"), {}, "action=\"http://addcharacter.htm");
        std::string const addProduction = label(page, u"Add Production");
        for (auto const& [name, writer, book] :
             std::vector<std::tuple<char const*, char const*, char const*>>{
                 {"", "", ""},
                 {"A > B", "Line\r\nbreak", "x!--y"},
                 {"Us + Them", "a</b", "c/>d"},
                 {"Either/Or", "Seán; O'Casey", "100%"},
                 {"!!!", "W", "B"}})
            click(addProduction, {{"ProductionName", name}, {"Writer", writer}, {"BookDetails", book}},
                  "action=\"http://addcharacter.htm");
        page = click(addProduction,
                     {{"ProductionName", "Hamlet"}, {"Writer", "Seán O'Casey"}, {"BookDetails", "Folio"}},
                     "action=\"http://addcastandcrew.htm");
        std::string const addCharacter = label(page, u"Add Character");
        for (std::string const& refused :
             {std::string(), std::string(","), std::string("]"), std::string("["), std::string(">"),
              std::string("<"), std::string("Say \"no\""), std::string("+"), std::string("/"),
              std::string("Two\r\nlines"), std::string("O'Brien"), U8(ZEP::NATIVE(u"Stage Manager"))})
            click(addCharacter, {{"ScriptName", refused}}, "action=\"http://addcastandcrew.htm");
        for (char const* character : {"Lady Macbeth", "Офелия"})
            page = click(addCharacter, {{"ScriptName", character}}, ">" + std::string(character) + "<");
        page = click(label(page, u"Go on to Cast and Crew"), {}, "action=\"http://assignroles.htm");
        std::string const addPerson = label(page, u"Add Cast or Crew");
        char const* const refusedNames[] = {"", "Ann, Bea", "Ann_Bea", "Ann/Bea"};
        size_t refusal = 0;
        for (char const* refused : kRefusedAddresses)
            click(addPerson, {{"Name", refusedNames[refusal++ % 4]}, {"Email", refused}},
                  "action=\"http://assignroles.htm");
        click(addPerson, {{"Name", "Ann"}, {"Email", ""}}, "action=\"http://assignroles.htm");
        for (char const* person : {"Björn Åkesson", "Zoë"}) {
            std::string const address =
                std::string(person[0] == 'B' ? "bjorn." : "zoe.") + lower + "@example.com";
            page = click(addPerson, {{"Name", person}, {"Email", address}}, address);
        }
        page = click(label(page, u"Go on to Assign Roles"), {}, "action=\"http://assignprincipals.htm");
        // The first person shown plays Lady Macbeth and is stage manager, the other plays Офелия.
        std::smatch shown;
        ASSERT_TRUE(std::regex_search(page, shown, std::regex("name=\"Person\" value=\"([^\"]*)\"")));
        std::string const first = shown[1] == "Zoë" ? "Zoë" : "Björn Åkesson";
        std::string const second = first == "Zoë" ? "Björn Åkesson" : "Zoë";
        tick("Lady Macbeth");
        tick("SM");
        auto const& personnel = t->app->productionStore.currentProduction->Personnel;
        bool const last = personnel.Size() == 2 && U8(personnel.KeyAt(1)) == first;
        page = click(label(page, last ? u"Previous Name" : u"Next Name"), {},
                     "value=\"" + U8(ZEP::HtmlEscape(Z(second))) + "\"");
        tick("Офелия");
        page = click(label(page, u"Go on to Assign Principals"), {}, "action=\"http://addscenes.htm");
        page = click(label(page, u"Go on to Add Scenes"), {}, "action=\"http://officereport.htm");
        for (char const* refused : {"", "Act;1", "Act/1"})
            click(label(page, u"Add Scene"), {{"Description", refused}}, "action=\"http://officereport.htm");
        page = click(label(page, u"Add Scene"), {{"Description", "Act 1"}}, ">Act 1<");
        page = click(label(page, u"Finished Adding Scenes"), {}, "action=\"http://addcastandcrew.htm");

        // ---- the commit question, the outcome, the invitations
        click(label(page, u"Commit Changes"), {}, "askbox_placeholder");
        // Counted before the answer: the outcome can be shown before this thread runs again.
        size_t const asked = t->Ui().ShownTempPages().size();
        ASSERT_TRUE(t->Ui().AnswerAskBox(true));
        ASSERT_FALSE(t->Ui()
                         .WaitForTempPage(
                             [](std::string const& text) { return Has(text, "askbox_placeholder"); }, asked)
                         .empty());
        ASSERT_TRUE(t->Ui().AnswerAskBox(true));
        std::vector<Mail> invitations;
        EXPECT_TRUE(testsupport::WaitUntil([&] {
            invitations.clear();
            for (Mail const& mail : Mails())
                if (mail.kind == "Notification" && Has(mail.to, "." + lower + "@"))
                    invitations.push_back(mail);
            return invitations.size() == 2;
        }));

        // ---- every page shown and every invitation, as their reader sees them
        std::set<std::string> submitted;
        for (auto const& [where, text] : read)
            submitted.insert(text);
        for (std::string const& path : t->Ui().ShownTempPages())
            if (fs::exists(path) && !submitted.count(testsupport::ReadFile(path)))
                read.emplace_back(path, testsupport::ReadFile(path));
        for (std::string const& call : t->Ui().Calls())
            if (call.compare(0, 17, "DisplayLocalPage ") == 0)
                read.emplace_back(call, testsupport::ReadFile(root + "/Local Web/" + call.substr(17)));
        for (Mail const& mail : invitations)
            read.emplace_back("mail to " + mail.to, mail.body);
        std::vector<std::string> const english = std::string(language.name) == "English"
            ? std::vector<std::string>()
            : EnglishTexts(language.name);
        // The answers of a question page as the language's table labels them.
        std::map<std::string, std::string> answers = {{"Yes", "Yes"}, {"No", "No"}, {"OK", "OK"}};
        if (std::string(language.name) != "English")
            for (auto const& [word, native] : Table(language.name))
                if (answers.count(word))
                    answers[word] = native;
        size_t questions = 0;
        for (auto const& [where, text] : read) {
            SCOPED_TRACE(where);
            EXPECT_FALSE(text.empty());
            // (A page that refuses an entry holding "<" shows it, escaped, as it should.)
            if (!Has(where, "%3C")) {
                for (char const* escaped : {"&lt;br", "&amp;lt;", "&amp;amp;", "<br / >", "&lt;/", "&lt;p"})
                    EXPECT_FALSE(Has(text, escaped)) << escaped << "\n" << text;
            }
            std::string const seen = SeenText(text);
            std::string const help = U8(ZEP::NATIVE(u"Info and help at:")) + " ";
            for (size_t at = seen.find(help); at != std::string::npos; at = seen.find(help, at + 1))
                EXPECT_EQ(seen.compare(at + help.size(), 7, "http://"), 0) << "a footer without its address\n"
                                                                           << seen;
            for (std::string const& piece : english)
                EXPECT_FALSE(Has(seen, piece)) << "English: \"" << piece << "\"\n" << seen;
            if (!Has(text, "askbox_placeholder"))
                continue;
            ++questions;
            std::regex const button("<button[^>]*value=\"([^\"]*)\"[^>]*>([^<]*)</button>");
            int buttons = 0;
            for (std::sregex_iterator it(text.begin(), text.end(), button), end; it != end; ++it, ++buttons) {
                ASSERT_TRUE(answers.count((*it)[1].str())) << text;
                EXPECT_EQ((*it)[2].str(), U8(ZEP::HtmlEscape(Z(answers[(*it)[1].str()])))) << text;
            }
            EXPECT_GT(buttons, 0) << text;
            EXPECT_FALSE(Has(text, "<input class=\"standardbutton\"")) << text;
        }
        EXPECT_GE(questions, 2u) << "the commit question and its outcome";
    }
}
