// The steps of a user's road that several window tests walk by clicks: the first run from the
// language page, and a job opened from the list of jobs. The words of each language are those of
// the program's translation tables.
#pragma once

#include <regex>
#include <set>
#include <string>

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

class RoadUnderX : public ServiceUnderX {
protected:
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
