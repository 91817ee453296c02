// The application proxy: everything the application asks of the user interface (pages, tab
// buttons, questions, the browser's size, quitting) and everything the interface reports back.
// ProxyApp owns the GUI implementation, posts messages to the user-interface thread, writes and
// shows the numbered temporary pages, runs the ask box, loads translations and owns the
// application's thread pool.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "framework/AppMessage.h"
#include "framework/BasicApplication.h"
#include "framework/NavigationGate.h"
#include "framework/PageWriter.h"
#include "framework/ProxyAppImpInterface.h"
#include "zepgen/Containers.h"
#include "zepgen/Sync.h"
#include "zeputil/ThreadPool.h"

namespace ZEP {

class ProxyAppInterface : public BasicApplication {
public:
    using BasicApplication::BasicApplication;

    virtual ProxyAppImpInterface* GetImp() = 0;
    virtual bool IsFullScreen() = 0;
    // Message thread: the display went off or dimmed, the window was hidden, or the system suspends.
    virtual void OnSuspend() = 0;
    virtual void OnResume() = 0;
    // Deletes the object through its virtual destructor.
    virtual void Destroy();
    virtual void PrepareToQuit() = 0;
    virtual void OnWindowsResized() = 0;
    virtual void HandoverToApp(String target) = 0;
    virtual void OpenSpeechSettings() = 0;
    virtual void GetWindowBounds(int& minWidth, int& maxWidth, int& minHeight, int& maxHeight) = 0;
    virtual bool OptionalFeatureQuery();
    virtual void SetTabNames(VArray<String, String> names);
    virtual void DisableTab(int state) = 0;
    // Message thread: tab button number tab (from 1) was clicked.
    virtual void OnTabSelected(int tab);
    virtual int GetDisabledTab() = 0;
    virtual void SendAppMessage(AppMessage* message) = 0;
    virtual void HandleAppMessage(AppMessage* message) = 0;
    // Message thread: asked before the program quits.
    virtual bool CanExit();
    // Message thread: true lets the browser load url.
    virtual bool OnPageAboutToLoad(String url) = 0;
    virtual void OnPageLoaded() = 0;

    VArray<String, String> tabNames;
};

// The one application object of the process (null when there is none).
ProxyAppInterface* GetApplication();

class ProxyApp : public ProxyAppInterface {
public:
    using MessageHook = std::function<bool(AppMessage*)>;
    using ImpFactory = std::function<ProxyAppImpInterface*(ProxyApp& owner)>;

    // The factory makes the GUI implementation (the program's over JUCE, or the headless one of
    // the tests); it is called once, after the proxy's own fields exist.
    ProxyApp(String appName, String configName, String serverHost, ImpFactory const& makeImp);
    ~ProxyApp() override;

    void CreateMainWindow() override;
    bool IsAlreadyRunning() override;
    bool PlatformInstallsLocalWeb(String folder) override;
    // The navigation gate's secret, which the installed pages carry too.
    String PageSecret() const override;

    ProxyAppImpInterface* GetImp() override;
    bool IsFullScreen() override;
    void OnSuspend() override;
    void OnResume() override;
    // Releases every thread waiting on the interface (ask boxes, size queries), then deletes.
    void Destroy() override;
    // Under messageSection: quitting = true, quitEvent set.
    void PrepareToQuit() override;
    void OnWindowsResized() override;
    void HandoverToApp(String target) override;
    void OpenSpeechSettings() override;
    void GetWindowBounds(int& minWidth, int& maxWidth, int& minHeight, int& maxHeight) override;
    void DisableTab(int state) override;
    int GetDisabledTab() override;
    // Takes the message over: posts it, or deletes it once the program is quitting.
    void SendAppMessage(AppMessage* message) override;
    // The dispatch by exact class; the message is not deleted.
    void HandleAppMessage(AppMessage* message) override;
    bool OnPageAboutToLoad(String url) override;
    void OnPageLoaded() override;
    virtual void ShowPopup(String page, String argument);
    // The head of a page of the program with its title (escaped), and its foot.
    virtual PageWriter GetPageHeader(String title) = 0;
    virtual PageWriter GetPageFooter() = 0;
    // Appends askEvent, then quitEvent.
    virtual void GetWaitEvents(SVArray<Event*, Event*>& events);
    virtual void HandleOtherMessage(AppMessage* message);

    // Writes a generated page into localWebFolder as name (an empty name takes the next number of
    // prefix), its placeholder addresses carrying the page secret; fullPath gets its path. A page
    // that could not be written gives its error, which the caller owns. written, when given, gets
    // the page's text as a read of the file gives it back.
    [[nodiscard]] ErrorInfo* WriteTempPage(String html, String prefix, String name, String& fullPath,
                                           String* written = nullptr);
    // Appends prefix, the next number of prefix and suffix to name.
    void NextTempFileName(String prefix, String& name, String suffix);
    void ShowTempPage(String fullPath);
    // Writes html as a temporary page of prefix and shows it, making it the current page when
    // makeCurrent is set; a page that cannot be written is logged and nothing is shown.
    void WriteAndShowTempPage(String const& html, char16_t const* prefix, bool makeCurrent);
    void ShowLocalPage(String fileName);
    // Message thread: the page that acknowledges an answer, shown at once before the pages held
    // behind the question.
    void ShowAnswerPage(String fullPath);
    // Waits until the browser has shown the previous page, at most 500 ms.
    void WaitForPageShown();
    // Shows a question page and waits: 1 for "OK" or "Yes", 0 for "No", -1 when quitting.
    // Never on the message thread. Until it is answered the question stays in front: a page
    // shown meanwhile (a please-wait page's step, say) is held, and the newest one held is shown
    // after the answer.
    // okLabel: the label of the "OK" button when given (its translation otherwise).
    int AskBox(String text, bool okOnly, String okLabel = String());
    void UpdateTabButtons();
    // Asks the message thread for the browser's size and waits; never on the message thread.
    // Once the program shuts down it returns at once with 0 x 0.
    void QueryBrowserSize(uint32_t& width, uint32_t& height);
    // For a page built line by line: when line holds marker, one option line per name (escaped)
    // goes into page behind that line (at the end when page lacks it) and true is returned. The
    // option equal to selected is marked selected, the first one when selected is empty.
    static bool InsertSelectOptions(String& page, String line, String marker,
                                    VArray<String, String> const& names, String selected);
    // Empties the translations; for a language other than English reads its two files from the
    // folder "ResStrings" of dataFolder, where the translation bundles are split, and the file
    // installed with the program, "<language>/strings.txt" of localWebFolder, whose texts count
    // only where those two lack them.
    void LoadNativeStrings(String language);
    // Gives "styles.css" of localWebFolder a plain black background; the file is written only
    // when it holds the text to replace.
    void PatchStyleSheet();

    ProxyAppImpInterface* imp = nullptr;
    std::atomic<bool> setUpComplete{false};
    CritSection mapSection{"mapSection"};
    CritSection messageSection{"messageSection"};
    CritSection sizeSection;
    Map<int, String> tempFilesCountMap ZEP_GUARDED_BY(mapSection){"tempFilesCountMap"};
    Map<String, String> nativeStringsMap{"nativeStringsMap"};
    String formErrorColour{u"red"};
    std::atomic<int> disabledTab{0};
    std::atomic<bool> askAnswer{false};
    Event askEvent{true};
    Event quitEvent{true};
    // No message reaches the interface any more.
    bool quitting ZEP_GUARDED_BY(messageSection) = false;
    Event pageShownEvent{true};
    // The browser's measured width and the average width of a character of its text, in pixels:
    // the start form and the resize task write them, the pages wrapped to that width read them.
    double charWidth ZEP_GUARDED_BY(sizeSection) = 10.0;
    int browserWidth ZEP_GUARDED_BY(sizeSection) = 400;
    int pendingResizes ZEP_GUARDED_BY(sizeSection) = 0;
    ThreadPool threadPool{"App Thread Pool", 10};
    MessageHook messageHook;
    NavigationGate gate;
    // Boxes are written in a private folder rather than localWebFolder (one without the web
    // files, whose pages would show plain).
    std::atomic<bool> boxesAside{false};

private:
    // The questions shown and not yet answered, and the newest page held behind them.
    CritSection pageSection{"pageSection"};
    int openQuestions ZEP_GUARDED_BY(pageSection) = 0;
    String heldPage ZEP_GUARDED_BY(pageSection);
    bool heldPageLocal ZEP_GUARDED_BY(pageSection) = false;

    // A temporary page (its full path) or a page of localWebFolder (its file name) to the
    // browser, or held behind the open question.
    void ShowPage(String const& page, bool local);
    // True when page was held behind an open question.
    bool HoldBehindQuestion(String const& page, bool local) ZEP_REQUIRES(pageSection);
    // Under pageSection: posts page to the browser.
    void PostPage(String const& page, bool local);
    [[nodiscard]] ErrorInfo* WritePage(String html, String prefix, String& name, String& fullPath,
                                       String const& secret, String* written = nullptr);
    // The page written as fullPath, its secret stamped on its forms.
    [[nodiscard]] static ErrorInfo* WritePageFile(String const& fullPath, String const& html,
                                                  String const& secret, String* written);
    // A box's page that localWebFolder cannot take (no folder yet, or a full, read-only or
    // refused disk) written as name in a private folder of the program's own instead, with the
    // installed style sheet, so that a box needs nothing of that disk.
    [[nodiscard]] ErrorInfo* WritePageAside(String const& html, String const& name, String& fullPath,
                                            String const& secret);
    // The private folder of WritePageAside, removed as the program ends; empty until needed.
    std::string asidePages ZEP_GUARDED_BY(mapSection);
    void Publish(ProxyAppImpInterface* implementation);
    static void OnWindowsResizedTask(void* argument, Event* stop);
};

} // namespace ZEP
