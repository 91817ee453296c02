// The general page builders: templates filled and wrapped, the lists of the productions and jobs
// pages, the please-wait page and the pages chosen by the profile.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "HeadlessTessary.h"
#include "testsupport/WaitUntil.h"

using apptest::HeadlessTessary;

namespace {

std::string U8(ZEP::String const& text) { return ZEP::ToStdUTF8(text); }

// The file is written in binary mode so that "\r\n" and UTF-8 bytes reach the template exactly as
// given. An existing file is overwritten.
void WriteTemplate(HeadlessTessary& t, std::string const& name, std::string const& text)
{
    std::ofstream(t.LocalWeb() / name, std::ios::binary) << text;
}

// The text of the first temporary page shown at or after position from.
std::string NextPage(HeadlessTessary& t, size_t from = 0)
{
    // Any page is accepted. The wait starts at index from of the shown pages, and an empty path,
    // meaning no page appeared, gives an empty string.
    std::string path = t.Ui().WaitForTempPage([](std::string const&) { return true; }, from);
    return path.empty() ? std::string() : testsupport::ReadFile(path);
}

bool Called(HeadlessTessary& t, std::string const& call)
{
    // Returns true once the recorded UI calls hold exactly call, and false when WaitForCalls gives
    // up.
    return t.Ui().WaitForCalls([&](std::vector<std::string> const& calls) {
        for (auto const& c : calls)
            if (c == call)
                return true;
        return false;
    });
}

// The smallest template the list pages fill: a formatable div holding an empty select named Names,
// into which the options go.
std::string const kListPage = "<html><body><div id=\"formatable\"><form><select name=\"Names\">"
                              "</select></form></div></body></html>";

} // namespace

TEST(PageBuilders, SubtitleGetsTheRecordNameEscaped)
{
    HeadlessTessary t;
    WriteTemplate(t, "page_English.htm", "<p class=\"subtitle-text\">Cast</p><p>rest</p>");
    ProductionRecord record(u"Romeo & Juliet", u"Romeo & Juliet", u"W", u"B");
    ZEP::String out;
    t.app->LoadPageWithSubtitle(out, t.app->LocalTemplatePath(u"page"), &record);
    // The record's name goes after a "<br />\r\n" inside the subtitle paragraph, with '&' escaped.
    EXPECT_EQ(U8(out), "<p class=\"subtitle-text\">Cast<br />\r\nRomeo &amp; Juliet</p><p>rest</p>");

    WriteTemplate(t, "plain_English.htm", "<p>no subtitle</p>");
    t.app->LoadPageWithSubtitle(out, t.app->LocalTemplatePath(u"plain"), &record);
    EXPECT_EQ(U8(out), "<p>no subtitle</p>");

    // Set beforehand so the check shows that a missing template clears out rather than leaving the
    // old text.
    out = u"stale";
    t.app->LoadPageWithSubtitle(out, t.app->LocalTemplatePath(u"missing"), &record);
    EXPECT_TRUE(out.IsEmpty());
}

TEST(PageBuilders, ProductionsPageOffersEachNameOnceCutAtThePlus)
{
    HeadlessTessary t;
    WriteTemplate(t, "productions_English.htm", kListPage);
    // Only the first field of each entry reaches the page. The first option is selected, and the
    // "<b>" name is escaped.
    t.app->productionStore.productions.entries.Add({u"Hamlet", u"Hamlet", ZEP::String()});
    t.app->productionStore.productions.entries.Add({u"Macbeth", u"Macbeth", u"P123456789"});
    t.app->productionStore.productions.entries.Add({u"<b>", u"x", ZEP::String()});
    t.app->ShowProductionsPage();
    std::string page = NextPage(t);
    EXPECT_NE(page.find("<option selected>Hamlet</option>"), std::string::npos) << page;
    EXPECT_NE(page.find("<option>Macbeth</option>"), std::string::npos) << page;
    EXPECT_NE(page.find("<option>&lt;b&gt;</option>"), std::string::npos) << page;
    EXPECT_EQ(page.find("Hamlet+"), std::string::npos) << page;
}

TEST(PageBuilders, JobsPageCutsEntriesBeforeTheCodes)
{
    HeadlessTessary t;
    WriteTemplate(t, "jobs_English.htm", kListPage);
    t.app->productionStore.jobs.entries.Add({u"Our Town", u"P12", u"C34"});
    t.app->ShowJobsPage();
    std::string page = NextPage(t);
    EXPECT_NE(page.find("<option selected>Our Town</option>"), std::string::npos) << page;
    // The job's codes P12 and C34 are kept off the page; only the name is offered.
    EXPECT_EQ(page.find("P12"), std::string::npos) << page;
}

TEST(PageBuilders, EmptyListOrMissingTemplateShowsNoOptions)
{
    HeadlessTessary t;
    WriteTemplate(t, "productions_English.htm", kListPage);
    t.app->ShowProductionsPage();
    EXPECT_EQ(NextPage(t).find("<option"), std::string::npos);

    size_t shown = t.Ui().ShownTempPages().size();
    // ShowJobsPage is called here with no jobs template written.
    t.app->ShowJobsPage(); // no template: logged, the page stays
    // Drain runs the pending UI work, so a page shown late would be counted before the comparison.
    t.Ui().Drain();
    EXPECT_EQ(t.Ui().ShownTempPages().size(), shown);
}

TEST(PageBuilders, TemplatesAreFilledAndWrappedToTheBrowserWidth)
{
    HeadlessTessary t;
    std::string words;
    // Twelve "word " make 60 characters, far more than the 27 of one line, so the paragraph has to
    // wrap.
    for (int i = 0; i < 12; ++i)
        words += "word ";
    WriteTemplate(
        t, "fill.htm",
        "<html><body><div id=\"formatable\">\n<p>" + words +
            "</p>\n</div><form><input type=\"text\" name=\"Who\" value=\"\" /></form></body></html>");
    ZEP::WebFormHandler::StringMap values;
    values.Add(u"Who", u"Viola");
    // The Who field's empty value is filled from values, giving value="Viola".
    t.app->ShowLocalTemplatePage(u"fill.htm", &values);
    std::string page = NextPage(t);
    EXPECT_NE(page.find("value=\"Viola\""), std::string::npos) << page;
    // 400 pixels wide, 10 pixels a character: lines of at most 27 characters.
    EXPECT_EQ(t.app->PageWidthInCharacters(), 27);
    size_t start = page.find("word");
    ASSERT_NE(start, std::string::npos);
    EXPECT_NE(page.find('\n', start), std::string::npos);
    // The first line break after the first "word" must come within 30 characters. This allows for
    // the 27-character line plus the break.
    EXPECT_LT(page.find('\n', start) - start, 30u) << page;
    // A filled template becomes the current page: the form handler's path is the last temporary
    // page shown.
    EXPECT_EQ(U8(ZEP::WebFormHandler::GetCurrentPagePath()), t.Ui().ShownTempPages().back());
}

TEST(PageBuilders, PleaseWaitPageIsShownWithoutBecomingCurrent)
{
    HeadlessTessary t;
    // The current path is set first so that the check can show the please-wait page leaves it
    // unchanged.
    ZEP::WebFormHandler::SetCurrentPagePath(u"/somewhere/current.htm");
    t.app->ShowPleaseWaitPage();
    std::string page = NextPage(t);
    EXPECT_NE(page.find("\t\t\t<p>Please wait . . .</p>\r\n"), std::string::npos) << page;
    EXPECT_NE(page.find("<title>Quillora</title>"), std::string::npos);
    EXPECT_NE(
        page.find("\t\t\t<p><br /><br /><br /><br /></p>\r\n\t\t\t</div>\r\n\t\t<div class=\"footer\">"),
        std::string::npos)
        << page;
    EXPECT_EQ(U8(ZEP::WebFormHandler::GetCurrentPagePath()), "/somewhere/current.htm");
}

TEST(PageBuilders, ProfileAndRoleChooseTheLocalPage)
{
    HeadlessTessary t;
    t.app->ShowStartPage();
    EXPECT_TRUE(Called(t, "DisplayLocalPage start_English.htm"));

    // With no production or job, customise opens the production page and calls SetTabButtonStates
    // 4.
    t.app->ShowCustomisePage(); // no entry yet: a production
    EXPECT_TRUE(Called(t, "DisplayLocalPage customiseproduction_English.htm"));
    EXPECT_TRUE(Called(t, "SetTabButtonStates 4"));

    struct Case {
        int role;
        char const* page;
    } const cases[] = {{1, "whattodoDirector_English.htm"}, {2, "whattodoActor_English.htm"},
                       {3, "whattodoBoth_English.htm"},     {4, "whattodoCrew_English.htm"},
                       {0, "whattodonext_English.htm"},     {9, "whattodonext_English.htm"}};
    for (auto const& c : cases) {
        WriteTemplate(t, c.page, std::string("<html><body><p>") + c.page + "</p></body></html>");
        // Counted before each call, so the page read back is the one this role produced.
        size_t from = t.Ui().ShownTempPages().size();
        t.app->ShowWhatToDoPage(c.role);
        EXPECT_NE(NextPage(t, from).find(c.page), std::string::npos) << c.role;
    }
    // No production and no job: every tab disabled.
    EXPECT_TRUE(Called(t, "SetTabButtonStates 0"));
    // With one job present, role 2's page sets the tab state to 3 instead of 0.
    t.app->productionStore.jobs.entries.Add({u"Job", u"P1", u"C1"});
    t.app->ShowWhatToDoPage(2);
    EXPECT_TRUE(Called(t, "SetTabButtonStates 3"));
}

// The installed pages' footers get the product's web address after their text, in every language;
// a footer that ends otherwise stays, and a second start adds nothing.
TEST(PageBuilders, InstalledFootersLeadToTheProductsAddress)
{
    HeadlessTessary t;
    struct Case {
        char const* file;
        std::string footer;
        std::string filled;
    } const cases[] = {
        {"start_German.htm", "Info und Hilfe unter: ", "Info und Hilfe unter: http://127.0.0.1:8531/"},
        {"start_French.htm", "Infos et aide : ", "Infos et aide : http://127.0.0.1:8531/"},
        {"start_English.htm", "Info and help at: ", "Info and help at: http://127.0.0.1:8531/"},
        {"splash.htm", "Quillora", "Quillora"},
    };
    for (auto const& c : cases)
        WriteTemplate(t, c.file,
                      "<html><body><p>Zoë</p>\r\n<div class=\"footer\">" + c.footer +
                          "</div>\r\n</body></html>");
    // A second run must leave every file exactly as the first one did, with no doubled address.
    for (int start = 0; start < 2; ++start) {
        t.app->AfterInstallLocalWeb();
        for (auto const& c : cases)
            EXPECT_EQ(testsupport::ReadFile((t.LocalWeb() / c.file).string()),
                      "<html><body><p>Zoë</p>\r\n<div class=\"footer\">" + c.filled +
                          "</div>\r\n</body></html>")
                << c.file;
    }
    // The footer of a page built here is in the page's language too.
    EXPECT_NE(U8(t.app->GetPageFooter().Html()).find("Info and help at: http://127.0.0.1:8531/</div>"),
              std::string::npos);
}

// Both list pages show names with marks, blanks and markup characters as text.
TEST(PageBuilders, ListPagesEscapeEveryName)
{
    // The names hold combining marks, the characters < & " and ', and double and trailing blanks.
    // The expected options keep the marks as their UTF-8 bytes and the blanks as they are, and
    // turn ' into &#39; and " into &quot;.
    std::vector<ZEP::String> const names = {u"Jose\u0301 e\u0301te\u0301", u"<Tom & \"Jerry\">", u"a'b'c",
                                            u"Señor  Two "};
    std::string const options =
        "\r\n<option selected>Jose\xCC\x81 e\xCC\x81te\xCC\x81</option>"
        "\r\n<option>&lt;Tom &amp; &quot;Jerry&quot;&gt;</option>"
        "\r\n<option>a&#39;b&#39;c</option>\r\n<option>Señor  Two </option>\r\n</select>";
    HeadlessTessary t;
    for (char const* page : {"productions_English.htm", "jobs_English.htm"})
        WriteTemplate(t, page, kListPage);
    for (auto const& name : names) {
        t.app->productionStore.productions.entries.Add({name, name, ZEP::String()});
        t.app->productionStore.jobs.entries.Add({name, u"P1", u"C1"});
    }
    t.app->ShowProductionsPage();
    std::string productions = NextPage(t);
    EXPECT_NE(productions.find(options), std::string::npos) << productions;
    // Counted after the productions page, so the jobs page read next is not taken for the
    // productions page.
    size_t from = t.Ui().ShownTempPages().size();
    t.app->ShowJobsPage();
    std::string jobs = NextPage(t, from);
    EXPECT_NE(jobs.find(options), std::string::npos) << jobs;
}
