// A GUI implementation without a screen, for driving the application proxy in tests.
//
// Messages posted to it are recorded and dispatched, in order, on a thread of its own that
// plays the message thread: the proxy's HandleAppMessage runs there, exactly as on JUCE's
// message thread. Every GUI call that the dispatch makes is recorded as one line of text
// ("DisplayTempPage /path/tmp1.htm", "SetTabButtonStates 0", "Quit", ...). A page shown is
// reported as loaded at once (SetAutoLoad(false) leaves that to the test). Browser-size queries
// are answered with the size set here, at once or, after HoldSizeQueries(true), when the test
// calls AnswerSizeQueries. Navigate and Submit hand an address to the navigation gate as the
// browser does; AnswerAskBox clicks a button of the ask-box page.
// After Quit, posting fails and messages still queued are dropped, as with JUCE.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/AppMessage.h"
#include "framework/ProxyAppImpInterface.h"
#include "zepgen/Sync.h"

namespace ZEP {
class ProxyApp;
}

namespace ZEP::testing {

class HeadlessImp : public ProxyAppImpInterface {
public:
    explicit HeadlessImp(ProxyApp& owner);
    ~HeadlessImp() override;

    // Ends the dispatch thread (queued messages are dropped); the destructor does it too.
    void Stop();

    // ---- settings
    void SetBrowserSize(int width, int height);
    void SetAutoLoad(bool on);
    void HoldSizeQueries(bool on);
    void SetAlreadyRunning(bool running);

    // ---- what happened
    // Class names of the messages posted, in posting order (also those refused after Quit).
    std::vector<std::string> Posted() const;
    // The GUI calls made by the dispatch, in order.
    std::vector<std::string> Calls() const;
    // Full paths of the temporary pages shown, in order.
    std::vector<std::string> ShownTempPages() const;
    // Waits until pred(Calls()) holds; false after the time-out.
    bool WaitForCalls(std::function<bool(std::vector<std::string> const&)> pred,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Waits until every message posted so far has been dispatched (or dropped).
    bool Drain(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // True on the thread that plays the message thread.
    bool OnUiThread() const;
    size_t HeldSizeQueries() const;
    // The exit status of the last Quit; -1 before any.
    int QuitStatus() const;

    // The first temporary page shown at or after position from (of ShownTempPages) whose text
    // passes isPage; "" when none came in time.
    std::string WaitForTempPage(std::function<bool(std::string const& text)> const& isPage, size_t from = 0,
                                std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // ---- acting as the user
    // The browser asks the navigation gate about url (on the calling thread); its answer (true:
    // the page loads).
    bool Navigate(String url);
    // A form, link or script of one of the program's pages goes to address (a placeholder
    // address as a page's author writes it): the gate's answer.
    bool Submit(String address);
    // Waits for an ask-box page not answered yet and clicks its "Yes" ("OK") or "No" button,
    // through the navigation gate. False when none was shown in time.
    bool AnswerAskBox(bool yes, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Releases the held size queries for dispatch.
    void AnswerSizeQueries();
    // The browser reports the page as loaded.
    void ReportPageLoaded();

    // ---- ProxyAppImpInterface
    void CreateMainWindow() override;
    void UpdateTabButtonTexts() override;
    bool IsAlreadyRunning() override;
    void GetBrowserSize(int& width, int& height) override;
    void RefreshBrowser() override;
    bool PostAppMessage(AppMessage* message) override;
    void DisplayUrl(String url) override;
    void DisplayTempPage(String fullPath) override;
    void DisplayLocalPage(String fileName) override;
    void BrowseForFileToOpen(String& path, String title, String& folder, String filter) override;
    void Quit(int exitStatus) override;
    void ShowWaitCursor(bool show) override;
    void SetWindowSize(int width, int height) override;
    void GetWindowSize(int& width, int& height) override;
    void SetWindowBounds(int minWidth, int maxWidth, int minHeight, int maxHeight) override;
    void GetWindowBounds(int& minWidth, int& maxWidth, int& minHeight, int& maxHeight) override;
    void RelayoutWindow() override;
    bool IsFullScreen() override;
    bool PlatformInstallsLocalWeb(String folder) override;
    void OpenExternal(String target) override;
    void OpenSpeechSettings() override;
    void SetTabButtonStates(int state) override;

private:
    void Record(std::string call);
    void Run();

    ProxyApp& owner;
    mutable Mutex lock;
    std::condition_variable changed;
    std::deque<AppMessage*> queue ZEP_GUARDED_BY(lock);
    std::vector<AppMessage*> heldQueries ZEP_GUARDED_BY(lock);
    std::vector<std::string> posted ZEP_GUARDED_BY(lock);
    std::vector<std::string> calls ZEP_GUARDED_BY(lock);
    std::vector<std::string> tempPages ZEP_GUARDED_BY(lock);
    size_t askPagesAnswered ZEP_GUARDED_BY(lock) = 0;
    bool dispatching ZEP_GUARDED_BY(lock) = false;
    bool quit ZEP_GUARDED_BY(lock) = false;
    int quitStatus ZEP_GUARDED_BY(lock) = -1;
    bool stopping ZEP_GUARDED_BY(lock) = false;
    bool autoLoad ZEP_GUARDED_BY(lock) = true;
    bool holdQueries ZEP_GUARDED_BY(lock) = false;
    bool alreadyRunning ZEP_GUARDED_BY(lock) = false;
    int browserWidth ZEP_GUARDED_BY(lock) = 414;
    int browserHeight ZEP_GUARDED_BY(lock) = 736;
    int windowSize[2] ZEP_GUARDED_BY(lock) = {100, 100};
    int windowBounds[4] ZEP_GUARDED_BY(lock) = {100, 200, 100, 200};
    std::thread ui;
};

} // namespace ZEP::testing
