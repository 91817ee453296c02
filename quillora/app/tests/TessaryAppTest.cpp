// The application object as constructed and destroyed: tab states, window geometry, thread
// pool, form-error colour, the HTTP client it makes, tab selection and the purge at the end.
#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "HeadlessTessary.h"
#include "app/TessaryHttpClient.h"
#include "zeputil/ChainLink.h"
#include "zepxml/SoapQueue.h"

namespace fs = std::filesystem;
using apptest::HeadlessTessary;

namespace {

class FullScreenImp : public ZEP::testing::HeadlessImp {
public:
    using HeadlessImp::HeadlessImp;
    bool IsFullScreen() override { return true; }
};

std::set<std::string> FilesIn(fs::path const& folder)
{
    std::set<std::string> names;
    for (auto const& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

} // namespace

TEST(TessaryApp, TabStatesPoolColourAndChainPool)
{
    HeadlessTessary t;
    int const states[9] = {0, 1, 2, 3, 4, 141, 139, 133, 131};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(t.app->tabStates[i], states[i]) << "position " << i;
    EXPECT_STREQ(t.app->threadPool.PoolName(), "Quillora main thread pool");
    EXPECT_EQ(ZEP::ToStdUTF8(t.app->formErrorColour), "Fuchsia");
    EXPECT_EQ(ZEP::ChainLink::GetThreadPoolToUse(), &t.app->threadPool);
    EXPECT_EQ(ZEP::ToStdUTF8(t.app->appName), "Quillora");
    EXPECT_EQ(ZEP::ToStdUTF8(t.app->configName), "Quillora");
    ASSERT_EQ(t.app->tabNames.Size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(ZEP::ToStdUTF8(t.app->tabNames[i]), " ");
    t.app->SetUpTabs();
    EXPECT_EQ(
        ZEP::ToStdUTF8(t.app->tabNames[0] + t.app->tabNames[1] + t.app->tabNames[2] + t.app->tabNames[3]),
        "AudioHelpOfficeMore");
}

TEST(TessaryApp, WindowSizeAndBoundsUnlessFullScreen)
{
    struct Case {
        bool fullScreen;
        int size[2];
        int bounds[4];
    } const cases[] = {
        {false, {640, 950}, {480, 900, 700, 1200}},
        // The headless implementation's own values: nothing was set.
        {true, {100, 100}, {100, 200, 100, 200}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.fullScreen ? "full screen" : "window");
        auto factory = c.fullScreen
            ? ZEP::ProxyApp::ImpFactory([](ZEP::ProxyApp& o) { return new FullScreenImp(o); })
            : apptest::HeadlessFactory();
        HeadlessTessary t(factory);
        int width = 0, height = 0, bounds[4] = {};
        t.Ui().GetWindowSize(width, height);
        t.Ui().GetWindowBounds(bounds[0], bounds[1], bounds[2], bounds[3]);
        EXPECT_EQ(width, c.size[0]);
        EXPECT_EQ(height, c.size[1]);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(bounds[i], c.bounds[i]) << "bound " << i;
    }
}

TEST(TessaryApp, HttpClientAndRequestQueue)
{
    HeadlessTessary t;
    std::unique_ptr<ZEP::HttpClient> client(t.app->CreateHttpClient(u"Quillora", u"127.0.0.1:8531", false));
    auto* own = dynamic_cast<TessaryHttpClient*>(client.get());
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->connectTimeout, 30000u);
    EXPECT_EQ(own->transferTimeout, 15000u);
    EXPECT_EQ(ZEP::ToStdUTF8(own->host), "127.0.0.1:8531");
    EXPECT_FALSE(own->https);

    // A request's form is emptied completely, the upload file forgotten.
    own->fieldNames.Add(ZEP::String(u"Email"));
    own->fieldValues.Add(ZEP::String(u"romeo@verona.test"));
    own->uploadFilePath = u"/tmp/take.adp";
    own->uploadFieldName = u"Recording";
    own->ClearFormFields();
    EXPECT_EQ(own->fieldNames.Size(), 0u);
    EXPECT_EQ(own->fieldValues.Size(), 0u);
    EXPECT_TRUE(own->uploadFilePath.IsEmpty());
    EXPECT_TRUE(own->uploadFieldName.IsEmpty());

    std::unique_ptr<ZEP::SoapQueue> queue(t.app->CreateSoapQueue());
    ASSERT_NE(queue, nullptr);
    EXPECT_FALSE(queue->Running());
}

TEST(TessaryApp, TabsDoNothingUntilActive)
{
    HeadlessTessary t;
    t.app->OnTabSelected(3);
    ASSERT_TRUE(t.Ui().Drain());
    EXPECT_EQ(t.app->GetDisabledTab(), 0);
    for (auto const& call : t.Ui().Calls())
        EXPECT_NE(call.rfind("SetTabButtonStates", 0), 0u) << call;

    t.app->tabsActive = true;
    for (int tab : {0, 5, -1})
        t.app->OnTabSelected(tab);
    EXPECT_EQ(t.app->GetDisabledTab(), 0) << "only tabs 1 to 4 are tabs";
}

// Each tab disables its own button first, then shows the page behind it.
TEST(TessaryApp, TabsShowTheirPages)
{
    HeadlessTessary t;
    t.app->tabsActive = true;
    std::ofstream(t.LocalWeb() / "help_English.htm") << "<html><body><p>the help page</p></body></html>";
    std::ofstream(t.LocalWeb() / "help_English.txt") << "<div id=\"page1\">\n<p>first section</p>\n</div>\n";
    auto follows = [&](std::string const& first, std::string const& then) {
        return t.Ui().WaitForCalls([&](std::vector<std::string> const& calls) {
            auto at = std::find(calls.begin(), calls.end(), first);
            return at != calls.end() && std::find_if(at, calls.end(), [&](std::string const& call) {
                                            return call.rfind(then, 0) == 0;
                                        }) != calls.end();
        });
    };
    t.app->OnTabSelected(4);
    EXPECT_TRUE(follows("SetTabButtonStates 4", "DisplayLocalPage customiseproduction_English.htm"));
    t.app->OnTabSelected(3);
    // No production and no job yet: the office shows what to do next, every tab disabled.
    EXPECT_TRUE(follows("SetTabButtonStates 3", "SetTabButtonStates 0"));
    t.app->OnTabSelected(2);
    EXPECT_TRUE(follows("SetTabButtonStates 2", "DisplayTempPage"));
}

TEST(TessaryApp, ExitAllowedWithoutRecordingLoopAndClosesThePool)
{
    HeadlessTessary t;
    EXPECT_TRUE(t.app->CanExit());
    bool refused = false;
    ZEP::ErrorInfo* error = t.app->threadPool.RunTask(
        u"late", [](void*, ZEP::Event*) {}, nullptr, nullptr, &refused);
    EXPECT_EQ(error, nullptr);
    EXPECT_TRUE(refused) << "a closed pool takes no task";
    // Quitting this way leaves the proxy's quitting flag alone.
    t.app->PrepareToQuit();
    EXPECT_FALSE(t.app->quitting);
}

TEST(TessaryApp, DestructorPurgesTheTemporaryPages)
{
    HeadlessTessary t;
    fs::path const web = t.LocalWeb();
    std::set<std::string> kept = {"styles.css", "native.htm", "tmpnotes.txt", "http.dat.bak", "faq1.txt"};
    for (char const* prefix : {"apphelp", "displaywait", "faqhelp", "help", "homescreen", "opening",
                               "progress", "tabchange", "tmp"})
        for (int n : {1, 2, 95})
            std::ofstream(web / (std::string(prefix) + std::to_string(n) + ".htm")) << "<html></html>";
    for (char const* name : {"http1.dat", "http22.dat"})
        std::ofstream(web / name) << "reply";
    for (auto const& name : kept)
        std::ofstream(web / name) << "kept";

    t.Destroy();
    EXPECT_EQ(FilesIn(web), kept);
}

TEST(TessaryApp, PageHeaderAndFooterEscapeWhatTheyShow)
{
    BuiltInAddresses addresses = apptest::LocalAddresses();
    addresses.productWebAddress = u"http://example.test/?a=1&b=<2>";
    HeadlessTessary t(apptest::HeadlessFactory(), addresses);
    std::string head = ZEP::ToStdUTF8(t.app->GetPageHeader(u"Romeo & Juliet").Html());
    std::string foot = ZEP::ToStdUTF8(t.app->GetPageFooter().Html());
    EXPECT_EQ(head.rfind("<!DOCTYPE html>\r\n<html lang=\"en\">\r\n", 0), 0u) << head;
    EXPECT_NE(head.find("<title>Romeo &amp; Juliet</title>\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("<link rel=\"stylesheet\" type=\"text/css\" href=\"styles.css\" media=\"all\" />"),
              std::string::npos);
    EXPECT_NE(head.find("\t\t\t\t<p class=\"subtitle-text\"><br />Romeo &amp; Juliet</p>\r\n"),
              std::string::npos);
    EXPECT_EQ(foot,
              "\t\t<div class=\"footer\">Info and help at: http://example.test/?a=1&amp;b=&lt;2&gt;</div>\r\n"
              "\t</body>\r\n</html>\r\n");
}
