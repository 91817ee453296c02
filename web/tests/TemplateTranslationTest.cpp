// The translation of page templates at build time: button labels become their translations
// (a label without one is reported), lone texts are translated, options, scripts and field
// values are left alone, and the page's language attribute follows the language.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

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

// Every text the program looks up in the interface language (NATIVE with a literal text) has a
// translation of its own in each language, and a translation carries markup only where the
// English text does (texts shown escaped carry none).
TEST(TemplateTranslation, EveryProgramTextIsTranslatedInEachLanguage)
{
    namespace fs = std::filesystem;
    std::string const source = std::getenv("QUILLORA_SOURCE_DIR") ? std::getenv("QUILLORA_SOURCE_DIR") : "";
    ASSERT_FALSE(source.empty());
    std::regex const call(R"re(NATIVE\(\s*((?:u"(?:[^"\\]|\\.)*"\s*)+)\))re");
    std::regex const literal(R"re(u"((?:[^"\\]|\\.)*)")re");
    std::set<std::string> texts;
    for (auto const& entry : fs::recursive_directory_iterator(fs::path(source) / "quillora")) {
        std::string const path = entry.path().string();
        if (entry.path().extension() != ".cpp" || path.find("/tests/") != std::string::npos ||
            path.find("/fuzz/") != std::string::npos)
            continue;
        std::ifstream in(path, std::ios::binary);
        std::stringstream whole;
        whole << in.rdbuf();
        std::string const code = whole.str();
        for (std::sregex_iterator it(code.begin(), code.end(), call), end; it != end; ++it) {
            std::string const parts = (*it)[1].str();
            std::string text;
            for (std::sregex_iterator p(parts.begin(), parts.end(), literal); p != end; ++p)
                text += (*p)[1].str();
            std::string plain;
            for (size_t i = 0; i < text.size(); ++i) {
                if (text[i] == '\\' && i + 1 < text.size()) {
                    ++i;
                    plain += text[i] == 't' ? '\t' : text[i] == 'n' ? '\n' : text[i];
                } else {
                    plain += text[i];
                }
            }
            texts.insert(plain);
        }
    }
    ASSERT_GT(texts.size(), 50u);
    for (char const* language : {"Dutch", "French", "German", "Italian", "Spanish"}) {
        SCOPED_TRACE(language);
        webgen::Translations t = webgen::ReadTranslations(source + "/web/translations/" + language + ".txt");
        for (std::string const& text : texts) {
            auto const found = t.find(text);
            if (found == t.end()) {
                ADD_FAILURE() << "no translation of \"" << text << "\"";
                continue;
            }
            EXPECT_FALSE(found->second.empty()) << text;
            EXPECT_EQ(found->second.find("<br") != std::string::npos, text.find("<br") != std::string::npos)
                << text << " -> " << found->second;
            EXPECT_EQ(found->second.find("&lt;"), std::string::npos) << found->second;
        }
    }
}

// Each language names the cast and the crew one way, in the pages, the mails, the help and the
// questions: a word the language does not use for them is never found there.
TEST(TemplateTranslation, EachLanguageNamesTheCastAndTheCrewOneWay)
{
    namespace fs = std::filesystem;
    std::string const source = std::getenv("QUILLORA_SOURCE_DIR") ? std::getenv("QUILLORA_SOURCE_DIR") : "";
    ASSERT_FALSE(source.empty());
    struct Case {
        char const* language;
        char const* notUsed; // words for the cast or the crew the language does not use
    } const cases[] = {{"Dutch", R"(\b(ploeg|spelers)\b)"},
                       {"French", R"(\btroupe et\b)"},
                       {"German", R"(\b(Besetzung|Crew|Erstbesetzung)\b|Crew-)"},
                       {"Italian", R"(\bsquadra\b)"},
                       {"Spanish", R"(\belenco\b)"}};
    std::regex const castOrCrew(R"(\b(cast|crew)\b)", std::regex::icase);
    auto read = [](fs::path const& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream whole;
        whole << in.rdbuf();
        return whole.str();
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.language);
        std::regex const notUsed(c.notUsed, std::regex::icase);
        for (auto const& [english, text] :
             webgen::ReadTranslations(source + "/web/translations/" + c.language + ".txt"))
            if (std::regex_search(english, castOrCrew)) {
                EXPECT_FALSE(std::regex_search(text, notUsed)) << english << " -> " << text;
            }
        std::vector<fs::path> pages = {fs::path(source) / "web" /
                                       (std::string("help_") + c.language + ".txt")};
        for (auto const& entry : fs::directory_iterator(fs::path(source) / "web" / c.language))
            pages.push_back(entry.path());
        for (fs::path const& page : pages) {
            std::string const text = read(page);
            std::smatch found;
            EXPECT_FALSE(std::regex_search(text, found, notUsed)) << page << ": " << found.str();
        }
    }
}

// A director who acts in his own production is told, in every language, that he registers for
// it with the codes of his own invitation, which comes when he commits it: no sentence of the
// page keeps the codes for another production.
TEST(TemplateTranslation, TheDirectorWhoActsIsToldToRegisterForHisOwnProduction)
{
    namespace fs = std::filesystem;
    std::string const source = std::getenv("QUILLORA_SOURCE_DIR") ? std::getenv("QUILLORA_SOURCE_DIR") : "";
    ASSERT_FALSE(source.empty());
    std::ifstream in(fs::path(source) / "web" / "whattodoBoth_English.htm", std::ios::binary);
    std::stringstream whole;
    whole << in.rdbuf();
    std::string const english = whole.str();
    std::smatch sentence;
    ASSERT_TRUE(std::regex_search(english, sentence, std::regex(R"(<p>(As an actor[^<]*)</p>)")));
    std::string const told = sentence[1].str();
    EXPECT_NE(told.find("in your own"), std::string::npos) << told;
    EXPECT_NE(told.find("when you commit"), std::string::npos) << told;
    for (char const* language : {"Dutch", "French", "German", "Italian", "Spanish"}) {
        SCOPED_TRACE(language);
        webgen::Translations const t =
            webgen::ReadTranslations(source + "/web/translations/" + language + ".txt");
        std::string const page = webgen::TranslateTemplate(english, t, webgen::LanguageCode(language)).html;
        EXPECT_EQ(page.find(told), std::string::npos) << "left in English";
        auto const found = t.find(told);
        ASSERT_NE(found, t.end());
        EXPECT_NE(page.find(found->second), std::string::npos);
    }
}

namespace {

std::string WholeFile(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream whole;
    whole << in.rdbuf();
    return whole.str();
}

std::string SourceDir()
{
    char const* source = std::getenv("QUILLORA_SOURCE_DIR");
    return source ? source : "";
}

// The labels of the program's buttons: those of the English page templates and those the
// program writes itself.
std::set<std::string> ButtonLabels()
{
    namespace fs = std::filesystem;
    std::set<std::string> labels;
    std::regex const templateButton(R"re(type="(?:submit|button)"[^>]*value="([^"]*)")re");
    std::regex const codeButton(R"re(value=\\""\s*<<\s*ZEP::NATIVE\(u"([^"]*)"\))re");
    auto collect = [&](std::string const& text, std::regex const& button) {
        for (std::sregex_iterator it(text.begin(), text.end(), button), end; it != end; ++it) {
            std::string label = (*it)[1].str();
            for (size_t at = label.find("&amp;"); at != std::string::npos; at = label.find("&amp;", at + 1))
                label.replace(at, 5, "&");
            labels.insert(label);
        }
    };
    for (auto const& entry : fs::directory_iterator(fs::path(SourceDir()) / "web"))
        if (entry.path().filename().string().find("_English.htm") != std::string::npos)
            collect(WholeFile(entry.path()), templateButton);
    for (auto const& entry : fs::recursive_directory_iterator(fs::path(SourceDir()) / "quillora"))
        if (entry.path().extension() == ".cpp" && entry.path().string().find("/tests/") == std::string::npos)
            collect(WholeFile(entry.path()), codeButton);
    return labels;
}

} // namespace

// A sentence that names a button of two words or more names it by the label the button has in
// that language.
TEST(TemplateTranslation, EverySentenceNamesAButtonByItsLabel)
{
    std::set<std::string> const labels = ButtonLabels();
    ASSERT_GT(labels.size(), 50u);
    ASSERT_EQ(labels.count("Get Or Update Mix"), 1u);
    // The longest first, so that a label within a longer one is not taken for it.
    std::vector<std::string> named;
    for (std::string const& label : labels)
        if (label.find(' ') != std::string::npos)
            named.push_back(label);
    std::sort(named.begin(), named.end(), [](auto const& a, auto const& b) { return a.size() > b.size(); });
    std::vector<std::regex> words;
    for (std::string const& label : named)
        words.emplace_back("\\b" + std::regex_replace(label, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                           "\\b");
    for (char const* language : {"Dutch", "French", "German", "Italian", "Spanish"}) {
        SCOPED_TRACE(language);
        webgen::Translations const t =
            webgen::ReadTranslations(SourceDir() + "/web/translations/" + language + ".txt");
        for (auto const& [english, text] : t) {
            if (labels.count(english))
                continue;
            std::string rest = english;
            for (size_t n = 0; n < named.size(); ++n) {
                std::string const& label = named[n];
                std::regex const& word = words[n];
                if (!std::regex_search(rest, word))
                    continue;
                rest = std::regex_replace(rest, word, "#");
                auto const translated = t.find(label);
                ASSERT_NE(translated, t.end()) << label;
                EXPECT_NE(text.find(translated->second), std::string::npos)
                    << english << " -> " << text << ": not \"" << translated->second << "\"";
            }
        }
    }
}

// Spanish addresses the user as "usted" throughout: the tables, the help and the questions and
// answers hold none of the words or verb forms of "tú".
TEST(TemplateTranslation, SpanishAddressesTheUserOneWay)
{
    namespace fs = std::filesystem;
    // Pronouns, possessives and verb forms of "tú"; a multibyte letter is written out, not put
    // in a class.
    std::regex const tu(
        R"(\b(tu|tus|te|ti|contigo|tuy[oa]s?|puedes|debes|tienes|quieres|has|eres|estás|recibiste|)"
        R"(encontrarás|practiques|regístrate|asegúrate|inscríbete|añádete|elimínalo|instálalas|)"
        R"(enviarte)\b)",
        std::regex::icase);
    std::vector<std::pair<std::string, std::string>> texts;
    for (auto const& [english, text] :
         webgen::ReadTranslations(SourceDir() + "/web/translations/Spanish.txt"))
        texts.emplace_back(english, text);
    std::vector<fs::path> pages = {fs::path(SourceDir()) / "web" / "help_Spanish.txt"};
    for (auto const& entry : fs::directory_iterator(fs::path(SourceDir()) / "web" / "Spanish"))
        pages.push_back(entry.path());
    for (fs::path const& page : pages)
        texts.emplace_back(page.string(), WholeFile(page));
    ASSERT_GT(texts.size(), 400u);
    for (auto const& [where, text] : texts) {
        std::smatch found;
        EXPECT_FALSE(std::regex_search(text, found, tu)) << where << ": " << found.str();
    }
}

// One word for one thing: a text about a job (and no role) calls it by the language's word for
// a job, never by its word for a role or another word; French calls an actor "comédien"
// everywhere, and its line buttons First, Previous, Next and Last agree in gender.
TEST(TemplateTranslation, OneWordForOneThing)
{
    namespace fs = std::filesystem;
    std::regex const aboutJob(R"(\bjobs?\b)", std::regex::icase);
    std::regex const aboutRole(R"(\b(roles?|part)\b)", std::regex::icase);
    struct Case {
        char const* language;
        char const* notForAJob;
    } const cases[] = {{"Spanish", R"(\b(papel|papeles|encargos?)\b)"},
                       {"French", R"(\b(rôles?|postes?|missions?|tâches?)\b)"}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.language);
        std::regex const notForAJob(c.notForAJob, std::regex::icase);
        for (auto const& [english, text] :
             webgen::ReadTranslations(SourceDir() + "/web/translations/" + c.language + ".txt")) {
            std::smatch found;
            if (std::regex_search(english, aboutJob) && !std::regex_search(english, aboutRole)) {
                EXPECT_FALSE(std::regex_search(text, found, notForAJob)) << english << " -> " << text;
            }
        }
    }

    webgen::Translations const french =
        webgen::ReadTranslations(SourceDir() + "/web/translations/French.txt");
    std::vector<std::pair<std::string, std::string>> texts(french.begin(), french.end());
    for (auto const& entry : fs::directory_iterator(fs::path(SourceDir()) / "web" / "French"))
        texts.emplace_back(entry.path().string(), WholeFile(entry.path()));
    texts.emplace_back("help_French.txt", WholeFile(fs::path(SourceDir()) / "web" / "help_French.txt"));
    std::regex const actor(R"(\b(acteurs?|actrices?)\b)", std::regex::icase);
    for (auto const& [where, text] : texts) {
        std::smatch found;
        EXPECT_FALSE(std::regex_search(text, found, actor)) << where << ": " << found.str();
    }
    std::set<bool> feminine;
    for (char const* button : {"First", "Previous", "Next", "Last"}) {
        std::string const label = french.at(button);
        feminine.insert(label.back() == 'e');
    }
    EXPECT_EQ(feminine.size(), 1u) << french.at("First") << " / " << french.at("Previous") << " / "
                                   << french.at("Next") << " / " << french.at("Last");
}
