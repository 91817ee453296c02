// The style sheet of the pages: a form's label stands on a line of its own above its box or
// list, not beside the button before it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace {

std::string StyleSheet()
{
    std::ifstream in(std::string(std::getenv("QUILLORA_SOURCE_DIR")) + "/web/styles.css");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The declarations of the rule whose selector list is exactly selector; "" when there is none.
std::string Rule(std::string const& sheet, std::string const& selector)
{
    std::regex const rule("(^|\\})\\s*(/\\*[^*]*\\*/\\s*)?" + selector + "\\s*\\{([^}]*)\\}");
    std::smatch found;
    return std::regex_search(sheet, found, rule) ? found[3].str() : std::string();
}

} // namespace

TEST(StyleSheet, FormLabelsStandAboveTheirBoxesAndLists)
{
    std::string const sheet = StyleSheet();
    ASSERT_FALSE(sheet.empty());
    std::string const label = Rule(sheet, "\\.form label\\.description");
    EXPECT_NE(label.find("display: block"), std::string::npos) << "labels run on beside the button";
    for (char const* page :
         {"addcharacter_English.htm", "addcastandcrew_English.htm", "addscenes_English.htm"}) {
        std::ifstream in(std::string(std::getenv("QUILLORA_SOURCE_DIR")) + "/web/" + page);
        std::stringstream text;
        text << in.rdbuf();
        // The list's label follows the Add button and comes before its list.
        std::string const html = text.str();
        size_t const list = html.find("<select");
        ASSERT_NE(list, std::string::npos) << page;
        size_t const labelAt = html.rfind("<label class=\"description\">", list);
        ASSERT_NE(labelAt, std::string::npos) << page;
        EXPECT_NE(html.rfind("standardbutton", labelAt), std::string::npos) << page;
    }
}
