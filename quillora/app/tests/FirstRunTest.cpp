// The first run end to end against the local service, headless: language, title, registration,
// device code, personal details and terms, then a second start; the problem report; the
// personal details page that cannot be fetched; the tester address.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "HeadlessTessary.h"
#include "testsupport/LocalService.h"
#include "testsupport/WaitUntil.h"
#include "zeputil/AppConfig.h"
#include "zeputil/ErrorLog.h"
#include "zeputil/Native.h"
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
        ZEP::SetErrLogPath(Z(root + "/ErrLogs"));
        app.appConfig = new ZEP::AppConfig(u"QuilloraFirstRun", Z(fs::path(state.Root()).filename().string()),
                                           Z(root), false);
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

    // The text of the next page shown from now on that holds part.
    std::string Submit(std::string const& address, std::string const& part)
    {
        size_t const from = t->Ui().ShownTempPages().size();
        t->Ui().Submit(Z(address));
        std::string const path =
            t->Ui().WaitForTempPage([&](std::string const& text) { return Has(text, part); }, from);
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

    std::string page = Submit("http://title.htm?src=native.htm&Decision=Nederlands", "Welkom bij Quillora");
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(U8(t->app->language), "Dutch");
    EXPECT_EQ(U8(Profile(u"Application", u"Native")), "Dutch");
    EXPECT_EQ(U8(Profile(u"Application", u"Opening Screen")), "1");

    // The Dutch title page sends the English value of its button.
    page = Submit("http://register1.htm?src=title.htm&Decision=Continue", "Voer uw e-mailadres in.");
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(U8(Profile(u"Application", u"Opening Screen")), "2");

    // An account the service knows by name, registering on this machine.
    Seed("user@example.com", "99999999", "Juliet");
    page = Submit("http://devicecode.htm?src=register1.htm&Email=User%40Example.com&Decision=Continue",
                  "Voer de apparaatcode in");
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

    // A wrong code: the Dutch code problem beside the field, nothing stored.
    page = Submit("http://personal.htm?src=devicecode.htm&DeviceID=wrong&Decision=Continue",
                  "Probleem met de ingevoerde code");
    ASSERT_FALSE(page.empty());
    EXPECT_TRUE(Profile(u"UserDetails", u"DeviceID").IsEmpty());
    EXPECT_EQ(U8(Profile(u"Application", u"Opening Screen")), "3");

    // The right code: kept, the translations loaded, the personal page filled from the service.
    page = Submit("http://personal.htm?src=devicecode.htm&DeviceID=" + code + "&Decision=Continue",
                  "name=\"Name\"");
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

    page = Submit("http://audiodevices.htm?src=personal.htm&Customising=no&Name=Juliet%20Capulet&OptIn=y"
                  "&Decision=Doorgaan",
                  "Ik accepteer de voorwaarden");
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(U8(Profile(u"UserDetails", u"Name")), "Juliet Capulet");
    EXPECT_EQ(U8(Profile(u"Application", u"Opening Screen")), "5");

    // The devices chosen before (their page is not part of this run).
    delete t->app->appConfig->WriteProfileStr(u"Application", u"AudioInputDevice", u"Mic");
    delete t->app->appConfig->WriteProfileStr(u"Application", u"AudioOutputDevice", u"Speakers");

    // The terms without the tick stay at step 5 with the translated message.
    page = Submit("http://home.htm?src=tandc.htm&Decision=Doorgaan", "U kunt niet verder gaan");
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(U8(Profile(u"Application", u"Opening Screen")), "5");

    t->Ui().Submit(u"http://home.htm?src=tandc.htm&Accept%20T%26C=yes&Decision=Doorgaan");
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

    std::string page = Submit(
        "http://action_placeholder.htm?src=problem.htm&Comments=%20%20&Decision=Report%20To%20Quillora",
        "Box cannot be empty");
    EXPECT_FALSE(page.empty()) << LogText();

    t->Ui().Submit(u"http://action_placeholder.htm?src=problem.htm&Comments=The%20bell%20rings%20twice"
                   u"&Decision=Report%20To%20Quillora");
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
    t->app->ShutDownHttp();
    service->Stop();
    page = Submit(
        "http://"
        "action_placeholder.htm?src=problem.htm&Comments=Still%20ringing&Decision=Report%20To%20Quillora",
        "Problem sending the feedback. Check your Internet connection.");
    ASSERT_FALSE(page.empty()) << [&] {
        std::string all;
        for (auto const& c : t->Ui().Calls())
            all += c + "\n";
        return all;
    }() << LogText();
    EXPECT_TRUE(Has(page, ">Still ringing</textarea>")) << page;
}

// At step 4 without the service: the connection problem and a way to try again, not a
// please-wait page for ever.
TEST_F(FirstRun, PersonalDetailsThatCannotBeFetchedOfferToTryAgain)
{
    t->Destroy();
    t.reset();
    service->Stop();
    t = Start(false);
    delete t->app->appConfig->WriteProfileStr(u"Application", u"Opening Screen", u"4");
    delete t->app->appConfig->WriteProfileStr(u"Application", u"Native", u"English");
    t->app->OnSetUpCompleted(true);
    std::string const retry = t->Ui().WaitForTempPage([](std::string const& text) {
        return Has(text, "There was a problem. Please check your Internet connection. (6)");
    });
    ASSERT_FALSE(retry.empty());
    EXPECT_TRUE(Has(testsupport::ReadFile(retry), "value=\"Try Again\""));

    std::string const again = Submit("http://audiodevices.htm?src=personalretry.htm&Decision=Try%20Again",
                                     "There was a problem. Please check your Internet connection. (6)");
    EXPECT_FALSE(again.empty());
    EXPECT_EQ(U8(Profile(u"Application", u"Opening Screen")), "4");
}

// Only the tester address itself, in any case, switches to the service's test area.
TEST_F(FirstRun, TheTesterAddressMatchesOnlyExactly)
{
    struct Case {
        char const* entered;
        bool tester;
    } const cases[] = {{"Tester%40Example.com", true},
                       {"my.tester%40example.com", false},
                       {"tester%40example.com.au", false}};
    WaitForLanguagePage();
    for (auto const& c : cases) {
        SCOPED_TRACE(c.entered);
        t->app->httpClient->AddUrlPrefix(u"");
        delete t->app->appConfig->WriteProfileStr(u"Application", u"AppleTester", u"no");
        t->app->language = u"English";
        t->app->ShowLocalTemplatePage(u"register1_English.htm");
        ASSERT_FALSE(t->Ui()
                         .WaitForTempPage([](std::string const& text) { return Has(text, "name=\"Email\""); })
                         .empty());
        std::string const page = Submit(std::string("http://devicecode.htm?src=register1.htm&Email=") +
                                            c.entered + "&Decision=Continue",
                                        "name=\"DeviceID\"");
        EXPECT_FALSE(page.empty());
        EXPECT_EQ(U8(t->app->httpClient->UrlPrefix()), c.tester ? "test/" : "");
        EXPECT_EQ(U8(Profile(u"Application", u"AppleTester")), c.tester ? "yes" : "no");
    }
}
