// The application object over the headless GUI implementation, in a "Local Web" folder of the
// test's own, for tests that do not run the start-up.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "PageForm.h"

#include "app/TessaryApp.h"
#include "framework/testing/HeadlessImp.h"
#include "testsupport/TempFolder.h"
#include "testsupport/WaitUntil.h"
#include "testsupport/ZepText.h"
#include "zepxml/HttpClient.h"
#include "zepxml/SoapQueue.h"

namespace apptest {

inline ZEP::ProxyApp::ImpFactory HeadlessFactory()
{
    return [](ZEP::ProxyApp& owner) { return new ZEP::testing::HeadlessImp(owner); };
}

// The addresses of a build pointed at the local service, without reading the store.
inline BuiltInAddresses LocalAddresses()
{
    BuiltInAddresses addresses;
    addresses.serviceHost = u"127.0.0.1:8531";
    addresses.productWebAddress = u"http://127.0.0.1:8531/";
    return addresses;
}

struct HeadlessTessary {
    explicit HeadlessTessary(ZEP::ProxyApp::ImpFactory const& factory = HeadlessFactory(),
                             BuiltInAddresses const& addresses = LocalAddresses())
        : app(std::make_unique<TessaryApp>(factory, addresses))
    {
        std::filesystem::create_directories(folder.Dir() / "Local Web");
        app->dataFolder = testsupport::ZPath(folder.Root());
        app->localWebFolder = testsupport::ZPath(folder / "Local Web");
    }

    ZEP::testing::HeadlessImp& Ui() { return dynamic_cast<ZEP::testing::HeadlessImp&>(*app->imp); }
    std::filesystem::path LocalWeb() const { return folder.Dir() / "Local Web"; }

    // The interface language with the installed pages of the build (translated from the
    // English templates; each named as "line_record") and its texts; English again with English.
    void UseLanguage(std::string const& language, std::initializer_list<char const*> pages)
    {
        char const* installed = std::getenv("QUILLORA_LOCAL_WEB");
        ASSERT_NE(installed, nullptr) << "QUILLORA_LOCAL_WEB names the installed pages";
        std::filesystem::path const from(installed);
        for (char const* page : pages) {
            std::string const name = std::string(page) + "_" + language + ".htm";
            std::filesystem::copy_file(from / name, LocalWeb() / name,
                                       std::filesystem::copy_options::overwrite_existing);
        }
        if (language != "English") {
            std::filesystem::create_directories(LocalWeb() / language);
            std::filesystem::copy_file(from / language / "strings.txt", LocalWeb() / language / "strings.txt",
                                       std::filesystem::copy_options::overwrite_existing);
        }
        app->language = ZEP::FromStdUTF8(language);
        app->LoadNativeStrings(app->language);
    }

    // The file a call of the interface shows; "" for a call that shows no page.
    std::string PageOfCall(std::string const& call) const
    {
        if (call.rfind("DisplayTempPage ", 0) == 0)
            return call.substr(16);
        if (call.rfind("DisplayLocalPage ", 0) == 0)
            return (LocalWeb() / call.substr(17)).string();
        return std::string();
    }

    // The text of the page the user sees: the last one the application showed that is no
    // please-wait page; "" before any, and while a please-wait page is shown.
    std::string ShownPage()
    {
        std::vector<std::string> const calls = Ui().Calls();
        for (auto call = calls.rbegin(); call != calls.rend(); ++call) {
            std::string const path = PageOfCall(*call);
            if (path.empty())
                continue;
            std::string const text = testsupport::ReadFile(path);
            return text.find("Please wait . . .") == std::string::npos ? text : std::string();
        }
        return std::string();
    }

    // The last GUI calls, with the text of the last page among them: what was shown instead.
    std::string LastCalls()
    {
        std::vector<std::string> const calls = Ui().Calls();
        std::string out;
        for (size_t at = calls.size() > 8 ? calls.size() - 8 : 0; at < calls.size(); ++at)
            out += calls[at] + "\n";
        for (auto call = calls.rbegin(); call != calls.rend(); ++call)
            if (!PageOfCall(*call).empty())
                return out + testsupport::ReadFile(PageOfCall(*call));
        return out;
    }

    // The text of the first page shown by a call at or after position from of Ui().Calls()
    // that is neither a please-wait page nor a box: where the program rests after a box is
    // answered. "" when none came.
    std::string RestingPageAfter(size_t from)
    {
        std::string text;
        testsupport::WaitUntil(
            [&] {
                std::vector<std::string> const calls = Ui().Calls();
                for (size_t at = from; at < calls.size(); ++at) {
                    std::string const path = PageOfCall(calls[at]);
                    if (path.empty())
                        continue;
                    text = testsupport::ReadFile(path);
                    if (text.find("Please wait . . .") == std::string::npos &&
                        text.find("askbox_placeholder") == std::string::npos)
                        return true;
                }
                text.clear();
                return false;
            },
            std::chrono::seconds(30));
        return text;
    }

    // The button of the page shown (found by its label or id, waiting for the page that holds
    // it) clicked after the user set the fields (name=value: typed, ticked or chosen) of its form,
    // as the browser sends it: the position of the pages shown before it. A button or a field
    // that the page shown does not hold fails the test: none then.
    std::optional<size_t> Press(std::string const& button,
                                std::vector<std::pair<std::string, std::string>> const& fields = {})
    {
        std::optional<PageForm> form;
        std::string page;
        testsupport::WaitUntil(
            [&] {
                page = ShownPage();
                form = PageForm::WithButton(page, button);
                return form.has_value();
            },
            std::chrono::seconds(30));
        if (!form) {
            ADD_FAILURE() << "no button \"" << button << "\" on the page shown:\n"
                          << (page.empty() ? LastCalls() : page);
            return std::nullopt;
        }
        for (auto const& [name, value] : fields)
            if (!form->Set(name, value)) {
                ADD_FAILURE() << "no field " << name << " for \"" << value << "\" in the form of \"" << button
                              << "\":\n"
                              << page;
                return std::nullopt;
            }
        size_t const from = Ui().ShownTempPages().size();
        Ui().Submit(ZEP::FromStdUTF8(form->Address()));
        return from;
    }

    // The choice of the group with that value on the page shown (waiting for the page that holds
    // it), which sends its form when chosen: the position of the pages shown before it. A choice
    // that the page shown does not hold fails the test: none then.
    std::optional<size_t> Choose(std::string const& group, std::string const& value)
    {
        std::optional<PageForm> form;
        std::string page;
        testsupport::WaitUntil(
            [&] {
                page = ShownPage();
                form = PageForm::WithChoice(page, group, value);
                return form.has_value();
            },
            std::chrono::seconds(30));
        if (!form) {
            ADD_FAILURE() << "no choice " << group << "=" << value << " on the page shown:\n"
                          << (page.empty() ? LastCalls() : page);
            return std::nullopt;
        }
        size_t const from = Ui().ShownTempPages().size();
        Ui().Submit(ZEP::FromStdUTF8(form->Address()));
        return from;
    }

    // The program's request queue running, its requests going to host ("127.0.0.1:port").
    void SendRequestsTo(std::string const& host)
    {
        static std::once_flag once;
        std::call_once(once, [] { delete ZEP::HttpClient::InitialiseHttp(); });
        app->httpClient = app->CreateHttpClient(u"Quillora", ZEP::FromStdUTF8(host), false);
        app->soapQueue = app->CreateSoapQueue();
        ASSERT_EQ(testsupport::ErrorText(app->soapQueue->StartRunning(app->httpClient)), "");
    }

    // As the GUI application ends it: waiting threads released, then the object deleted.
    void Destroy()
    {
        if (app)
            app.release()->Destroy();
    }

    ~HeadlessTessary() { Destroy(); }

    testsupport::TempFolder folder;
    std::unique_ptr<TessaryApp> app;
};

} // namespace apptest
