// The built-in addresses as settings: defaults that point at the local service, configured
// values read without writing anything, and a tester address that matches only itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "HeadlessTessary.h"
#include "app/BuiltInAddresses.h"
#include "testsupport/TempFolder.h"
#include "testsupport/ZepText.h"
#include "zeputil/AppConfig.h"
#include "zeputil/TextUtils.h"

namespace {

// Converted to UTF-8 so gtest can compare with narrow literals and print the value when a check
// fails.
std::string Utf8(ZEP::String const& s) { return ZEP::ToStdUTF8(s); }

// A folder with no settings stored, so every value comes from Read's defaults: the loopback host
// on port 8531 without HTTPS and empty tester entries.
TEST(BuiltInAddresses, DefaultsPointAtTheLocalServiceWithoutATester)
{
    testsupport::TempFolder folder;
    // Read gets the store without a CheckExists call first, and the last check shows that reading
    // leaves the host entry unwritten.
    ZEP::AppConfig config(u"QuilloraAddressesDefault", u"QuilloraAddressesDefault",
                          testsupport::ZPath(folder.Root()), false);
    BuiltInAddresses a = BuiltInAddresses::Read(config);
    EXPECT_EQ(Utf8(a.serviceHost), "127.0.0.1:8531");
    EXPECT_FALSE(a.serviceHttps);
    EXPECT_EQ(Utf8(a.productWebAddress), "http://127.0.0.1:8531/");
    EXPECT_TRUE(a.voiceInstallAddress.IsEmpty()) << "the program's own page";
    EXPECT_TRUE(a.testerAddress.IsEmpty());
    EXPECT_TRUE(a.testerDevice.IsEmpty());
    // With no tester address set, nothing matches: not an empty entry, not a blank, and not an
    // address that merely looks like a tester's.
    for (char16_t const* address : {u"", u" ", u"tester@quillora.test"})
        EXPECT_FALSE(a.IsTesterAddress(address)) << Utf8(address);
    // Reading wrote no default back.
    EXPECT_TRUE(config.GetReadOnlyString(u"Application", BuiltInAddresses::kServiceHost).IsEmpty());
}

TEST(BuiltInAddresses, ConfiguredValuesAndTheTesterMatch)
{
    testsupport::TempFolder folder;
    ZEP::AppConfig config(u"QuilloraAddressesSet", u"QuilloraAddressesSet", testsupport::ZPath(folder.Root()),
                          false);
    // CheckExists, like each WriteProfileStr below, returns null when it succeeds, so any non-null
    // error stops the test before Read runs.
    ASSERT_EQ(config.CheckExists(false), nullptr);
    // Every setting gets a value unlike its default: HTTPS as "yes" and the tester address in
    // mixed case.
    struct Entry {
        char16_t const* name;
        char16_t const* value;
    } const entries[] = {{BuiltInAddresses::kServiceHost, u"service.example.test"},
                         {BuiltInAddresses::kServiceHttps, u"yes"},
                         {BuiltInAddresses::kProductWebAddress, u"https://example.test/"},
                         {BuiltInAddresses::kVoiceInstallAddress, u"https://example.test/voices/"},
                         {BuiltInAddresses::kTesterAddress, u"Tester@Example.test"},
                         {BuiltInAddresses::kTesterDevice, u"0123456789abcdef0123456789abcdef"}};
    for (auto const& e : entries)
        ASSERT_EQ(config.WriteProfileStr(u"Application", e.name, e.value), nullptr);

    // The tester address is not compared directly; the cases below check it through
    // IsTesterAddress.
    BuiltInAddresses a = BuiltInAddresses::Read(config);
    EXPECT_EQ(Utf8(a.serviceHost), "service.example.test");
    EXPECT_TRUE(a.serviceHttps);
    EXPECT_EQ(Utf8(a.productWebAddress), "https://example.test/");
    EXPECT_EQ(Utf8(a.voiceInstallAddress), "https://example.test/voices/");
    EXPECT_EQ(Utf8(a.testerDevice), "0123456789abcdef0123456789abcdef");

    // The match ignores letter case and outer blanks and nothing else: a longer or shorter domain
    // or an extra letter at either end fails, and an empty entry never matches.
    struct Case {
        char16_t const* entered;
        bool tester;
    } const cases[] = {{u"tester@example.test", true},   {u"Tester@Example.test", true},
                       {u" tester@example.test ", true}, {u"tester@example.test.evil", false},
                       {u"tester@example.testx", false}, {u"xtester@example.test", false},
                       {u"tester@example", false},       {u"", false}};
    for (auto const& c : cases)
        EXPECT_EQ(a.IsTesterAddress(c.entered), c.tester) << Utf8(c.entered);
}

// The service settings as users write them: any case of yes/no and their like; a value that is
// neither, or a host with a path, query, fragment or user part, is refused and sends nothing: the
// program's start says why in a box and quits once it is answered.
TEST(BuiltInAddresses, ServiceSettingsAreReadAsWrittenOrRefused)
{
    struct Case {
        char16_t const* host;
        char16_t const* https;
        char const* usedHost;
        bool secure;
        bool refused;
    } const cases[] = {
        {u"service.example.test", u"Yes", "service.example.test", true, false},
        {u"service.example.test", u"TRUE", "service.example.test", true, false},
        {u"service.example.test", u"on", "service.example.test", true, false},
        {u"service.example.test", u"1", "service.example.test", true, false},
        {u"service.example.test", u"No", "service.example.test", false, false},
        {u"service.example.test", u"false", "service.example.test", false, false},
        {u"service.example.test", u"", "service.example.test", false, false},
        {u"service.example.test", u"secure", "service.example.test", true, true},
        {u"127.0.0.1:4711", u"no", "127.0.0.1:4711", false, false},
        {u"[::1]:4711", u"no", "[::1]:4711", false, false},
        {u"evil.test/service.example.test", u"yes", "", true, true},
        {u"evil.test?service.example.test", u"yes", "", true, true},
        {u"evil.test#service.example.test", u"yes", "", true, true},
        {u"user@evil.test", u"yes", "", true, true},
        {u"https://service.example.test", u"yes", "", true, true},
        {u"service.example.test:0", u"no", "", false, true},
        {u"service.example.test:99999", u"no", "", false, true},
        {u"service.example.test:", u"no", "", false, true},
    };
    // Each case gets its own folder and store, so no entry written for one case is seen by the
    // next.
    for (auto const& c : cases) {
        SCOPED_TRACE(Utf8(c.host) + " " + Utf8(c.https));
        testsupport::TempFolder folder;
        ZEP::AppConfig config(u"QuilloraAddressesWritten", u"QuilloraAddressesWritten",
                              testsupport::ZPath(folder.Root()), false);
        ASSERT_EQ(config.CheckExists(false), nullptr);
        ASSERT_EQ(config.WriteProfileStr(u"Application", BuiltInAddresses::kServiceHost, c.host), nullptr);
        ASSERT_EQ(config.WriteProfileStr(u"Application", BuiltInAddresses::kServiceHttps, c.https), nullptr);
        BuiltInAddresses const a = BuiltInAddresses::Read(config);
        EXPECT_EQ(Utf8(a.serviceHost), c.usedHost);
        EXPECT_EQ(a.serviceHttps, c.secure);
        // The problem text is printed so that a failing case shows why Read refused it or what it
        // said.
        EXPECT_EQ(!a.problem.IsEmpty(), c.refused) << Utf8(a.problem);
        // Accepted settings stop here; only refused ones go on through the program's start to
        // check the box and the quit.
        if (!c.refused)
            continue;
        // The headless app takes the addresses just read, and its own store opens on the same
        // folder.
        apptest::HeadlessTessary t(apptest::HeadlessFactory(), a);
        t.app->appConfig = new ZEP::AppConfig(u"QuilloraAddressesWritten", u"QuilloraAddressesWritten",
                                              testsupport::ZPath(folder.Root()), false);
        // Opened as the program's start opens it: a store not opened refuses the defaults it is asked to
        // keep.
        ASSERT_EQ(t.app->appConfig->CheckExists(false), nullptr);
        t.app->OnSetUpCompleted(true);
        // The reason is searched for HTML-escaped because that is how it appears in the box's
        // page.
        std::string const why = Utf8(ZEP::HtmlEscape(a.problem));
        EXPECT_FALSE(t.Ui()
                         .WaitForTempPage([&](std::string const& page) {
                             return page.find("askbox_placeholder") != std::string::npos &&
                                 page.find(why) != std::string::npos;
                         })
                         .empty())
            << why;
        // True once the recorded window calls include a Quit.
        auto quit = [](std::vector<std::string> const& calls) {
            return std::find(calls.begin(), calls.end(), "Quit") != calls.end();
        };
        // Checked before answering: Quit must come only after the box is answered.
        EXPECT_FALSE(quit(t.Ui().Calls())) << "the box is answered first";
        EXPECT_TRUE(t.Ui().AnswerAskBox(true));
        EXPECT_TRUE(t.Ui().WaitForCalls(quit));
        EXPECT_NE(t.Ui().QuitStatus(), 0) << "a start that cannot go on fails";
    }
}

// A start in a language chosen before, its translations not loaded yet: both refusals and the
// button of the box are in that language, the settings' names and values as written.
TEST(BuiltInAddresses, RefusedSettingsAreToldInTheLanguageChosenBefore)
{
    struct Case {
        char16_t const* language;
        // Each field is a fragment expected in that language's box: the host refusal, the HTTPS
        // refusal, the OK button label and the footer.
        char const* host; // a part of each refusal
        char const* https;
        char const* ok;
        char const* footer;
    } const cases[] = {
        {u"English", "must be a host name or address", "must read \"yes\" or \"no\"", "OK",
         "Info and help at: "},
        {u"Dutch", "moet een hostnaam of adres zijn", "moet \"yes\" of \"no\" zijn", "OK",
         "Info en hulp op: "},
        {u"French", "doit être un nom d'hôte ou une adresse", "doit valoir \"yes\" ou \"no\"", "OK",
         "Infos et aide : "},
        {u"German", "muss ein Hostname oder eine Adresse sein", "muss \"yes\" oder \"no\" lauten", "OK",
         "Info und Hilfe unter: "},
        {u"Italian", "deve essere un nome host o un indirizzo", "deve valere \"yes\" o \"no\"", "OK",
         "Info e aiuto su: "},
        {u"Spanish", "debe ser un nombre de host o una dirección", "debe ser \"yes\" o \"no\"", "Aceptar",
         "Información y ayuda en: "},
    };
    // Each language runs in a fresh folder with a fresh headless app, so one language's settings
    // and translations cannot carry over.
    for (auto const& c : cases) {
        SCOPED_TRACE(Utf8(c.language));
        testsupport::TempFolder folder;
        // Each call makes a new store object on the same folder, so writing, reading and the app's
        // own store are three separate objects.
        auto open = [&] {
            return new ZEP::AppConfig(u"QuilloraAddressesTold", u"QuilloraAddressesTold",
                                      testsupport::ZPath(folder.Root()), false);
        };
        {
            std::unique_ptr<ZEP::AppConfig> config(open());
            ASSERT_EQ(config->CheckExists(false), nullptr);
            // The host holds a path and a non-ASCII letter. The HTTPS value carries "%1" so that a
            // value resembling a placeholder must appear exactly as written.
            for (auto const& [entry, value] : std::vector<std::pair<char16_t const*, char16_t const*>>{
                     {BuiltInAddresses::kServiceHost, u"evil.test/Zoë"},
                     {BuiltInAddresses::kServiceHttps, u"peut-être %1"},
                     {u"Native", c.language},
                     {u"Opening Screen", u"2"}})
                ASSERT_EQ(config->WriteProfileStr(u"Application", entry, value), nullptr);
        }
        // The writer's scope has ended, so this store sees the entries written; Read runs before
        // CheckExists, as it does before the program starts.
        std::unique_ptr<ZEP::AppConfig> config(open());
        BuiltInAddresses const a = BuiltInAddresses::Read(*config);
        apptest::HeadlessTessary t(apptest::HeadlessFactory(), a);
        t.app->appConfig = open();
        ASSERT_EQ(t.app->appConfig->CheckExists(false), nullptr);
        t.app->OnSetUpCompleted(true);
        // Converts a UTF-8 fragment to the escaped form the page holds, so accented text and
        // quotes compare byte for byte.
        auto escaped = [](std::string const& text) { return Utf8(ZEP::HtmlEscape(ZEP::FromStdUTF8(text))); };
        std::string const page = t.Ui().WaitForTempPage(
            [&](std::string const& text) { return text.find("askbox_placeholder") != std::string::npos; });
        ASSERT_FALSE(page.empty());
        std::string const text = testsupport::ReadFile(page);
        // Both refusals, both setting names in quotes and both values as written must be present
        // in the page in escaped form.
        for (std::string const& part :
             {std::string(c.host), std::string(c.https), std::string("\"Service Host\""),
              std::string("\"evil.test/Zoë\""), std::string("\"Service Uses Https\""),
              std::string("\"peut-être %1\"")})
            EXPECT_NE(text.find(escaped(part)), std::string::npos) << part << "\n" << text;
        // The button label is translated too: the Spanish case expects "Aceptar" instead of "OK".
        EXPECT_NE(text.find(">" + std::string(c.ok) + "</button>"), std::string::npos) << text;
        EXPECT_NE(text.find("<div class=\"footer\">" + escaped(c.footer)), std::string::npos) << text;
        // For languages other than English, none of the English phrases may appear, so an
        // untranslated fallback fails the test.
        if (Utf8(c.language) != "English") {
            for (char const* english :
                 {"The setting", "must read", "must be a host name", "Info and help at"})
                EXPECT_EQ(text.find(english), std::string::npos) << english << "\n" << text;
        }
        EXPECT_TRUE(t.Ui().AnswerAskBox(true));
        EXPECT_TRUE(t.Ui().WaitForCalls([](std::vector<std::string> const& calls) {
            return std::find(calls.begin(), calls.end(), "Quit") != calls.end();
        }));
        // A start that ends on a refused setting must report failure through a nonzero quit
        // status.
        EXPECT_NE(t.Ui().QuitStatus(), 0);
    }
}

// As the program reads them before it starts: through a store object of its own, not opened yet.
TEST(BuiltInAddresses, AStoreNotOpenedYetIsReadAsWritten)
{
    // The writer lives in an inner scope and is destroyed before the reader is made, so the reader
    // is a separate, newly created store object.
    testsupport::TempFolder folder;
    {
        ZEP::AppConfig writer(u"QuilloraAddressesFresh", u"QuilloraAddressesFresh",
                              testsupport::ZPath(folder.Root()), false);
        ASSERT_EQ(writer.CheckExists(false), nullptr);
        ASSERT_EQ(writer.WriteProfileStr(u"Application", BuiltInAddresses::kServiceHost, u"127.0.0.1:4711"),
                  nullptr);
    }
    // The reader is never given a CheckExists call, yet Read must still return the host the writer
    // stored.
    ZEP::AppConfig reader(u"QuilloraAddressesFresh", u"QuilloraAddressesFresh",
                          testsupport::ZPath(folder.Root()), false);
    EXPECT_EQ(Utf8(BuiltInAddresses::Read(reader).serviceHost), "127.0.0.1:4711");
}

} // namespace
