// One user of the program against the local web service: a headless application with a data
// folder, a profile and an account of its own, its request queue pointed at the service, its form
// queue running, and the program's page templates (English) in its Local Web folder. One user at
// a time: the process has one application object.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "HeadlessTessary.h"
#include "platform/registry/Registry.h"
#include "testsupport/LocalService.h"
#include "testsupport/ServiceOutbox.h"
#include "testsupport/WaitUntil.h"
#include "zeputil/AppConfig.h"
#include "zeputil/Native.h"
#include "zepxml/HttpClient.h"
#include "zepxml/SoapQueue.h"

namespace apptest {

// A verified account of that address and device code, through the service's test hook.
inline bool SeedAccount(testsupport::LocalService& service, std::string const& email, std::string const& code)
{
    httplib::Client client("127.0.0.1", service.Port());
    client.set_connection_timeout(10);
    client.set_read_timeout(10);
    auto reply =
        client.Post("/hooks/seed?email=" + email + "&code=" + code + "&name=Someone", "", "text/plain");
    return reply && reply->status == 200;
}

// Spaces, "&", "+", "%", "#", "=", "?" and every byte beyond ASCII escaped for a placeholder
// address, as the browser sends a form.
inline std::string UrlText(std::string const& text)
{
    std::string out;
    for (char c : text) {
        if (c == ' ' || c == '&' || c == '+' || c == '%' || c == '#' || c == '=' || c == '?' ||
            static_cast<unsigned char>(c) >= 0x80) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

// The production code and the crew code of an invitation, as the e-mail shows them.
inline std::pair<std::string, std::string> ShownCodes(std::string const& body)
{
    std::smatch found;
    std::regex const codes(R"((P\d - \d\d - \d\d - \d\d - \d\d) (C\d - \d\d - \d\d - \d\d - \d\d))");
    if (!std::regex_search(body, found, codes))
        return {};
    return {found[1], found[2]};
}

// The texts of the elements of that name in a document, in document order.
inline std::vector<std::string> Elements(std::string const& document, std::string const& name)
{
    std::vector<std::string> found;
    std::regex const element("<" + name + R"((?: [^>]*)?>([^<]*)</)" + name + ">");
    for (std::sregex_iterator it(document.begin(), document.end(), element), end; it != end; ++it)
        found.push_back((*it)[1]);
    return found;
}

// A code as shown, without its blanks and dashes.
inline std::string Plain(std::string text)
{
    text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == ' ' || c == '-'; }),
               text.end());
    return text;
}

// The text of a page as the browser lays it out: line breaks and runs of blanks as one blank.
inline std::string FlatText(std::string text)
{
    for (size_t at = text.find("<br />"); at != std::string::npos; at = text.find("<br />", at))
        text.replace(at, 6, " ");
    std::string flat;
    for (char c : text) {
        bool const blank = std::isspace(static_cast<unsigned char>(c));
        if (!blank || (!flat.empty() && flat.back() != ' '))
            flat += blank ? ' ' : c;
    }
    return flat;
}

// The program's English page templates, from the source tree, into the test's Local Web folder.
inline void CopyWebTemplates(HeadlessTessary& t)
{
    char const* source = std::getenv("QUILLORA_SOURCE_DIR");
    for (auto const& entry :
         std::filesystem::directory_iterator(std::filesystem::path(source ? source : ".") / "web"))
        if (entry.path().extension() == ".htm")
            std::filesystem::copy_file(entry.path(), t.LocalWeb() / entry.path().filename(),
                                       std::filesystem::copy_options::overwrite_existing);
}

struct ServiceUser {
    // dataFolder: the user's folder (it outlives this user when the test keeps it).
    ServiceUser(testsupport::LocalService& service, std::string const& dataFolder, std::string const& email,
                std::string const& device)
    {
        TessaryApp& app = *t.app;
        std::filesystem::create_directories(dataFolder);
        app.dataFolder = testsupport::ZPath(dataFolder);
        app.appConfig = new ZEP::AppConfig(
            u"QuilloraAppTest", ZEP::FromStdUTF8(std::filesystem::path(dataFolder).filename().string()),
            testsupport::ZPath(dataFolder), false);
        delete app.appConfig->CheckExists(false);
        app.userEmail = ZEP::FromStdUTF8(email);
        app.deviceCode = ZEP::FromStdUTF8(device);
        static std::once_flag once;
        std::call_once(once, [] { delete ZEP::HttpClient::InitialiseHttp(); });
        app.httpClient = app.CreateHttpClient(u"Quillora", ZEP::FromStdUTF8(service.Host()), false);
        app.soapQueue = app.CreateSoapQueue();
        delete app.soapQueue->StartRunning(app.httpClient);
        app.StartFormQueue();
        CopyWebTemplates(t);
        // Past the start-up, the window's tabs answer.
        app.tabsActive = true;
    }

    ~ServiceUser() { t.app->ShutDownHttp(); }

    // The tab of the window's row clicked: 1 Audio, 2 Help, 3 Office, 4 More.
    void Tab(int tab) { t.app->OnTabSelected(tab); }

    // The button of the page shown (found by its label or id) clicked after the user set the
    // fields (name=value: typed, ticked or chosen) of its form; the first page shown after it
    // that holds mark. A button or a field that the page shown does not hold fails the test:
    // "" then.
    std::string Press(std::string const& button,
                      std::vector<std::pair<std::string, std::string>> const& fields, std::string const& mark)
    {
        std::optional<size_t> const from = t.Press(button, fields);
        return from ? PageWith(mark, *from) : std::string();
    }

    // The More tab's "Register For Job" (of a job's page; a production's page leads to it by
    // "Get Jobs"): the page that asks for the invitation's codes; "" when it did not come.
    std::string OpenRegistration()
    {
        // The buttons' labels in the user's language.
        std::string const getJobs = ZEP::ToStdUTF8(ZEP::NATIVE(u"Get Jobs"));
        std::string const registerForJob = ZEP::ToStdUTF8(ZEP::NATIVE(u"Register For Job"));
        Tab(4);
        bool direct = false;
        testsupport::WaitUntil(
            [&] {
                std::string const page = t.ShownPage();
                direct = PageForm::WithButton(page, registerForJob).has_value();
                return direct || PageForm::WithButton(page, getJobs).has_value();
            },
            std::chrono::seconds(30));
        if (!direct && Press(getJobs, {}, "value=\"" + registerForJob + "\"").empty())
            return std::string();
        return Press(registerForJob, {}, "name=\"ProductionCode\"");
    }

    // The first page shown at or after position from that holds mark; "" when none came.
    std::string PageWith(std::string const& mark, size_t from)
    {
        std::string const page = t.Ui().WaitForTempPage(
            [&](std::string const& text) { return text.find(mark) != std::string::npos; }, from);
        return page.empty() ? std::string() : testsupport::ReadFile(page);
    }

    HeadlessTessary t;
};

// Flows against one local web service on which the director's and an actor's accounts exist.
class ServiceFlowTest : public ::testing::Test {
protected:
    static constexpr char kDirector[] = "dir@example.com";
    static constexpr char kDirectorDevice[] = "11111111";
    static constexpr char kActor[] = "ann@example.com";
    static constexpr char kActorDevice[] = "22222222";

    void SetUp() override
    {
        // The users' settings in this test's own folder: runs of the program at once under one
        // home, which name their data folders alike, must not read each other's.
        platform::registry::SetUserRootFolder(state.Path("settings"));
        service = std::make_unique<testsupport::LocalService>(state.Path("state"), serviceArguments);
        for (auto const& [email, device] : {std::pair{kDirector, kDirectorDevice}, {kActor, kActorDevice}})
            ASSERT_TRUE(SeedAccount(*service, email, device));
    }

    std::unique_ptr<ServiceUser> Director()
    {
        return std::make_unique<ServiceUser>(*service, homes.Path("director"), kDirector, kDirectorDevice);
    }

    std::vector<testsupport::OutboxMail> Mails() const
    {
        return testsupport::ReadOutbox(state.Path("state"));
    }

    // A request of the director's program to the service, as another computer sends it; the reply.
    std::string Ask(char const* endpoint, httplib::MultipartFormDataItems form) const
    {
        httplib::Client client("127.0.0.1", service->Port());
        client.set_connection_timeout(10);
        client.set_read_timeout(10);
        form.insert(form.begin(), {{"Rg", kDirector, "", ""}, {"DeviceID", kDirectorDevice, "", ""}});
        auto reply = client.Post(std::string("/php/") + endpoint + ".php", form);
        return reply && reply->status == 200 ? reply->body : std::string();
    }

    // The production of that code as the service holds it.
    std::string OnService(std::string const& code) const
    {
        return Ask("getproduction", {{"ProductionCode", code, "", ""}});
    }

    // The name the service keeps for the account of that address and device code, as the
    // program asks it; "?" when it does not answer with one.
    std::string NameOnService(std::string const& email, std::string const& device) const
    {
        httplib::Client client("127.0.0.1", service->Port());
        client.set_connection_timeout(10);
        client.set_read_timeout(10);
        httplib::MultipartFormDataItems const form = {{"Email", email, "", ""}, {"DeviceID", device, "", ""}};
        auto reply = client.Post("/php/read_username.php", form);
        std::smatch found;
        std::string const body = reply && reply->status == 200 ? reply->body : std::string();
        if (!std::regex_search(body, found, std::regex("<Name>([^<]*)</Name>")))
            return "?";
        return found[1];
    }

    // The open production Hamlet with its characters Hamlet and Ophelia, Ann (principal of
    // Hamlet) and Bob.
    static void CreateHamlet(ProductionStore& store)
    {
        store.CreateProduction(u"Hamlet", u"W. Shakespeare", u"First Folio");
        for (char16_t const* character : {u"Hamlet", u"Ophelia"})
            store.editing.AddCharacter(character);
        store.editing.AddPerson(u"Ann", u"ann@example.com");
        store.editing.AddPerson(u"Bob", u"bob@example.com");
        store.editing.ToggleRole(u"Hamlet", 0);
    }

    // Hamlet (CreateHamlet, then setUp's roles and scenes) committed by the director in the folder
    // home; the production code, "" when the commit failed.
    std::string CommitHamlet(std::string const& home, std::function<void(ProductionStore&)> const& setUp)
    {
        ServiceUser director(*service, home, kDirector, kDirectorDevice);
        ProductionStore& store = director.t.app->productionStore;
        CreateHamlet(store);
        setUp(store);
        bool committed = false;
        std::string const error = testsupport::ErrorText(store.commit.CommitProduction(committed));
        EXPECT_EQ(error, "");
        return error.empty() ? ZEP::ToStdUTF8(store.currentProduction->ProductionCode) : std::string();
    }

    // The invitation of the first mail to Ann accepted through the store of her data folder;
    // whether it was.
    bool AcceptFirstInvitation(std::string const& data)
    {
        std::vector<testsupport::OutboxMail> mails = Mails();
        mails.erase(std::remove_if(mails.begin(), mails.end(),
                                   [](testsupport::OutboxMail const& mail) { return mail.to != kActor; }),
                    mails.end());
        EXPECT_FALSE(mails.empty());
        if (mails.empty())
            return false;
        auto const [production, crew] = ShownCodes(mails.front().body);
        ServiceUser ann(*service, data, kActor, kActorDevice);
        bool script = false;
        std::string const error = testsupport::ErrorText(ann.t.app->productionStore.AcceptInvitation(
            ZEP::FromStdUTF8(Plain(production)), ZEP::FromStdUTF8(Plain(crew)), script));
        EXPECT_EQ(error, "");
        return error.empty();
    }

    testsupport::TempFolder state{"quillora-flow"};
    testsupport::TempFolder homes{"quillora-flow-homes"};
    // How the service is started.
    std::vector<std::string> serviceArguments{"--test-hooks"};
    std::unique_ptr<testsupport::LocalService> service;
};

} // namespace apptest
