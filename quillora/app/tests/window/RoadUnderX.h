// The steps of a user's road that several window tests walk by clicks: the first run from the
// language page, and a job opened from the list of jobs. The words of each language are those of
// the program's translation tables.
#pragma once

#include <cctype>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "ServiceUnderX.h"
// The X headers come last.
#include "ProgramWindow.h"

namespace windowtest {

// The words of the program's table of a language for an English text (as the installed pages
// hold them); the English text itself in English.
inline std::string Said(std::string const& language, std::string const& english)
{
    if (language == "English")
        return english;
    std::string const table =
        testsupport::ReadFile(std::string(QUILLORA_SOURCE) + "/web/translations/" + language + ".txt");
    std::string const key = "\n\"" + english + "\" \"";
    size_t const at = ("\n" + table).find(key);
    EXPECT_NE(at, std::string::npos) << "\"" << english << "\" has no words in " << language;
    if (at == std::string::npos)
        return english;
    size_t const from = at + key.size() - 1;
    return table.substr(from, table.find('"', from) - from);
}

// The button of a language on the first run's language page, as the page writes it.
inline std::string LanguageButton(std::string const& language)
{
    for (auto const& [name, button] : {std::pair<char const*, char const*>{"Dutch", "Nederlands"},
                                       {"English", "English"},
                                       {"French", "Français"},
                                       {"German", "Deutsch"},
                                       {"Italian", "Italiano"},
                                       {"Spanish", "español"}})
        if (language == name)
            return button;
    ADD_FAILURE() << "no button for " << language;
    return language;
}

// The texts of a language's translation table, English text to its words.
inline std::map<std::string, std::string> TranslationTable(std::string const& language)
{
    std::map<std::string, std::string> table;
    std::string const text =
        testsupport::ReadFile(std::string(QUILLORA_SOURCE) + "/web/translations/" + language + ".txt");
    std::regex const entry("^\"(.*)\" \"(.*)\"\r?$");
    size_t from = 0;
    while (from < text.size()) {
        size_t const end = std::min(text.find('\n', from), text.size());
        std::smatch found;
        std::string const line = text.substr(from, end - from);
        if (std::regex_match(line, found, entry))
            table[found[1]] = found[2];
        from = end + 1;
    }
    return table;
}

// The texts a user reads on a page: each text between its tags (outside scripts and styles),
// each button's label and each list's entry, its entities read and its spaces made single.
inline std::vector<std::string> ShownTexts(std::string const& page)
{
    std::vector<std::string> texts;
    auto add = [&](std::string raw) {
        for (auto const& [entity, character] : {std::pair<char const*, char const*>{"&nbsp;", " "},
                                                {"\xC2\xA0", " "},
                                                {"&amp;", "&"},
                                                {"&lt;", "<"},
                                                {"&gt;", ">"},
                                                {"&quot;", "\""},
                                                {"&#39;", "'"}})
            for (size_t at = raw.find(entity); at != std::string::npos; at = raw.find(entity, at + 1))
                raw.replace(at, std::string(entity).size(), character);
        std::string text;
        for (char c : raw)
            if (!std::isspace(static_cast<unsigned char>(c)))
                text += c;
            else if (!text.empty() && text.back() != ' ')
                text += ' ';
        if (!text.empty() && text.back() == ' ')
            text.pop_back();
        if (!text.empty())
            texts.push_back(text);
    };
    for (size_t at = 0; at < page.size();) {
        size_t const tag = page.find('<', at);
        add(page.substr(at, tag - at));
        if (tag == std::string::npos)
            break;
        size_t const end = page.find('>', tag);
        if (end == std::string::npos)
            break;
        std::string const inside = page.substr(tag, end - tag);
        at = end + 1;
        for (char const* skipped : {"<script", "<style"})
            if (inside.rfind(skipped, 0) == 0)
                at = std::min(page.find(std::string("</") + (skipped + 1), at), page.size());
        // A submit input's label is its value; a button's value is the answer it sends.
        size_t const value = inside.find(" value=\"");
        if (inside.rfind("<input", 0) == 0 && inside.find("type=\"submit\"") != std::string::npos &&
            value != std::string::npos)
            add(inside.substr(value + 8, inside.find('"', value + 8) - value - 8));
    }
    return texts;
}

// The texts of a page written in another language than the user's: for a user of English, the
// words of another language's table for a text that English writes otherwise; for another
// user, an English text that her table writes otherwise. A text both languages write alike is
// no other language's, nor is a name or a number that no table holds.
inline std::vector<std::string> ForeignTexts(std::string const& page, std::string const& language)
{
    std::set<std::string> own, foreign;
    if (language == "English") {
        for (std::string const other : {"Dutch", "French", "German", "Italian", "Spanish"})
            for (auto const& [english, words] : TranslationTable(other)) {
                own.insert(english);
                if (words != english)
                    foreign.insert(words);
            }
    } else {
        for (auto const& [english, words] : TranslationTable(language)) {
            own.insert(words);
            if (words != english)
                foreign.insert(english);
        }
    }
    std::vector<std::string> found;
    for (std::string const& text : ShownTexts(page))
        if (foreign.count(text) && !own.count(text))
            found.push_back(text);
    return found;
}

class RoadUnderX : public ServiceUnderX {
protected:
    bool readsOnlyHerLanguage = false; // the first run sets ReadsOnly from the language page on

    // Each page the user waits for from now on looked at for texts in another language than hers.
    static void ReadsOnly(ProgramWindow& user, std::string const& language)
    {
        user.onShown = [language](ProgramWindow const& shown, std::string const& shot) {
            for (std::string const& text : ForeignTexts(shown.page, language))
                ADD_FAILURE() << shown.name << "-" << shot << ": \"" << text << "\" is not " << language;
        };
    }

    // The mails to the address so far, by body.
    std::set<std::string> MailsTo(std::string const& email) const
    {
        std::set<std::string> bodies;
        for (auto const& sent : Mails())
            if (sent.to == email)
                bodies.insert(sent.body);
        return bodies;
    }

    // The first run walked by clicks and typing from its language page: the button of the
    // language, the title page, the address, the device code the service mails, the name and
    // the terms; then the start page of that language.
    void WalkFirstRun(ProgramWindow& user, std::string const& language, std::string const& email,
                      std::string const& name)
    {
        ASSERT_TRUE(user.WaitForPage("value=\"Nederlands\"", "first-1-language"));
        user.Click(LanguageButton(language));
        if (readsOnlyHerLanguage)
            ReadsOnly(user, language);
        ASSERT_TRUE(user.WaitForPage("value=\"title.htm\"", "first-2-title"));
        user.ClickButton(0);
        ASSERT_TRUE(user.WaitForPage("value=\"register1.htm\"", "first-3-address"));
        std::set<std::string> const before = MailsTo(email);
        user.Type(0, email);
        user.ClickButton(0);
        ASSERT_TRUE(user.WaitForPage("name=\"DeviceID\"", "first-4-code"));
        // The code of the mail that came since.
        std::string code;
        ASSERT_TRUE(testsupport::WaitUntil(
            [&] {
                std::smatch found;
                for (std::string const& body : MailsTo(email))
                    if (!before.count(body) && std::regex_search(body, found, std::regex("([0-9]{8})<br")))
                        code = found[1];
                return !code.empty();
            },
            ProgramWindow::kStep))
            << "no device code mailed to " << email;
        user.Type(0, code);
        user.ClickButton(0);
        // The address stands read-only above the name.
        ASSERT_TRUE(user.WaitForPage("value=\"personal.htm\"", "first-5-personal", false));
        ASSERT_FALSE(user.Fields().empty());
        user.Type(user.Fields().size() - 1, name);
        user.ClickButton(0);
        // The box of the terms stands on the form's second line, below its words.
        ASSERT_TRUE(user.WaitForPage("value=\"tandc.htm\"", "first-6-terms"));
        ASSERT_TRUE(user.Tick(1));
        user.ClickButton(0);
        ASSERT_TRUE(user.WaitForInstalledPage("start_" + language + ".htm", "first-7-start"));
        // The name typed over the one the page showed, as the service keeps it.
        EXPECT_EQ(NameOnService(email, code), name);
    }

    // From the page of checking the lines shown: "Submit All Scenes For Character", Yes to send
    // them, OK to the upload's message; the page of checking the lines again (shots from first).
    void SubmitRole(ProgramWindow& user, std::string const& language, int first)
    {
        auto said = [&](std::string const& english) { return Said(language, english); };
        auto shot = [&](int n, char const* name) { return std::to_string(first + n) + name; };
        std::string const submit = said("Submit All Scenes For Character");
        user.Click(submit);
        ASSERT_TRUE(user.WaitForPage(said("Click Yes to dispatch all recorded scenes to the director."),
                                     shot(0, "-submit")));
        user.Click("Yes");
        std::string const uploaded = said(": upload successful. To upload recordings for another role, first "
                                          "select Change Scene or Character");
        ASSERT_TRUE(user.WaitForPage(uploaded.substr(0, uploaded.find('.')), shot(1, "-uploaded")));
        user.Click("OK");
        ASSERT_TRUE(user.WaitForPage("value=\"" + submit + "\"", shot(2, "-submitted"), false));
    }

    // From the start page shown, with no job open: the More page, "Get Jobs", the job first in
    // the list, "Change To Job"; the job's office report shown.
    void OpenJob(ProgramWindow& user, std::string const& language, std::string const& job,
                 std::string const& shot)
    {
        user.ClickButton(0);
        ASSERT_TRUE(user.WaitForInstalledPage("customiseproduction_" + language + ".htm", shot + "-more"));
        user.Click(Said(language, "Get Jobs"));
        ASSERT_TRUE(user.WaitForPage("name=\"JobsList\"", shot + "-jobs"));
        ASSERT_NE(user.page.find("<option selected>" + job), std::string::npos) << user.page;
        user.Click(Said(language, "Change To Job"));
        ASSERT_TRUE(user.WaitForPage("name=\"helpscreen\" value=\"7\"", shot + "-office", false));
        EXPECT_NE(user.page.find(Said(language, "Office Report")), std::string::npos) << user.page;
    }
};

} // namespace windowtest
