// The interface language table, the recognition of a language label, and translation bundles:
// split into the native-strings files of their language only, and refused whole when they
// reach for other files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "HeadlessTessary.h"
#include "app/TranslationBundle.h"
#include "framework/ZipArchive.h"
#include "testsupport/LoopbackServer.h"
#include "zeputil/ErrorLog.h"

namespace fs = std::filesystem;
using apptest::HeadlessTessary;
using testsupport::ErrorText;

namespace {

// Converts a ZEP string to UTF-8 so that results compare directly with the narrow literals of the
// expectations.
std::string U8(ZEP::String const& s) { return ZEP::ToStdUTF8(s); }

// Lists every regular file below folder as a path relative to it, so results compare with lists
// such as "ResStrings/Dutch.txt".
std::vector<std::string> FilesUnder(fs::path const& folder)
{
    std::vector<std::string> files;
    // With the error_code overload, a folder that was never made gives an empty list instead of
    // throwing, which is what a refused bundle expects.
    std::error_code error;
    for (auto const& entry : fs::recursive_directory_iterator(folder, error))
        if (entry.is_regular_file())
            files.push_back(fs::relative(entry.path(), folder).string());
    // The order of directory iteration is unspecified, so the list is sorted before it is compared
    // with the expected vectors.
    std::sort(files.begin(), files.end());
    return files;
}

// Builds n copies of line; the bundle cases use it to reach the line and byte limits exactly.
std::string Repeated(std::string const& line, size_t n)
{
    std::string text;
    for (size_t i = 0; i < n; ++i)
        text += line;
    return text;
}

struct Table : ::testing::Test {
    // Each test gets a fresh HeadlessTessary, so the language table is filled again before every
    // test.
    void SetUp() override { TessaryApp::FillLanguageTable(t.app->languageTable); }
    HeadlessTessary t;
};

} // namespace

TEST_F(Table, SixLanguagesEachNamingAllSixAndGermanHasItsTexts)
{
    auto const& table = t.app->languageTable;
    std::vector<std::string> keys;
    for (size_t i = 0; i < table.Size(); ++i) {
        keys.push_back(U8(table.KeyAt(i)));
        // Each record's names holds one name per language, six in all; the key is streamed so that
        // a failure shows which record fell short.
        EXPECT_EQ(table.ValueAt(i).names->Size(), 6u) << keys.back();
    }
    // The keys are compared in table order, so the table must list the six languages in exactly
    // this order.
    EXPECT_EQ(keys, (std::vector<std::string>{"Dutch", "English", "French", "German", "Italian", "Spanish"}));

    LanguageRecord const& german = t.app->LanguageTexts(u"German");
    EXPECT_EQ(U8(german.PleaseWait()), "Bitte warten . . . ");
    EXPECT_NE(U8(german.ConnectionProblem()).find("(6)"), std::string::npos);
    EXPECT_EQ(U8(german.CodeProblem()).rfind("Problem mit dem eingegebenen Code", 0), 0u);
    // rfind with position 0 matches only at the start, so this is a starts-with check and leaves
    // room for text after the sentence.
    EXPECT_EQ(U8(t.app->LanguageTexts(u"French").CodeProblem()).rfind("Problème avec le code saisi.", 0), 0u);
    // Every language has its own device-code mail, and texts that are shown escaped hold no markup.
    for (size_t l = 0; l < table.Size(); ++l) {
        LanguageRecord const& texts = table.ValueAt(l);
        // Mail texts 0 to 2 are checked. English is skipped in the comparison because it would be
        // compared with itself.
        for (int i = 0; i < 3; ++i) {
            EXPECT_FALSE(texts.MailText(i).IsEmpty()) << keys[l] << " " << i;
            EXPECT_TRUE(keys[l] == "English" ||
                        texts.MailText(i) != t.app->LanguageTexts(u"English").MailText(i))
                << keys[l] << " " << i;
        }
        // These three texts are checked for any '<', so none of them may carry markup.
        for (ZEP::String const& text : {texts.CodeProblem(), texts.ConnectionProblem(), texts.PleaseWait()})
            EXPECT_EQ(U8(text).find('<'), std::string::npos) << keys[l] << ": " << U8(text);
    }
    EXPECT_EQ(U8(t.app->LanguageTexts(u"English").MailText(0)),
              "Here is the code to enter in the device code screen of the app: ");
    // No record: the English texts rather than a failed lookup.
    EXPECT_EQ(U8(t.app->LanguageTexts(u"Klingon").PleaseWait()), "Please wait . . . ");
}

TEST_F(Table, LabelsGiveTheirLanguage)
{
    struct Case {
        char const* label;
        char const* language;
    } const cases[] = {
        {"Nederlands", "Dutch"},
        {"English", "English"},
        {"Français", "French"},
        {"Deutsch", "German"},
        {"Deutsch lernen", "German"},
        {"Italiano", "Italian"},
        {"español", "Spanish"},
        {"Ich will Duits", "German"},
        {"  Spaans  ", "Spanish"},
        {"Klingon", ""},
        {"", ""},
        {"lernen", ""},
    };
    // A label with no language gives an empty string. The cases show that this holds for an empty
    // label too, and that surrounding spaces and extra words still give the language.
    for (auto const& c : cases)
        EXPECT_EQ(U8(t.app->LanguageFromLabel(ZEP::FromStdUTF8(c.label))), c.language) << c.label;
}

TEST(TranslationBundle, SplitsOnlyTheLanguagesFilesAndRefusesTheRestWhole)
{
    struct Case {
        char const* name;
        std::string bundle;
        bool ok;
        std::vector<std::string> files;
    } const cases[] = {
        {"two sections",
         "ResStrings/Dutch.txt\r\n\"Yes\" \"Ja\"\n\"No\" \"Nee\"\n-- END OF FILE --\n"
         "ResStrings\\Dutch_html.txt\n\"Help\" \"Help\"\nx -- END OF FILE -- y\n",
         true,
         {"ResStrings/Dutch.txt", "ResStrings/Dutch_html.txt"}},
        {"an empty section", "ResStrings/Dutch.txt\n-- END OF FILE --\n", true, {"ResStrings/Dutch.txt"}},
        {"a way out",
         "ResStrings/Dutch.txt\n\"a\" \"b\"\n-- END OF FILE --\n../evil.txt\nx\n-- END OF FILE --\n",
         false,
         {}},
        {"an absolute path", "/tmp/evil.txt\nx\n-- END OF FILE --\n", false, {}},
        {"another language", "ResStrings/French.txt\nx\n-- END OF FILE --\n", false, {}},
        {"another folder", "Local Web/ResStrings/Dutch.txt\nx\n-- END OF FILE --\n", false, {}},
        {"a cut-off section", "ResStrings/Dutch.txt\n\"a\" \"b\"\n", false, {}},
        {"more lines than a bundle may hold",
         "ResStrings/Dutch.txt\n" + Repeated("\"Zo\xc3\xab\" \"O'Brien\"\r\n", kMaxBundleLines) +
             "-- END OF FILE --\n",
         false,
         {}},
        {"more bytes than a bundle may hold",
         "ResStrings/Dutch.txt\n\"a\" \"" + std::string(kMaxBundleBytes, 'b') + "\"\n-- END OF FILE --\n",
         false,
         {}},
        {"as many lines as a bundle may hold",
         "ResStrings/Dutch.txt\n" + Repeated("\n", kMaxBundleLines - 2) + "-- END OF FILE --\n",
         true,
         {"ResStrings/Dutch.txt"}},
    };
    // Each case gets its own temporary folder and target, so files from an earlier case cannot
    // show up in a later one.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempFolder folder;
        fs::create_directories(folder.Dir() / "target");
        testsupport::WriteFile(folder.Path("bundle.txt"), c.bundle);
        std::string const error =
            ErrorText(SplitTranslationBundle(testsupport::ZPath(folder.Path("bundle.txt")),
                                             testsupport::ZPath(folder.Path("target")), u"Dutch"));
        // An empty error text means success, so ok holds exactly when the split reported no error.
        EXPECT_EQ(error.empty(), c.ok) << error;
        // Refused cases expect an empty target, even "a way out", whose first section alone is
        // valid. Nothing is written unless the whole bundle passes.
        EXPECT_EQ(FilesUnder(folder.Dir() / "target"), c.files);
    }

    // The bundle is split into the folder root and its file is read back. Each "\n" line comes
    // back ending in "\r\n".
    testsupport::TempFolder folder;
    testsupport::WriteFile(folder.Path("bundle.txt"),
                           "ResStrings/Dutch.txt\n\"Yes\" \"Ja\"\n\"No\" \"Nee\"\n"
                           "-- END OF FILE --\n");
    ASSERT_EQ(ErrorText(SplitTranslationBundle(testsupport::ZPath(folder.Path("bundle.txt")),
                                               testsupport::ZPath(folder.Root()), u"Dutch")),
              "");
    EXPECT_EQ(testsupport::ReadFile(folder.Path("ResStrings/Dutch.txt")),
              "\"Yes\" \"Ja\"\r\n\"No\" \"Nee\"\r\n");
}

// A bundle archive with a file beside the language's text, or whose text would unpack beyond
// what a bundle may hold (a well-formed bundle of the language), is refused before it is
// unpacked; without a local service to fetch another, the language's words for a local service
// that is not running come back, never a connection to check.
TEST_F(Table, AnArchiveThatIsNoBundleIsNeitherUnpackedNorSplit)
{
    std::string const text = "ResStrings/Dutch.txt\n\"Yes\" \"Ja\"\n-- END OF FILE --\n";
    // The line is 1 + 4 + 1 + 1 + 1 + 1000 + 1 + 1 = 1010 bytes, because "Zoë" takes 4 bytes in
    // UTF-8.
    std::string const line = "\"Zo\xc3\xab\" \"" + std::string(1000, 'b') + "\"\n";
    // kMaxBundleBytes / 1010 + 1 copies always pass kMaxBundleBytes, so the text is over the limit
    // while every line stays well-formed.
    std::string const large =
        "ResStrings/Dutch.txt\n" + Repeated(line, kMaxBundleBytes / line.size() + 1) + "-- END OF FILE --\n";
    using Entries = std::vector<std::pair<std::string, std::string>>;
    // The local service is not running: nothing listens at its address.
    t.SendRequestsTo("127.0.0.1:" + std::to_string(RefusingPort()));
    fs::path const downloads = t.folder.Dir() / "Downloads";
    fs::create_directories(downloads);
    for (Entries const& entries :
         {Entries{{"Dutch.txt", text}, {"run.sh", "not a translation"}}, Entries{{"Dutch.txt", large}}}) {
        std::string zip;
        // The writer hands out its output in pieces, and the callback collects them into zip.
        // Returning true lets the writer go on.
        ZEP::zip::Writer writer([&](char const* bytes, size_t n) {
            zip.append(bytes, n);
            return true;
        });
        for (auto const& [name, bytes] : entries)
            ASSERT_TRUE(writer.Add(name, ZEP::zip::MemoryInput(bytes.data(), bytes.size()),
                                   ZEP::zip::Method::Stored, 0));
        ASSERT_TRUE(writer.Finish());
        testsupport::WriteFile((downloads / "Dutch.zip").string(), zip);

        EXPECT_EQ(
            ErrorText(t.app->LoadTranslations(u"Dutch")),
            "De lokale Quillora-dienst antwoordt niet: hij draait niet. Start Quillora met ./run.sh, dat "
            "de lokale dienst start, en probeer het opnieuw.");
        // The archive is still there and nothing lies beside it, so no entry was unpacked.
        EXPECT_EQ(FilesUnder(downloads), std::vector<std::string>{"Dutch.zip"});
        // No ResStrings folder means the bundle was never split into the data folder.
        EXPECT_FALSE(fs::exists(t.folder.Dir() / "ResStrings"));
    }

    // A language that is not in the table names no file at all.
    EXPECT_NE(ErrorText(t.app->LoadTranslations(u"../Dutch")), "");
    // The refused name "../Dutch" left Downloads as it was, holding only the archive written
    // earlier.
    EXPECT_EQ(FilesUnder(downloads), std::vector<std::string>{"Dutch.zip"});
}
