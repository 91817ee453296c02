// The help and FAQ pages: sections split from the help text, a help page per screen with or
// without the template's form, the FAQ pages with their buttons, the FAQ handler, and the
// installed help and FAQ texts of every interface language.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "HeadlessTessary.h"

namespace fs = std::filesystem;
using apptest::HeadlessTessary;

namespace {

// Converts library strings to UTF-8 for comparing and printing.
std::string U8(ZEP::String const& text) { return ZEP::ToStdUTF8(text); }

// The web folder of the sources: under QUILLORA_SOURCE_DIR, or under the current directory when
// that variable is not set.
fs::path SourceWeb()
{
    char const* source = std::getenv("QUILLORA_SOURCE_DIR");
    return fs::path(source ? source : ".") / "web";
}

// Creates missing parent folders first. Binary mode writes "\n" unchanged, so each test controls
// the exact line endings of its input.
void Write(fs::path const& path, std::string const& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// One help section for screen n: a division with id "page" plus n around a formatable phrase.
// Section(3) says "Screen 3 help.", which the tests search for to tell which section was shown.
std::string Section(int n)
{
    return "<div id=\"page" + std::to_string(n) +
        "\">\n<div id=\"formatable\" class=\"phrase\">\n<p>\nScreen " + std::to_string(n) +
        " help.\n</p>\n</div>\n</div>\n";
}

// Waits until some GUI call equals call exactly. A call with other arguments does not count.
bool Called(HeadlessTessary& t, std::string const& call)
{
    return t.Ui().WaitForCalls([&](std::vector<std::string> const& calls) {
        for (auto const& c : calls)
            if (c == call)
                return true;
        return false;
    });
}

class HelpPagesTest : public ::testing::Test {
protected:
    // Each test starts from the English help and FAQ templates of the sources, copied into the
    // test's own Local Web folder. copy_file throws if a source file is missing.
    void SetUp() override
    {
        fs::copy_file(SourceWeb() / "help_English.htm", t.LocalWeb() / "help_English.htm");
        fs::copy_file(SourceWeb() / "quillorafaq_English.htm", t.LocalWeb() / "quillorafaq_English.htm");
    }

    // The first temp page shown at or after position from, read as text; "" when none came within
    // the wait.
    std::string Page(size_t from)
    {
        std::string path = t.Ui().WaitForTempPage([](std::string const&) { return true; }, from);
        return path.empty() ? std::string() : testsupport::ReadFile(path);
    }
    // Sets the screen first, since ShowHelp shows the section of currentHelpScreen. The position
    // is taken before the call, so only the new page is read.
    std::string Help(int screen)
    {
        size_t const from = t.Ui().ShownTempPages().size();
        help().currentHelpScreen = screen;
        help().ShowHelp();
        return Page(from);
    }
    // step moves currentFaq by that many pages. Starting from 1, steps 0, 1, 1 and -1 give 1, 2, 3
    // and 2 in the stepping test.
    std::string Faq(int step)
    {
        size_t const from = t.Ui().ShownTempPages().size();
        help().ShowFaq(step);
        return Page(from);
    }
    HelpPages& help() { return t.app->helpPages; }

    HeadlessTessary t;
};

bool Has(std::string const& text, std::string const& part) { return text.find(part) != std::string::npos; }

} // namespace

// A section is the text between a block's opening line and its matching closing line, each line
// ended with "\r\n" even when the input used "\n". The division lines themselves and any text
// outside blocks are dropped.
TEST(HelpSections, BlocksEndWhereTheirDivisionCloses)
{
    struct Case {
        char const* name;
        std::string text;
        std::vector<std::string> sections;
    } const cases[] = {
        {"two blocks, text outside ignored",
         "before\r\n<div id=\"page1\">\r\none\r\n</div>\r\nbetween\r\n<div "
         "id=\"page2\">\r\ntwo\r\n</div>\r\n",
         {"one\r\n", "two\r\n"}},
        {"nested division kept",
         "<div id=\"page1\">\n<div class=\"x\">\nin\n</div>\nout\n</div>\nafter\n",
         {"<div class=\"x\">\r\nin\r\n</div>\r\nout\r\n"}},
        // A line that opens and closes counts as opening: the block goes past the next closing.
        {"open and close on one line",
         "<div id=\"page1\">\n<div>a</div>\n</div>\nmore\n</div>\nlast\n",
         {"<div>a</div>\r\n</div>\r\nmore\r\n"}},
        {"unclosed block keeps its text", "<div id=\"page1\">\nx\n", {"x\r\n"}},
        {"no block", "<p>nothing</p>\n", {}},
    };
    // SplitSections fills sections. The case with no block expects it to stay empty.
    for (auto const& c : cases) {
        ZEP::NonSortableVArray<ZEP::String> sections;
        HelpPages::SplitSections(ZEP::FromStdUTF8(c.text), sections);
        std::vector<std::string> got;
        for (size_t i = 0; i < sections.Size(); ++i)
            got.push_back(U8(sections[i]));
        EXPECT_EQ(got, c.sections) << c.name;
    }
}

// Screens 7 to 11 drop the form and its Quit Help button; screens 6 and 12 on either side, and 1
// and 19, keep them. Every page holds the marker division followed by three blank CRLF lines.
TEST_F(HelpPagesTest, ScreensSevenToElevenLeaveTheFormOut)
{
    std::string text;
    for (int n = 1; n <= 19; ++n)
        text += Section(n);
    Write(t.LocalWeb() / "help_English.txt", text);
    struct Case {
        int screen;
        bool form;
    } const cases[] = {{6, true}, {7, false}, {8, false}, {11, false}, {12, true}, {1, true}, {19, true}};
    for (auto const& c : cases) {
        std::string const page = Help(c.screen);
        EXPECT_TRUE(Has(page, "Screen " + std::to_string(c.screen) + " help.")) << c.screen << page;
        EXPECT_EQ(Has(page, "<form"), c.form) << c.screen;
        EXPECT_EQ(Has(page, "Quit Help"), c.form) << c.screen;
        EXPECT_TRUE(Has(page, "<div id=\"marker\">\r\n\r\n\r\n")) << page;
    }
    // Showing help sets the tab buttons to state 2 and makes a path containing "apphelp" the
    // current page.
    EXPECT_TRUE(Called(t, "SetTabButtonStates 2"));
    EXPECT_NE(U8(ZEP::WebFormHandler::GetCurrentPagePath()).find("apphelp"), std::string::npos);
}

TEST_F(HelpPagesTest, AScreenWithoutASectionShowsTheFirst)
{
    Write(t.LocalWeb() / "help_English.txt", Section(1) + Section(2));
    // With only two sections, screens 3 and 11 and the out-of-range numbers 0, -1 and 1000 all
    // show section 1. Screen 11 then has the form, which the test above shows it without.
    for (int screen : {3, 11, 0, -1, 1000}) {
        std::string const page = Help(screen);
        EXPECT_TRUE(Has(page, "Screen 1 help.")) << screen;
        EXPECT_TRUE(Has(page, "<form")) << screen;
    }
}

TEST_F(HelpPagesTest, HelpTextIsReadOnceAndItsAbsenceShowsNothing)
{
    // There is no help_English.txt yet, so after the queue drains no temp page has been shown. The
    // missing file is not remembered: writing it afterwards makes the next call show it.
    help().currentHelpScreen = 1;
    help().ShowHelp();
    ASSERT_TRUE(t.Ui().Drain());
    EXPECT_TRUE(t.Ui().ShownTempPages().empty());

    Write(t.LocalWeb() / "help_English.txt", Section(1));
    EXPECT_TRUE(Has(Help(1), "Screen 1 help."));
    // The changed file is not read again. The page still shows the first text, so the text is kept
    // after its first successful read.
    Write(t.LocalWeb() / "help_English.txt", "<div id=\"page1\">\nChanged\n</div>\n");
    EXPECT_TRUE(Has(Help(1), "Screen 1 help."));
}

TEST_F(HelpPagesTest, HelpTextIsWrappedToTheBrowserWidth)
{
    std::string words;
    // Twenty copies of "word " make 100 characters on one line, enough to need breaking.
    for (int i = 0; i < 20; ++i)
        words += "word ";
    Write(t.LocalWeb() / "help_English.txt",
          "<div id=\"page1\">\n<div id=\"formatable\" class=\"phrase\">\n<p>\n" + words +
              "\n</p>\n</div>\n</div>\n");
    std::string const page = Help(1);
    size_t const start = page.find("word");
    // If no " <br />" follows, find returns npos and the difference is huge, so an unwrapped text
    // fails the check below.
    ASSERT_NE(start, std::string::npos);
    // 400 pixels wide, 10 pixels a character: 27 characters a line.
    EXPECT_LE(page.find(" <br />", start) - start, 27u) << page;
}

namespace {

// Writes faq1.txt up to faq<count>.txt in folder, each holding one section that says "<tag> answer
// <n>". A shown page therefore tells which file and which language it came from.
void WriteFaqs(fs::path const& folder, std::string const& tag, int count)
{
    for (int n = 1; n <= count; ++n)
        Write(folder / ("faq" + std::to_string(n) + ".txt"),
              "<div id=\"page1\">\n<p>\n" + tag + " answer " + std::to_string(n) + "\n</p>\n</div>\n");
}

} // namespace

TEST_F(HelpPagesTest, FaqPagesStepWithTheirButtons)
{
    WriteFaqs(t.LocalWeb(), "English", 3);
    // LoadFaqPages reads the faq files into faqPages, one page per file: three here.
    help().LoadFaqPages();
    ASSERT_EQ(help().faqPages.Size(), 3u);
    std::string const previous = "value=\"Previous FAQ\" />";
    std::string const next = "value=\"Next FAQ\" />";
    std::string const index = "value=\"FAQs\" />";
    // Each step holds the move passed to ShowFaq, the number expected after it, and whether
    // Previous and Next appear. Previous is absent on page 1 and Next on the last page, 3.
    struct Step {
        int step;
        int number;
        bool previous, next;
    } const steps[] = {{0, 1, false, true}, {1, 2, true, true}, {1, 3, true, false}, {-1, 2, true, true}};
    help().currentFaq = 1;
    for (auto const& s : steps) {
        std::string const page = Faq(s.step);
        EXPECT_EQ(help().currentFaq, s.number);
        EXPECT_TRUE(Has(page, "English answer " + std::to_string(s.number))) << page;
        EXPECT_EQ(Has(page, previous), s.previous) << s.number;
        EXPECT_EQ(Has(page, next), s.next) << s.number;
        EXPECT_TRUE(Has(page, index));
        // The buttons come before the answer, in their block.
        EXPECT_TRUE(Has(page,
                        "<div class=\"button-block\">\r\n<form method=\"get\" action=\"http://"
                        "action_placeholder.htm"))
            << page;
        // The index button's label comes before the answer text on the page.
        EXPECT_LT(page.find("FAQs"), page.find("answer"));
    }
    EXPECT_NE(U8(ZEP::WebFormHandler::GetCurrentPagePath()).find("faqhelp"), std::string::npos);
}

TEST_F(HelpPagesTest, AFaqNumberWithoutAFileShowsTheIndex)
{
    WriteFaqs(t.LocalWeb(), "English", 2);
    help().LoadFaqPages();
    // From page 2 of 2, a step of 1 asks for page 3, which has no file. The local index page is
    // shown and currentFaq stays 2.
    help().currentFaq = 2;
    help().ShowFaq(1);
    EXPECT_TRUE(Called(t, "DisplayLocalPage faqindex_English.htm"));
    EXPECT_EQ(help().currentFaq, 2);

    // A Page number beyond the files also leads to the index. The expected count of 2 is this
    // display plus the one above.
    ZEP::WebFormHandler::StringMap values;
    values.Add(u"Page", u"99");
    EXPECT_EQ(t.app->faqForm.HandleForm(values), nullptr);
    ASSERT_TRUE(t.Ui().Drain());
    std::vector<std::string> const calls = t.Ui().Calls();
    size_t const indexes =
        std::count(calls.begin(), calls.end(), std::string("DisplayLocalPage faqindex_English.htm"));
    EXPECT_EQ(indexes, 2u);
}

TEST_F(HelpPagesTest, FaqHandlerOpensThePageOfItsNumber)
{
    WriteFaqs(t.LocalWeb(), "English", 3);
    help().LoadFaqPages();
    // A missing Page field opens page 1. HandleForm returns null in each case.
    struct Case {
        char16_t const* page; // null: no field
        int number;
    } const cases[] = {{u"2", 2}, {nullptr, 1}, {u"3", 3}};
    for (auto const& c : cases) {
        ZEP::WebFormHandler::StringMap values;
        if (c.page)
            values.Add(u"Page", c.page);
        size_t const from = t.Ui().ShownTempPages().size();
        EXPECT_EQ(t.app->faqForm.HandleForm(values), nullptr);
        EXPECT_TRUE(Has(Page(from), "English answer " + std::to_string(c.number)));
    }
}

TEST_F(HelpPagesTest, DutchFaqsComeFromTheDutchFolderAndHelpFromLocalWeb)
{
    // Dutch FAQs are read from the Dutch subfolder even though three English files lie in Local
    // Web itself, so two pages are loaded. help_Dutch.txt is read from Local Web directly.
    t.app->language = u"Dutch";
    fs::copy_file(SourceWeb() / "help_English.htm", t.LocalWeb() / "help_Dutch.htm");
    fs::copy_file(SourceWeb() / "quillorafaq_English.htm", t.LocalWeb() / "quillorafaq_Dutch.htm");
    WriteFaqs(t.LocalWeb(), "English", 3);
    WriteFaqs(t.LocalWeb() / "Dutch", "Nederlands", 2);
    Write(t.LocalWeb() / "help_Dutch.txt", "<div id=\"page1\">\nHulp\n</div>\n");
    help().LoadFaqPages();
    EXPECT_EQ(help().faqPages.Size(), 2u);
    help().currentFaq = 1;
    EXPECT_TRUE(Has(Faq(0), "Nederlands answer 1"));
    EXPECT_TRUE(Has(Help(1), "Hulp"));
}

// The texts installed with the program: every language has the help of the screens 1 to 19
// and the FAQs that its index page lists.
TEST(InstalledHelp, EveryLanguageHasEveryScreenAndEachListedFaq)
{
    fs::path const web = SourceWeb();
    std::string const index = testsupport::ReadFile((web / "faqindex_English.htm").string());
    // Each FAQ link on the English index carries its page number in Page. The numbers must run 1,
    // 2, 3 and so on, in link order.
    std::regex const link(
        R"re(href="http://faqhandler_placeholder\.htm\?src=usagefaq\.htm&amp;Page=(\d+)")re");
    std::vector<int> listed;
    for (auto it = std::sregex_iterator(index.begin(), index.end(), link); it != std::sregex_iterator(); ++it)
        listed.push_back(std::stoi((*it)[1]));
    ASSERT_FALSE(listed.empty());
    for (size_t i = 0; i < listed.size(); ++i)
        EXPECT_EQ(listed[i], static_cast<int>(i) + 1);

    // The English index's list is used for every language.
    for (std::string language : {"English", "Dutch", "French", "German", "Italian", "Spanish"}) {
        SCOPED_TRACE(language);
        ZEP::NonSortableVArray<ZEP::String> sections;
        HelpPages::SplitSections(
            ZEP::FromStdUTF8(testsupport::ReadFile((web / ("help_" + language + ".txt")).string())),
            sections);
        // Each help text must split into 19 sections, one per screen, each holding the formatable
        // phrase division.
        EXPECT_EQ(sections.Size(), 19u);
        for (size_t i = 0; i < sections.Size(); ++i)
            EXPECT_TRUE(Has(U8(sections[i]), "<div id=\"formatable\" class=\"phrase\">")) << i + 1;
        // English FAQs lie in the web folder itself; the others lie in a subfolder named after the
        // language.
        fs::path const folder = language == "English" ? web : web / language;
        for (int n : listed) {
            ZEP::NonSortableVArray<ZEP::String> pages;
            fs::path const file = folder / ("faq" + std::to_string(n) + ".txt");
            HelpPages::SplitSections(ZEP::FromStdUTF8(testsupport::ReadFile(file.string())), pages);
            EXPECT_EQ(pages.Size(), 1u) << file;
        }
        // No file numbered one past the last listed exists, so the index lists every numbered FAQ
        // file in the folder.
        EXPECT_FALSE(fs::exists(folder / ("faq" + std::to_string(listed.size() + 1) + ".txt")));
    }
}
