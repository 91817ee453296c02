// The application object as constructed and destroyed: tab states, window geometry, thread
// pool, form-error colour, the HTTP client it makes, tab selection and the purge at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "HeadlessTessary.h"
#include "app/TessaryHttpClient.h"
#include "platform/files/DurableWrite.h"
#include "platform/registry/Registry.h"
#include "zepgen/ReplaceFile.h"
#include "zeputil/AppConfig.h"
#include "zeputil/ChainLink.h"
#include "zeputil/Native.h"
#include "zeputil/TextUtils.h"
#include "zepxml/SoapQueue.h"

namespace fs = std::filesystem;
using apptest::HeadlessTessary;

namespace {

class FullScreenImp : public ZEP::testing::HeadlessImp {
public:
    using HeadlessImp::HeadlessImp;
    bool IsFullScreen() override { return true; }
};

std::set<std::string> FilesIn(fs::path const& folder)
{
    std::set<std::string> names;
    for (auto const& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

} // namespace

TEST(TessaryApp, TabStatesPoolColourAndChainPool)
{
    HeadlessTessary t;
    int const states[9] = {0, 1, 2, 3, 4, 141, 139, 133, 131};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(t.app->tabStates[i], states[i]) << "position " << i;
    EXPECT_STREQ(t.app->threadPool.PoolName(), "Quillora main thread pool");
    EXPECT_EQ(ZEP::ToStdUTF8(t.app->formErrorColour), "Fuchsia");
    EXPECT_EQ(ZEP::ChainLink::GetThreadPoolToUse(), &t.app->threadPool);
    EXPECT_EQ(ZEP::ToStdUTF8(t.app->appName), "Quillora");
    EXPECT_EQ(ZEP::ToStdUTF8(t.app->configName), "Quillora");
    ASSERT_EQ(t.app->tabNames.Size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(ZEP::ToStdUTF8(t.app->tabNames[i]), " ");
    t.app->SetUpTabs();
    EXPECT_EQ(
        ZEP::ToStdUTF8(t.app->tabNames[0] + t.app->tabNames[1] + t.app->tabNames[2] + t.app->tabNames[3]),
        "AudioHelpOfficeMore");
}

TEST(TessaryApp, WindowSizeAndBoundsUnlessFullScreen)
{
    struct Case {
        bool fullScreen;
        int size[2];
        int bounds[4];
    } const cases[] = {
        {false, {640, 950}, {480, 900, 700, 1200}},
        // The headless implementation's own values: nothing was set.
        {true, {100, 100}, {100, 200, 100, 200}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.fullScreen ? "full screen" : "window");
        auto factory = c.fullScreen
            ? ZEP::ProxyApp::ImpFactory([](ZEP::ProxyApp& o) { return new FullScreenImp(o); })
            : apptest::HeadlessFactory();
        HeadlessTessary t(factory);
        int width = 0, height = 0, bounds[4] = {};
        t.Ui().GetWindowSize(width, height);
        t.Ui().GetWindowBounds(bounds[0], bounds[1], bounds[2], bounds[3]);
        EXPECT_EQ(width, c.size[0]);
        EXPECT_EQ(height, c.size[1]);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(bounds[i], c.bounds[i]) << "bound " << i;
    }
}

TEST(TessaryApp, HttpClientAndRequestQueue)
{
    HeadlessTessary t;
    std::unique_ptr<ZEP::HttpClient> client(t.app->CreateHttpClient(u"Quillora", u"127.0.0.1:8531", false));
    auto* own = dynamic_cast<TessaryHttpClient*>(client.get());
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->connectTimeout, 30000u);
    EXPECT_EQ(own->transferTimeout, 15000u);
    EXPECT_EQ(ZEP::ToStdUTF8(own->host), "127.0.0.1:8531");
    EXPECT_FALSE(own->https);

    // A request's form is emptied completely, the upload file forgotten.
    own->fieldNames.Add(ZEP::String(u"Email"));
    own->fieldValues.Add(ZEP::String(u"romeo@verona.test"));
    own->uploadFilePath = u"/tmp/take.adp";
    own->uploadFieldName = u"Recording";
    own->ClearFormFields();
    EXPECT_EQ(own->fieldNames.Size(), 0u);
    EXPECT_EQ(own->fieldValues.Size(), 0u);
    EXPECT_TRUE(own->uploadFilePath.IsEmpty());
    EXPECT_TRUE(own->uploadFieldName.IsEmpty());

    std::unique_ptr<ZEP::SoapQueue> queue(t.app->CreateSoapQueue());
    ASSERT_NE(queue, nullptr);
    EXPECT_FALSE(queue->Running());
}

TEST(TessaryApp, TabsDoNothingUntilActive)
{
    HeadlessTessary t;
    t.app->OnTabSelected(3);
    ASSERT_TRUE(t.Ui().Drain());
    EXPECT_EQ(t.app->GetDisabledTab(), 0);
    for (auto const& call : t.Ui().Calls())
        EXPECT_NE(call.rfind("SetTabButtonStates", 0), 0u) << call;

    t.app->tabsActive = true;
    for (int tab : {0, 5, -1})
        t.app->OnTabSelected(tab);
    EXPECT_EQ(t.app->GetDisabledTab(), 0) << "only tabs 1 to 4 are tabs";
}

// Each tab disables its own button first, then shows the page behind it.
TEST(TessaryApp, TabsShowTheirPages)
{
    HeadlessTessary t;
    t.app->tabsActive = true;
    std::ofstream(t.LocalWeb() / "help_English.htm") << "<html><body><p>the help page</p></body></html>";
    std::ofstream(t.LocalWeb() / "help_English.txt") << "<div id=\"page1\">\n<p>first section</p>\n</div>\n";
    auto follows = [&](std::string const& first, std::string const& then) {
        return t.Ui().WaitForCalls([&](std::vector<std::string> const& calls) {
            auto at = std::find(calls.begin(), calls.end(), first);
            return at != calls.end() && std::find_if(at, calls.end(), [&](std::string const& call) {
                                            return call.rfind(then, 0) == 0;
                                        }) != calls.end();
        });
    };
    t.app->OnTabSelected(4);
    EXPECT_TRUE(follows("SetTabButtonStates 4", "DisplayLocalPage customiseproduction_English.htm"));
    t.app->OnTabSelected(3);
    // No production and no job yet: the office shows what to do next, every tab disabled.
    EXPECT_TRUE(follows("SetTabButtonStates 3", "SetTabButtonStates 0"));
    t.app->OnTabSelected(2);
    EXPECT_TRUE(follows("SetTabButtonStates 2", "DisplayTempPage"));
}

TEST(TessaryApp, ExitAllowedWithoutRecordingLoopAndClosesThePool)
{
    HeadlessTessary t;
    EXPECT_TRUE(t.app->CanExit());
    bool refused = false;
    ZEP::ErrorInfo* error = t.app->threadPool.RunTask(
        u"late", [](void*, ZEP::Event*) {}, nullptr, nullptr, &refused);
    EXPECT_EQ(error, nullptr);
    EXPECT_TRUE(refused) << "a closed pool takes no task";
    // Quitting this way leaves the proxy's quitting flag alone.
    t.app->PrepareToQuit();
    ZEP::CritSectionLock hold(&t.app->messageSection);
    EXPECT_FALSE(t.app->quitting);
}

// Without a production the audio screen is built by a pool task that asks what to do first. An
// application that goes at once waits for that task: it never builds its page from freed parts.
TEST(TessaryApp, GoingWhileTheProductionAudioScreenIsBuiltWaitsForIt)
{
    for (int round = 0; round < 20; ++round) {
        HeadlessTessary t;
        t.app->audioScreens.ShowAudioScreen(false);
        t.Destroy();
    }
}

TEST(TessaryApp, DestructorPurgesTheTemporaryPages)
{
    HeadlessTessary t;
    fs::path const web = t.LocalWeb();
    std::set<std::string> kept = {"styles.css", "native.htm", "tmpnotes.txt", "http.dat.bak", "faq1.txt"};
    for (char const* prefix : {"apphelp", "displaywait", "faqhelp", "help", "homescreen", "opening",
                               "progress", "tabchange", "tmp"})
        for (int n : {1, 2, 95})
            std::ofstream(web / (std::string(prefix) + std::to_string(n) + ".htm")) << "<html></html>";
    for (char const* name : {"http1.dat", "http22.dat"})
        std::ofstream(web / name) << "reply";
    for (auto const& name : kept)
        std::ofstream(web / name) << "kept";

    t.Destroy();
    EXPECT_EQ(FilesIn(web), kept);
}

TEST(TessaryApp, PageHeaderAndFooterEscapeWhatTheyShow)
{
    BuiltInAddresses addresses = apptest::LocalAddresses();
    addresses.productWebAddress = u"http://example.test/?a=1&b=<2>";
    HeadlessTessary t(apptest::HeadlessFactory(), addresses);
    std::string head = ZEP::ToStdUTF8(t.app->GetPageHeader(u"Romeo & Juliet").Html());
    std::string foot = ZEP::ToStdUTF8(t.app->GetPageFooter().Html());
    EXPECT_EQ(head.rfind("<!DOCTYPE html>\r\n<html lang=\"en\">\r\n", 0), 0u) << head;
    EXPECT_NE(head.find("<title>Romeo &amp; Juliet</title>\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("<link rel=\"stylesheet\" type=\"text/css\" href=\"styles.css\" media=\"all\" />"),
              std::string::npos);
    EXPECT_NE(head.find("\t\t\t\t<p class=\"subtitle-text\"><br />Romeo &amp; Juliet</p>\r\n"),
              std::string::npos);
    EXPECT_EQ(foot,
              "\t\t<div class=\"footer\">Info and help at: http://example.test/?a=1&amp;b=&lt;2&gt;</div>\r\n"
              "\t</body>\r\n</html>\r\n");
}

// The lang attribute of every page the program builds names the user's language: the pages of
// the common header (the box pages among them) and the please-wait page, in all six languages.
TEST(TessaryApp, EveryPageIsInTheUsersLanguage)
{
    HeadlessTessary t;
    TessaryApp::FillLanguageTable(t.app->languageTable); // as the start does
    struct Case {
        char const* language;
        char const* code;
    };
    for (Case const& c : {Case{"Dutch", "nl"}, Case{"English", "en"}, Case{"French", "fr"},
                          Case{"German", "de"}, Case{"Italian", "it"}, Case{"Spanish", "es"}}) {
        SCOPED_TRACE(c.language);
        t.app->language = ZEP::FromStdUTF8(c.language);
        std::string const lang = std::string("<!DOCTYPE html>\r\n<html lang=\"") + c.code + "\">\r\n";

        std::string const head = ZEP::ToStdUTF8(t.app->GetPageHeader(u"Zoë Núñez & Ærø").Html());
        EXPECT_EQ(head.rfind(lang, 0), 0u) << head.substr(0, 60);

        // A box as the user sees it, answered.
        size_t const from = t.Ui().ShownTempPages().size();
        std::thread asking([&t] { t.app->AskBox(u"Mezcla enviada: «Hamlet» à l'Ærø", true); });
        std::string const box = t.Ui().WaitForTempPage(
            [](std::string const& text) { return text.find("askbox_placeholder") != std::string::npos; },
            from);
        EXPECT_TRUE(t.Ui().AnswerAskBox(true));
        asking.join();
        ASSERT_FALSE(box.empty()) << "no box shown";
        std::string const boxPage = testsupport::ReadFile(box);
        EXPECT_EQ(boxPage.rfind(lang, 0), 0u) << boxPage.substr(0, 60);

        EXPECT_EQ(ZEP::ToStdUTF8(t.app->displayWait.BuildPage()).rfind(lang, 0), 0u);
    }
}

namespace {

// The translation of english in the table of language under web/translations.
std::string Translated(std::string const& language, std::string const& english)
{
    if (language == "English")
        return english;
    std::ifstream table(std::string(std::getenv("QUILLORA_SOURCE_DIR")) + "/web/translations/" + language +
                        ".txt");
    std::string const start = "\"" + english + "\" \"";
    for (std::string line; std::getline(table, line);)
        if (line.rfind(start, 0) == 0)
            return line.substr(start.size(), line.size() - start.size() - 1);
    return "<no translation>";
}

// A settings file cut in half in a folder of its own, as the store finds it at a start.
std::string CutSettings(testsupport::TempFolder const& folder)
{
    std::string const settings = folder.Path("settings Zoë Ærø-Łódź");
    platform::registry::SetUserRootFolder(settings);
    {
        ZEP::AppConfig config(u"QuilloraDamagedSettings", u"QuilloraDamagedSettings", ZEP::String(), false);
        EXPECT_EQ(testsupport::ErrorText(config.CheckExists(false)), "");
        for (char16_t const* entry : {u"Native", u"Email", u"Name", u"DeviceID"})
            delete config.WriteProfileStr(u"Application", entry, u"Офелия");
    }
    std::string const file = settings + "/" + platform::registry::kStoreFileName;
    std::string const whole = testsupport::ReadFile(file);
    testsupport::WriteFile(file, whole.substr(0, whole.size() / 2));
    platform::registry::SetUserRootFolder(settings); // as at the next start
    return file;
}

// A store in settings that holds the language, a finished first run and the account; its file.
std::string RegisteredSettings(std::string const& settings, std::string const& language)
{
    platform::registry::SetUserRootFolder(settings);
    {
        ZEP::AppConfig config(u"QuilloraDamagedSettings", u"QuilloraDamagedSettings", ZEP::String(), false);
        EXPECT_EQ(testsupport::ErrorText(config.CheckExists(false)), "");
        for (auto const& [section, entry, value] :
             std::vector<std::tuple<char16_t const*, char16_t const*, std::string>>{
                 {u"Application", u"Native", language},
                 {u"Application", u"Opening Screen", "9"},
                 {u"UserDetails", u"Email", "zoë@example.com"},
                 {u"UserDetails", u"DeviceID", "12345678"},
                 {u"UserDetails", u"Name", "Zoë Ærø"}})
            EXPECT_EQ(testsupport::ErrorText(config.WriteProfileStr(section, entry, ZEP::FromStdUTF8(value))),
                      "");
    }
    return settings + "/" + platform::registry::kStoreFileName;
}

// A start over the damaged store: the first run's language page and the installed texts of the
// languages there, the store opened and the set-up completed.
void StartOverDamagedStore(HeadlessTessary& t, std::vector<std::string> const& languages)
{
    testsupport::WriteFile(t.LocalWeb() / "native.htm", "<input name=\"Decision\" value=\"Nederlands\" />");
    fs::path const installed(std::getenv("QUILLORA_LOCAL_WEB"));
    for (std::string const& language : languages) {
        if (language == "English")
            continue;
        fs::create_directories(t.LocalWeb() / language);
        fs::copy_file(installed / language / "strings.txt", t.LocalWeb() / language / "strings.txt");
    }
    t.app->appConfig =
        new ZEP::AppConfig(u"QuilloraDamagedSettings", u"QuilloraDamagedSettings", t.app->dataFolder, false);
    EXPECT_EQ(testsupport::ErrorText(t.app->appConfig->CheckExists(false)), "");
    t.app->OnSetUpCompleted(true);
}

// The ask box shown from position from on that holds text; answered.
bool AnsweredBoxHolding(HeadlessTessary& t, std::string const& text, size_t from = 0)
{
    std::string const page = t.Ui().WaitForTempPage(
        [&](std::string const& shown) {
            return shown.find("askbox_placeholder") != std::string::npos &&
                shown.find(text) != std::string::npos;
        },
        from);
    return !page.empty() && t.Ui().AnswerAskBox(true);
}

} // namespace

// A damaged settings file is set aside, and the user told once in the interface language which
// file it was, where it is kept and what was lost.
TEST(TessaryApp, ADamagedSettingsFileIsToldOnceInTheInterfaceLanguage)
{
    std::string const lost =
        "The settings read from it before the damage are kept; the others are back to their defaults.";
    for (std::string language : {"English", "Dutch", "French", "German", "Italian", "Spanish"}) {
        SCOPED_TRACE(language);
        testsupport::TempFolder folder("damaged-settings");
        std::string const file = CutSettings(folder);
        HeadlessTessary t;
        t.app->appConfig = new ZEP::AppConfig(u"QuilloraDamagedSettings", u"QuilloraDamagedSettings",
                                              t.app->dataFolder, false);
        ASSERT_EQ(testsupport::ErrorText(t.app->appConfig->CheckExists(false)), "");
        EXPECT_EQ(testsupport::ReadFile(file + ".damaged").size(), fs::file_size(file + ".damaged"));
        if (language != "English")
            fs::copy_file(std::string(std::getenv("QUILLORA_SOURCE_DIR")) + "/web/translations/" + language +
                              ".txt",
                          t.folder.Dir() / "ResStrings" / (language + ".txt"),
                          (fs::create_directories(t.folder.Dir() / "ResStrings"), fs::copy_options::none));
        t.app->LoadNativeStrings(testsupport::ZPath(language));

        std::thread told([&] { t.app->startupLoad.TellSetAsideSettings(0); });
        std::string const sentence = Translated(language, lost);
        EXPECT_TRUE(AnsweredBoxHolding(t, ZEP::ToStdUTF8(ZEP::HtmlEscape(testsupport::ZPath(sentence)))));
        told.join();
        auto boxes = [&] {
            std::vector<std::string> shown;
            for (std::string const& page : t.Ui().ShownTempPages())
                if (testsupport::ReadFile(page).find("askbox_placeholder") != std::string::npos)
                    shown.push_back(testsupport::ReadFile(page));
            return shown;
        };
        ASSERT_EQ(boxes().size(), 1u);
        std::string const box = boxes()[0];
        EXPECT_NE(box.find(file), std::string::npos) << box;
        EXPECT_NE(box.find(file + ".damaged"), std::string::npos) << box;
        EXPECT_NE(box.find(ZEP::ToStdUTF8(
                      ZEP::HtmlEscape(testsupport::ZPath(Translated(language, "It is kept as"))))),
                  std::string::npos)
            << box;
        // Once only.
        t.app->startupLoad.TellSetAsideSettings(0);
        EXPECT_EQ(boxes().size(), 1u);
    }
    platform::registry::SetUserRootFolder("");
}

// A settings file cut mid-line where the account was, or where the first run's step was: the
// language read before the cut is kept, the box says in it that the registration was lost and
// must be done again, and the first run goes on in that language to the page that does it.
TEST(TessaryApp, ARegistrationLostWithADamagedSettingsFileIsToldInTheLanguageKept)
{
    struct Cut {
        char const* where; // the entry whose line is cut
        char const* marker; // of the first-run page that comes after the box
    } const cuts[] = {{"\"DeviceID\"=", "the registration page"},
                      {"\"Opening Screen\"=", "value=\"Nederlands\""}};
    char const* installed = std::getenv("QUILLORA_LOCAL_WEB");
    ASSERT_NE(installed, nullptr);
    std::string const sentence =
        "The registration of this computer was lost with it: register again with your "
        "e-mail address, and enter the new device code that is e-mailed to you.";
    for (std::string language : {"English", "Dutch", "French", "German", "Italian", "Spanish"}) {
        for (Cut const& cut : cuts) {
            SCOPED_TRACE(language + " cut at " + cut.where);
            testsupport::TempFolder folder("damaged-registration");
            std::string const settings = folder.Path("settings Zoë");
            std::string const file = RegisteredSettings(settings, language);
            std::string const whole = testsupport::ReadFile(file);
            size_t const at = whole.find(cut.where);
            ASSERT_NE(at, std::string::npos) << whole;
            testsupport::WriteFile(file, whole.substr(0, at + 5));
            platform::registry::SetUserRootFolder(settings); // as at the next start

            HeadlessTessary t;
            testsupport::WriteFile(t.LocalWeb() / ("register1_" + language + ".htm"),
                                   "<p>the registration page</p>");
            StartOverDamagedStore(t, {language});
            EXPECT_TRUE(AnsweredBoxHolding(
                t, ZEP::ToStdUTF8(ZEP::HtmlEscape(testsupport::ZPath(Translated(language, sentence))))))
                << "no box in " << language << " that says the registration was lost";
            EXPECT_FALSE(t.Ui()
                             .WaitForTempPage([&](std::string const& page) {
                                 return page.find(cut.marker) != std::string::npos;
                             })
                             .empty());
            EXPECT_EQ(ZEP::ToStdUTF8(t.app->language), language);
        }
    }
    platform::registry::SetUserRootFolder("");
}

// A settings file zero-filled or of garbage keeps nothing, the language neither: the box is in
// the user's language as the environment gives it (English for one of none of the six), says
// that the registration must be done again, and the first run goes on in that language.
TEST(TessaryApp, ASettingsFileThatKeptNothingIsToldInTheLanguageOfTheEnvironment)
{
    using Environment = std::vector<std::pair<char const*, char const*>>;
    struct Locale {
        Environment set;
        char const* language;
    } const locales[] = {
        {{{"LANG", "nl_NL.UTF-8"}}, "Dutch"},
        {{{"LC_ALL", "en_GB.UTF-8"}, {"LANG", "de_DE.UTF-8"}}, "English"},
        {{{"LC_MESSAGES", "fr_CA.UTF-8"}}, "French"},
        {{{"LANG", "de_AT@euro"}}, "German"},
        {{{"LANGUAGE", "pt:it:en"}, {"LANG", "en_US.UTF-8"}}, "Italian"},
        {{{"LANG", "es_ES.UTF-8"}}, "Spanish"},
        {{{"LANG", "pt_BR.UTF-8"}}, "English"},
        {{{"LANGUAGE", "fr"}, {"LANG", "C"}}, "English"},
    };
    char const* const variables[] = {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"};
    std::vector<std::optional<std::string>> saved;
    for (char const* variable : variables) {
        char const* value = std::getenv(variable);
        saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
    }
    std::string garbage = "\x89PNG\r\n\x1a\n";
    for (int i = 0; i < 4096; ++i)
        garbage += static_cast<char>((i * 7919) % 251);
    char const* installed = std::getenv("QUILLORA_LOCAL_WEB");
    ASSERT_NE(installed, nullptr);
    std::string const sentence =
        "The registration of this computer was lost with it: register again with your "
        "e-mail address, and enter the new device code that is e-mailed to you.";
    for (bool zeroFilled : {true, false}) {
        for (Locale const& locale : locales) {
            std::string environment;
            for (auto const& [variable, value] : locale.set)
                environment += std::string(variable) + "=" + value + " ";
            SCOPED_TRACE((zeroFilled ? "zero-filled, " : "garbage, ") + environment);
            for (char const* variable : variables)
                unsetenv(variable);
            for (auto const& [variable, value] : locale.set)
                setenv(variable, value, 1);
            testsupport::TempFolder folder("settings kept nothing");
            std::string const settings = folder.Path("settings Zoë");
            std::string const file = RegisteredSettings(settings, "Dutch");
            size_t const size = testsupport::ReadFile(file).size();
            testsupport::WriteFile(file, zeroFilled ? std::string(size, '\0') : garbage);
            platform::registry::SetUserRootFolder(settings); // as at the next start

            HeadlessTessary t;
            StartOverDamagedStore(t, {"Dutch", "French", "German", "Italian", "Spanish"});
            std::string const escaped = [&](std::string const& english) {
                return ZEP::ToStdUTF8(
                    ZEP::HtmlEscape(testsupport::ZPath(Translated(locale.language, english))));
            }(sentence);
            std::string const box = t.Ui().WaitForTempPage([&](std::string const& page) {
                return page.find("askbox_placeholder") != std::string::npos &&
                    page.find(file + ".damaged") != std::string::npos;
            });
            ASSERT_FALSE(box.empty()) << "no box of the damaged file";
            std::string const text = testsupport::ReadFile(box);
            EXPECT_NE(text.find(escaped), std::string::npos) << "not in " << locale.language << ":\n" << text;
            EXPECT_NE(text.find(ZEP::ToStdUTF8(ZEP::HtmlEscape(
                          testsupport::ZPath(Translated(locale.language, "A file could not be read:"))))),
                      std::string::npos)
                << text;
            EXPECT_TRUE(t.Ui().AnswerAskBox(true));
            EXPECT_FALSE(t.Ui()
                             .WaitForTempPage([](std::string const& page) {
                                 return page.find("value=\"Nederlands\"") != std::string::npos;
                             })
                             .empty());
            EXPECT_EQ(ZEP::ToStdUTF8(t.app->language), locale.language);
        }
    }
    for (size_t i = 0; i < std::size(variables); ++i) {
        if (saved[i])
            setenv(variables[i], saved[i]->c_str(), 1);
        else
            unsetenv(variables[i]);
    }
    platform::registry::SetUserRootFolder("");
}

// A default that a settings read writes back, on a disk that is full, from a thread that holds a
// lock as the recording loop may: the read returns at once, and the user is told once, in the
// interface language and by its cause, as a failed settings write is; told again after a write
// succeeded.
TEST(TessaryApp, ADefaultThatTheSettingsStoreRefusesIsToldOnceByItsCause)
{
    testsupport::TempFolder folder("refused-default");
    platform::registry::SetUserRootFolder(folder.Path("settings Zoë"));
    HeadlessTessary t;
    t.app->appConfig =
        new ZEP::AppConfig(u"QuilloraRefusedDefault", u"QuilloraRefusedDefault", t.app->dataFolder, false);
    ASSERT_EQ(testsupport::ErrorText(t.app->appConfig->CheckExists(false)), "");
    t.UseLanguage("French", {});
    std::shared_ptr<void> const room(nullptr, [](void*) { platform::files::SetDurableWriteTestHook({}); });
    std::string const told = ZEP::ToStdUTF8(
        ZEP::HtmlEscape(ZEP::NATIVE(u"A file could not be saved; the copy on disc was kept as it was.")));
    std::string const full = ZEP::ToStdUTF8(
        ZEP::HtmlEscape(ZEP::NATIVE(u"The disk is full. Please make room on it and try again.")));
    ASSERT_NE(told.find("fichier"), std::string::npos) << told;
    auto boxes = [&] {
        int shown = 0;
        for (std::string const& page : t.Ui().ShownTempPages())
            shown += testsupport::ReadFile(page).find(told) != std::string::npos;
        return shown;
    };
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        platform::files::SetDurableWriteTestHook({0, 0, 0, ENOSPC});
        std::thread reader([&] {
            ZEP::CritSectionLock hold(&t.app->audio.lock);
            EXPECT_EQ(t.app->audioProfile.Read(u"RecordingPlayback", u"Auto"), ZEP::String(u"Auto"));
            EXPECT_EQ(t.app->audioProfile.Read(u"Prompt", u"No"), ZEP::String(u"No"));
        });
        reader.join();
        platform::files::SetDurableWriteTestHook({});
        std::string const box = t.Ui().WaitForTempPage([&](std::string const& page) {
            return page.find("askbox_placeholder") != std::string::npos &&
                page.find(told) != std::string::npos;
        });
        ASSERT_FALSE(box.empty()) << "no box of the refused default";
        EXPECT_NE(testsupport::ReadFile(box).find(full), std::string::npos) << testsupport::ReadFile(box);
        EXPECT_TRUE(t.Ui().AnswerAskBox(true));
        ASSERT_TRUE(t.Ui().Drain());
        EXPECT_EQ(boxes(), round) << "told once for both refusals";
        EXPECT_EQ(t.app->appConfig->GetReadOnlyString(u"Application", u"RecordingPlayback"), ZEP::String());
        // A write that succeeds: the next refusal is told again.
        t.app->productionStore.settings.WriteProfile(u"AudioScene", u"Act 2 — Офелия");
    }
    t.UseLanguage("English", {});
    platform::registry::SetUserRootFolder("");
}

// At a start the box comes before the first page; the program goes on.
TEST(TessaryApp, AStartOverADamagedSettingsFileTellsAndGoesOn)
{
    testsupport::TempFolder folder("damaged-settings");
    std::string const file = CutSettings(folder);
    HeadlessTessary t;
    testsupport::WriteFile(t.LocalWeb() / "native.htm", "<input name=\"Decision\" value=\"Nederlands\" />");
    t.app->appConfig =
        new ZEP::AppConfig(u"QuilloraDamagedSettings", u"QuilloraDamagedSettings", t.app->dataFolder, false);
    ASSERT_EQ(testsupport::ErrorText(t.app->appConfig->CheckExists(false)), "");
    t.app->OnSetUpCompleted(true);
    ASSERT_FALSE(t.Ui()
                     .WaitForTempPage([&](std::string const& page) {
                         return page.find("askbox_placeholder") != std::string::npos &&
                             page.find(file + ".damaged") != std::string::npos;
                     })
                     .empty());
    // The please-wait page goes on behind the box, which stays in front until it is answered.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    ASSERT_TRUE(t.Ui().Drain());
    EXPECT_NE(testsupport::ReadFile(t.Ui().ShownTempPages().back()).find("askbox_placeholder"),
              std::string::npos)
        << "the box was covered by " << t.Ui().ShownTempPages().back();
    EXPECT_TRUE(AnsweredBoxHolding(t, file + ".damaged"));
    // The language page of a first run, as the opening step was lost with the damage.
    EXPECT_FALSE(t.Ui()
                     .WaitForTempPage([](std::string const& page) {
                         return page.find("value=\"Nederlands\"") != std::string::npos;
                     })
                     .empty());
    std::vector<std::string> const calls = t.Ui().Calls();
    EXPECT_EQ(std::find(calls.begin(), calls.end(), "Quit"), calls.end());
    EXPECT_EQ(testsupport::ErrorText(t.app->appConfig->WriteProfileStr(u"Application", u"Native", u"Dutch")),
              "");
    platform::registry::SetUserRootFolder("");
}

// A box whose page the folder of pages cannot take (its disk full, read-only or refused) is
// written in a private folder of the runtime folder instead, removed as the program ends; a
// failed start's box tells the cause and what to do in the user's language.
TEST(TessaryApp, ABoxThePagesFolderCannotTakeIsShownFromAPrivateFolderInTheUsersLanguage)
{
    struct Refusal {
        int cause;
        char const* advice;
    } const refusals[] = {
        {ENOSPC, "The disk is full. Please make room on it and try again."},
        {EROFS, "The disk can only be read. Make it writable, then try again."},
        {EACCES,
         "The program may not write to this folder. Give your user the right to write there, then try "
         "again."},
    };
    testsupport::TempFolder runtime("runtime Zoë");
    char const* kept = std::getenv("XDG_RUNTIME_DIR");
    std::optional<std::string> const saved = kept ? std::optional<std::string>(kept) : std::nullopt;
    setenv("XDG_RUNTIME_DIR", runtime.Root().c_str(), 1);
    auto escaped = [](std::string const& language, std::string const& english) {
        return ZEP::ToStdUTF8(ZEP::HtmlEscape(testsupport::ZPath(Translated(language, english))));
    };
    for (std::string language : {"English", "Dutch", "French", "German", "Italian", "Spanish"}) {
        for (Refusal const& refusal : refusals) {
            SCOPED_TRACE(language + ", " + std::strerror(refusal.cause));
            {
                HeadlessTessary t;
                t.UseLanguage(language, {});
                fs::remove_all(t.LocalWeb()); // no page can be written there
                std::string const folder = "/media/Zoë's disk/Quillora/Local Web";
                std::unique_ptr<ZEP::ErrorInfo> const problem(
                    ZEP::MakeError(u"A file of the program cannot be written:", testsupport::ZPath(folder),
                                   ZEP::FromStdUTF8(std::strerror(refusal.cause))));
                int answer = -2;
                std::thread asking(
                    [&] { answer = t.app->AskBox(StartupLoad::CannotStartText(*problem), true); });
                std::string const box = t.Ui().WaitForTempPage([](std::string const& page) {
                    return page.find("askbox_placeholder") != std::string::npos;
                });
                std::string const text = testsupport::ReadFile(box);
                EXPECT_EQ(box.rfind(runtime.Root() + "/Quillora-start-", 0), 0u) << box;
                for (std::string const& told :
                     {escaped(language, "The program cannot start:"), escaped(language, refusal.advice),
                      std::string(std::strerror(refusal.cause)),
                      ZEP::ToStdUTF8(ZEP::HtmlEscape(testsupport::ZPath(folder)))})
                    EXPECT_NE(text.find(told), std::string::npos) << told << " in:\n" << text;
                EXPECT_TRUE(t.Ui().AnswerAskBox(true));
                asking.join();
                EXPECT_EQ(answer, 1);
            }
            for (auto const& left : fs::directory_iterator(runtime.Root()))
                EXPECT_NE(left.path().filename().string().rfind("Quillora-start-", 0), 0u)
                    << "the private folder was left behind";
        }
    }
    if (saved)
        setenv("XDG_RUNTIME_DIR", saved->c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
}
