// One user of the program against the local web service: a headless application with a data
// folder, a profile and an account of its own, its request queue pointed at the service, its form
// queue running, and the program's page templates (English) in its Local Web folder. One user at
// a time: the process has one application object.
#pragma once

#include <httplib.h>

#include <filesystem>
#include <mutex>
#include <string>

#include "HeadlessTessary.h"
#include "testsupport/LocalService.h"
#include "testsupport/WaitUntil.h"
#include "zeputil/AppConfig.h"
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

// Spaces, "&", "+", "%", "#", "=" and "?" escaped for a placeholder address.
inline std::string UrlText(std::string const& text)
{
    std::string out;
    for (char c : text) {
        if (c == ' ' || c == '&' || c == '+' || c == '%' || c == '#' || c == '=' || c == '?') {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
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
        ZEP::WebFormHandler::queueQueryThread = new ZEP::WebFormHandler::QueueQueryThread;
        delete ZEP::WebFormHandler::queueQueryThread->StartRunning();
        CopyWebTemplates(t);
    }

    ~ServiceUser() { t.app->ShutDownHttp(); }

    // The page shown after submitting the fields (name=value pairs, values escaped here) from
    // the action page: the first one at or after the submission that holds mark; "" when none came.
    std::string Press(std::string const& decision,
                      std::vector<std::pair<std::string, std::string>> const& fields, std::string const& mark)
    {
        std::string address = "http://action_placeholder.htm?src=anysource_placeholder.htm";
        for (auto const& [name, value] : fields)
            address += "&" + name + "=" + UrlText(value);
        address += "&Decision=" + UrlText(decision);
        size_t const from = t.Ui().ShownTempPages().size();
        t.Ui().Submit(ZEP::FromStdUTF8(address));
        std::string const page = t.Ui().WaitForTempPage(
            [&](std::string const& text) { return text.find(mark) != std::string::npos; }, from);
        return page.empty() ? std::string() : testsupport::ReadFile(page);
    }

    HeadlessTessary t;
};

} // namespace apptest
