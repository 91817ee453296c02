// A small application object for tests: a ProxyApp whose pure operations are filled in as the
// real application fills them (a failed set-up posts a quit message; the temporary pages of
// earlier runs are purged; with a server host it makes an HTTP client and a request queue,
// which make no request by themselves), over the headless GUI implementation (or, when asked,
// over JUCE's).
//
//   TestApp app;                        // headless, no server host
//   app.Initialise();                   // SetUp on the start-up thread
//   ASSERT_TRUE(app.WaitForSetUp());    // true when it ran and succeeded
//   app.Ui().Calls() ...                // what reached the "screen"
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/ProxyApp.h"
#include "framework/testing/HeadlessImp.h"

namespace ZEP::testing {

class TestApp : public ProxyApp {
public:
    explicit TestApp(String appName = u"QuilloraTest", String serverHost = String());
    // Over another GUI implementation (the program's JUCE one).
    explicit TestApp(ImpFactory const& makeImp, String appName = u"QuilloraTest");
    ~TestApp() override;

    // The headless implementation (only for the headless constructor).
    HeadlessImp& Ui();

    // Waits for OnSetUpCompleted; false when it did not come in time or came with false.
    bool WaitForSetUp(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // The outcome handed to OnSetUpCompleted; empty while it has not come.
    std::optional<bool> SetUpOutcome() const;

    // Messages that reached HandleOtherMessage, by class name.
    std::vector<std::string> OtherMessages() const;

    int httpClientsMade = 0;
    int soapQueuesMade = 0;
    std::atomic<int> purges{0};

    // ---- the application's operations
    void OnSetUpCompleted(bool ok) override;
    void PurgeTempPages() override;
    HttpClient* CreateHttpClient(String appName, String host, bool useHttps) override;
    SoapQueue* CreateSoapQueue() override;
    PageWriter GetPageHeader(String title) override;
    PageWriter GetPageFooter() override;
    void HandleOtherMessage(AppMessage* message) override;

private:
    mutable Mutex lock;
    Event setUpDone{true};
    std::optional<bool> setUpOk ZEP_GUARDED_BY(lock);
    std::vector<std::string> others ZEP_GUARDED_BY(lock);
};

} // namespace ZEP::testing
