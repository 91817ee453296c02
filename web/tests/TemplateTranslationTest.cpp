// The translation of page templates at build time: button labels become their translations
// (a label without one is reported), lone texts are translated, options, scripts and field
// values are left alone, and the page's language attribute follows the language.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "TemplateTranslation.h"
#include "testsupport/TempFolder.h"

namespace {

char const kTemplate[] =
    "<!DOCTYPE html>\r\n"
    "<html lang=\"en\">\r\n"
    "<head><title>Please wait</title></head>\r\n"
    "<body>\r\n"
    "\t<p>Please wait</p>\r\n"
    "\t<p>Please wait for the mix</p>\r\n"
    "\t<form method=\"get\" action=\"http://title.htm\">\r\n"
    "\t\t<input type=\"hidden\" name=\"src\" value=\"native.htm\" />\r\n"
    "\t\t<input type=\"text\" name=\"Name\" value=\"Yes\" />\r\n"
    "\t\t<select name=\"Answer\">\r\n"
    "\t\t\t<option>Yes</option>\r\n"
    "\t\t</select>\r\n"
    "\t\t<input class=\"standardbutton\" type=\"submit\" name=\"Decision\" value=\"Yes\" />\r\n"
    "\t\t<input class=\"standardbutton\" type=\"button\" name=\"Decision\" value=\"Box &amp; more\" />\r\n"
    "\t</form>\r\n"
    "\t<script>var answer = 'Yes';\r\n"
    "Yes\r\n"
    "\t</script>\r\n"
    "</body>\r\n"
    "</html>\r\n";

webgen::Translations const kGerman = {
    {"Yes", "Ja"}, {"Please wait", "Bitte warten"}, {"Box & more", "Feld \"mehr\" & <so>"}};

} // namespace

TEST(TemplateTranslation, ButtonsAndLoneTextsTranslated)
{
    webgen::TranslatedPage page = webgen::TranslateTemplate(kTemplate, kGerman, "de");
    EXPECT_TRUE(page.untranslatedButtons.empty());
    std::string const& html = page.html;
    EXPECT_NE(html.find("<html lang=\"de\">\r\n"), std::string::npos);
    EXPECT_NE(html.find("<title>Bitte warten</title>"), std::string::npos) << html;
    EXPECT_NE(html.find("\t<p>Bitte warten</p>\r\n"), std::string::npos);
    EXPECT_NE(html.find("type=\"submit\" name=\"Decision\" value=\"Ja\" />\r\n"), std::string::npos);
    EXPECT_NE(html.find("value=\"Feld &quot;mehr&quot; &amp; &lt;so&gt;\" />"), std::string::npos) << html;
    // Not labels: a longer text, a field's value, an option, a script.
    EXPECT_NE(html.find("<p>Please wait for the mix</p>"), std::string::npos);
    EXPECT_NE(html.find("name=\"Name\" value=\"Yes\""), std::string::npos);
    EXPECT_NE(html.find("<option>Yes</option>"), std::string::npos);
    EXPECT_NE(html.find("var answer = 'Yes';\r\nYes\r\n"), std::string::npos);
    // Nothing else changes: same lines, same endings.
    EXPECT_EQ(std::count(html.begin(), html.end(), '\n'),
              std::count(std::begin(kTemplate), std::end(kTemplate), '\n'));
}

TEST(TemplateTranslation, ButtonWithoutTranslationReported)
{
    webgen::Translations partial = {{"Yes", "Oui"}};
    webgen::TranslatedPage page = webgen::TranslateTemplate(kTemplate, partial, "fr");
    ASSERT_EQ(page.untranslatedButtons.size(), 1u);
    EXPECT_EQ(page.untranslatedButtons[0], "Box & more");
}

// A <button> keeps its value, which the program compares in every language, and shows its label
// translated; a label without a translation is reported.
TEST(TemplateTranslation, ButtonElementKeepsItsValueAndTranslatesItsLabel)
{
    std::string const line = "\t\t<button class=\"button large\" type=\"submit\" name=\"Decision\" "
                             "value=\"Continue\">Continue</button>\r\n";
    webgen::Translations const dutch = {{"Continue", "Doorgaan"}};
    webgen::TranslatedPage page = webgen::TranslateTemplate(line, dutch, "nl");
    EXPECT_TRUE(page.untranslatedButtons.empty());
    EXPECT_EQ(page.html,
              "\t\t<button class=\"button large\" type=\"submit\" name=\"Decision\" "
              "value=\"Continue\">Doorgaan</button>\r\n");

    page = webgen::TranslateTemplate(line, webgen::Translations{}, "nl");
    EXPECT_EQ(page.untranslatedButtons, std::vector<std::string>{"Continue"});
}

TEST(TemplateTranslation, TranslationFilesOfTheProgram)
{
    std::string const source = std::getenv("QUILLORA_SOURCE_DIR") ? std::getenv("QUILLORA_SOURCE_DIR") : "";
    ASSERT_FALSE(source.empty());
    struct Case {
        char const* language;
        char const* code;
        char const* yes;
    } const cases[] = {{"Dutch", "nl", "Ja"},
                       {"French", "fr", "Oui"},
                       {"German", "de", "Ja"},
                       {"Italian", "it", "S\xC3\xAC"},
                       {"Spanish", "es", "S\xC3\xAD"}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.language);
        EXPECT_EQ(webgen::LanguageCode(c.language), c.code);
        webgen::Translations t =
            webgen::ReadTranslations(source + "/web/translations/" + c.language + ".txt");
        EXPECT_EQ(t["Yes"], c.yes);
        // The please-wait text keeps the tabs it is looked up with.
        EXPECT_EQ(t.count("\t\t\tPlease wait"), 1u);
        EXPECT_EQ(t["\t\t\tPlease wait"].rfind("\t\t\t", 0), 0u);
    }
}
