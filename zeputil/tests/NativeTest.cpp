/*
 * Checks the table of translated interface texts. ReadNativeStrings parses a file of English and
 * native text pairs into a map and makes that map the table NATIVE looks in. ReadNativeStringFiles
 * does the same for a language's two files, and UseNativeStrings sets the table directly. NATIVE
 * returns the English text itself when the table gives nothing for it. The fixture points the
 * error log at a temporary folder so failed reads can be checked, and two tests run a reader
 * thread during reloads to show a lookup never sees a partly filled table.
 */
#include "zeputil/Native.h"

#include "zeputil/Countries.h"
#include "zeputil/ErrorLog.h"

#include <gtest/gtest.h>

#include "testsupport/TempFolder.h"

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

using ZEP::Map;
using ZEP::String;

namespace {

class NativeStrings : public ::testing::Test {
protected:
    // Sends the error log into the test's temporary folder, so LogText can read what a failed read
    // wrote there.
    void SetUp() override { ZEP::SetErrLogPath(ZEP::FromStdUTF8(folder)); }
    String File(std::string const& name, std::string const& bytes)
    {
        return ZEP::FromStdUTF8(temp.Write(name, bytes));
    }
    // Joins the log files 1.log to 3.log, so a search finds a message in whichever of them it
    // landed.
    std::string LogText()
    {
        std::string all;
        for (char const* name : {"1.log", "2.log", "3.log"})
            all += temp.Read(name);
        return all;
    }
    testsupport::TempFolder temp{"native_test"};
    std::string folder = temp.Root();
};

TEST_F(NativeStrings, LinesOfPairsWordsAndQuotes)
{
    Map<String, String> map("native");
    ZEP::ReadNativeStrings(File("page.txt",
                                "\"Save changes\" \"Wijzigingen opslaan\"\r\n"
                                "Cancel\r\n"
                                "\r\n"
                                "   \t \r\n"
                                "\"Empty\" \"\"\r\n"
                                "\"Three\" \"a\" \"b\"\r\n"
                                "\"Comma\", \"Komma\"\r\n"
                                "Yes Ja\n"
                                "\"Save changes\" \"Second\"\r\n"
                                "\"caf\xC3\xA9, open\" \"caf\xC3\xA9 open\"\r\n"),
                           map);
    struct Case {
        char16_t const* english;
        char16_t const* native;
    };
    // A line of two texts, quoted or bare words, gives a translation. A single word, three texts,
    // or a comma between the texts leaves the English. A later pair for Save changes does not
    // replace the first. Lookups match exactly, so a trailing space or other case misses, and an
    // empty translation comes back empty.
    Case cases[] = {
        {u"Save changes", u"Wijzigingen opslaan"},
        {u"Cancel", u"Cancel"},
        {u"Empty", u""},
        {u"Three", u"Three"},
        {u"Comma", u"Comma"},
        {u"Yes", u"Ja"},
        {u"caf\u00e9, open", u"caf\u00e9 open"},
        {u"Save changes ", u"Save changes "},
        {u"save changes", u"save changes"},
        {u"Not there", u"Not there"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(ZEP::NATIVE(c.english), c.native) << ZEP::ToStdUTF8(c.english);
    EXPECT_EQ(map.Size(), 7u);
}

TEST_F(NativeStrings, FirstFileWinsAndAMissingFileIsLoggedAndChangesNothing)
{
    Map<String, String> map("native");
    // The page file is read first, so its Help stays when the general file brings another, while
    // Close, new in the second file, is added.
    ZEP::ReadNativeStrings(File("page.txt", "\"Help\" \"Aide (page)\"\n"), map);
    ZEP::ReadNativeStrings(File("general.txt", "\"Help\" \"Aide\"\n\"Close\" \"Fermer\"\n"), map);
    EXPECT_EQ(ZEP::NATIVE(u"Help"), u"Aide (page)");
    EXPECT_EQ(ZEP::NATIVE(u"Close"), u"Fermer");

    Map<String, String> other("other");
    // A missing file read into another map leaves the current table in place, logs the path, and
    // the log ends in a zero byte.
    ZEP::ReadNativeStrings(ZEP::FromStdUTF8(folder + "/missing.txt"), other);
    EXPECT_EQ(ZEP::NATIVE(u"Close"), u"Fermer");
    std::string log = LogText();
    EXPECT_NE(log.find("missing.txt"), std::string::npos) << log;
    EXPECT_EQ(log.back(), '\0');
}

TEST_F(NativeStrings, AnEmptiedTableLeavesTextsInEnglish)
{
    Map<String, String> map("native");
    ZEP::ReadNativeStrings(File("de.txt", "\"Help\" \"Hilfe\"\n"), map);
    ASSERT_EQ(ZEP::NATIVE(u"Help"), u"Hilfe");
    // Both files of a language missing: the emptied map is the table.
    map.RemoveAll();
    ZEP::ReadNativeStrings(ZEP::FromStdUTF8(folder + "/none_html.txt"), map);
    ZEP::ReadNativeStrings(ZEP::FromStdUTF8(folder + "/none.txt"), map);
    EXPECT_EQ(ZEP::NATIVE(u"Help"), u"Help");
    // Back to German, then to English by the owner emptying the map.
    ZEP::ReadNativeStrings(File("de.txt", "\"Help\" \"Hilfe\"\n"), map);
    ASSERT_EQ(ZEP::NATIVE(u"Help"), u"Hilfe");
    map.RemoveAll();
    ZEP::UseNativeStrings(map);
    EXPECT_EQ(ZEP::NATIVE(u"Help"), u"Help");
}

TEST_F(NativeStrings, LookupsDuringAReloadSeeTheOldOrTheNewTable)
{
    Map<String, String> english("en");
    ZEP::ReadNativeStrings(File("a.txt", "\"Hello\" \"Hallo\"\n\"Bye\" \"Doei\"\n"), english);
    // Two thousand filler pairs make filling from the big file last long enough for the reader
    // thread to look up texts while it runs.
    std::string big;
    for (int i = 0; i < 2000; ++i)
        big += "\"Text " + std::to_string(i) + "\" \"Tekst " + std::to_string(i) + "\"\n";
    String bigFile = File("big.txt", big + "\"Hello\" \"Bonjour\"\n\"Bye\" \"Au revoir\"\n");
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::thread reader([&] {
        while (!stop.load()) {
            String hello = ZEP::NATIVE(u"Hello");
            String bye = ZEP::NATIVE(u"Bye");
            // Each lookup sees a whole table: never an untranslated text from one being filled.
            if (hello != u"Hallo" && hello != u"Bonjour")
                ++bad;
            if (bye != u"Doei" && bye != u"Au revoir")
                ++bad;
        }
    });
    // Rounds 0, 2 and 4 load the big file with the French pairs and rounds 1 and 3 the small Dutch
    // one, each into a new map.
    for (int round = 0; round < 5; ++round) {
        Map<String, String> fresh("fresh");
        ZEP::ReadNativeStrings(round % 2 ? File("a.txt", "\"Hello\" \"Hallo\"\n\"Bye\" \"Doei\"\n") : bigFile,
                               fresh);
    }
    stop = true;
    reader.join();
    EXPECT_EQ(bad.load(), 0);
}

// A language comes in two files, the page texts and the general texts. A lookup during a change
// of language sees the whole old language or the whole new one, never the new page texts with
// the general texts missing.
TEST_F(NativeStrings, LookupsDuringALanguageChangeSeeOneWholeLanguage)
{
    std::string manyPageTexts;
    // Four thousand filler pairs in each file stretch out every language change, so lookups land
    // inside one.
    for (int i = 0; i < 4000; ++i)
        manyPageTexts += "\"Text " + std::to_string(i) + "\" \"Tekst " + std::to_string(i) + "\"\n";
    struct Language {
        String pages, general;
    };
    Language const dutch{File("nl_html.txt", manyPageTexts + "\"Hello\" \"Hallo\"\n"),
                         File("nl.txt", manyPageTexts + "\"Bye\" \"Doei\"\n")};
    Language const french{File("fr_html.txt", manyPageTexts + "\"Hello\" \"Bonjour\"\n"),
                          File("fr.txt", manyPageTexts + "\"Bye\" \"Au revoir\"\n")};
    Map<String, String> map("native");
    ZEP::ReadNativeStringFiles({dutch.pages, dutch.general}, map);
    ASSERT_EQ(ZEP::NATIVE(u"Bye"), u"Doei");
    std::atomic<bool> stop{false};
    std::atomic<int> mixed{0};
    std::thread reader([&] {
        while (!stop.load()) {
            // Bye is in the general file only: untranslated means a table of the page file alone.
            if (ZEP::NATIVE(u"Bye") == u"Bye")
                ++mixed;
        }
    });
    // Odd rounds load Dutch and even rounds French. Round 19 is the last, which is why Hello ends
    // as Hallo.
    for (int round = 0; round < 20; ++round) {
        Language const& next = round % 2 ? dutch : french;
        // Emptying the map first means no text of the previous language remains once the new files
        // are in.
        map.RemoveAll();
        ZEP::ReadNativeStringFiles({next.pages, next.general}, map);
    }
    stop = true;
    reader.join();
    EXPECT_EQ(mixed.load(), 0);
    EXPECT_EQ(ZEP::NATIVE(u"Hello"), u"Hallo");
}

TEST_F(NativeStrings, CountryNamesFollowTheInterfaceLanguage)
{
    Map<String, String> language("fr");
    ZEP::ReadNativeStrings(File("fr.txt", "Germany Allemagne\n\"United Kingdom\" \"Royaume-Uni\"\n"),
                           language);
    Map<String, String> codes("codes"), names("names");
    // Built after the French table is loaded, the country names come out translated where the
    // table has them. Denmark, absent from the file, stays in English.
    ZEP::MakeCountries(codes, names);
    EXPECT_EQ(ZEP::Country(u"DE"), u"Allemagne");
    EXPECT_EQ(ZEP::CountryCode(u"Royaume-Uni"), u"GB");
    // Only the name as shown is known, so the English name of a translated country gives no code.
    EXPECT_EQ(ZEP::CountryCode(u"Germany"), u"");
    String options = ZEP::CreateLanguageSelectOptions();
    // The option for Germany, under its French name, comes before Denmark's in the list.
    EXPECT_LT(options.Find(String(u"\"DE\">Allemagne<")), options.Find(String(u"\"DK\">Denmark<")));
}

} // namespace
