// The main window, its tab buttons and the embedded browser.
#include "framework/JUCEMainWindow.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <thread>

#include "framework/ChildProcesses.h"
#include "framework/JUCEApp.h"
#include "framework/JUCEWindowLayout.h"
#include "framework/Navigation.h"
#include "framework/ProxyApp.h"

namespace ZEP {

namespace {

String FromJuce(juce::String const& text) { return FromStdUTF8(text.toStdString()); }
juce::String ToJuce(String const& text) { return juce::String::fromUTF8(ToStdUTF8(text).c_str()); }

// The browser's own processes: children of this process started with JUCE's marker argument.
std::vector<pid_t> BrowserProcesses()
{
    return ChildProcessesStartedWith(getpid(), "--juce-gtkwebkitfork-child");
}

// Ends a process of ours: asked first, forced after two seconds, reaped.
void EndProcess(pid_t pid)
{
    // SIGTERM first, then the loop checks with WNOHANG every 10 ms, so a process that exits
    // quickly is reaped within about one tick.
    kill(pid, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // waitpid returns 0 while the child still runs; a reaped child or an error, such as a pid that
    // is not our child, ends the loop.
    while (waitpid(pid, nullptr, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            // After about 200 checks of 10 ms the process is killed, and the blocking waitpid
            // reaps it so no zombie is left.
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// How often the window looks whether it is minimised (JUCE tells only some of the changes).
constexpr int showingCheckMs = 250;
// How often the display's power state is read.
constexpr int displayPollMs = 1000;

} // namespace

// ---------------------------------------------------------------- content of the main window

JUCEMainContentComponent::JUCEMainContentComponent(JUCEMainAppWindow& window)
    : window(window)
{
}

JUCEMainContentComponent::~JUCEMainContentComponent() = default;

// Every size change of the content lays out the tab buttons and the browser again through the
// window.
void JUCEMainContentComponent::resized() { window.RelayoutWindow(); }

void JUCEMainContentComponent::buttonClicked(juce::Button* button)
{
    // The tab buttons have this component as their listener; clicks are dropped until
    // CreateTabButtonsAndBrowser sets the callback.
    if (clickCallback)
        clickCallback(window, button);
}

// ---------------------------------------------------------------- child windows

void JUCENoDragConstrainer::checkBounds(juce::Rectangle<int>& bounds,
                                        juce::Rectangle<int> const& previousBounds,
                                        juce::Rectangle<int> const&, bool, bool, bool, bool)
{
    // Each bounds change that goes through this constrainer is replaced by the previous bounds, so
    // it moves nothing.
    bounds = previousBounds;
}

JUCEChildContentComponent::JUCEChildContentComponent(JUCESimpleChild& owner)
    : owner(owner)
{
}

void JUCEChildContentComponent::resized()
{
    // Only a browsing child has a browser to fit; a plain child leaves its content as it is.
    if (auto* browsing = dynamic_cast<JUCEBrowsingChild*>(&owner)) {
        if (browsing->browser) {
            int const b = browsing->border;
            // The browser fills the content inside a border on all four sides: 800x600 content
            // with border 4 gives a 792x592 browser at (4, 4).
            browsing->browser->setBounds(b, b, getWidth() - 2 * b, getHeight() - 2 * b);
        }
    }
}

JUCESimpleChild::JUCESimpleChild(juce::String const& name, juce::Component* parent)
    : juce::ResizableWindow(name, false)
    , parent(parent)
{
    setUsingNativeTitleBar(false);
    // false keeps the window from resizing itself when the content's size changes.
    setContentOwned(new JUCEChildContentComponent(*this), false);
    constrainer = std::make_unique<JUCENoDragConstrainer>();
    // The constrainer is owned here and only lent to JUCE, which is why the destructor unsets it
    // before freeing it.
    setConstrainer(constrainer.get());
    setDropShadowEnabled(false);
    setVisible(true);
    if (parent)
        parent->addAndMakeVisible(this);
}

JUCESimpleChild::~JUCESimpleChild()
{
    // The window's pointer is cleared before the constrainer is freed, and the content goes while
    // this object is still a JUCESimpleChild.
    setConstrainer(nullptr);
    constrainer.reset();
    clearContentComponent();
}

juce::BorderSize<int> JUCESimpleChild::getBorderThickness() { return {}; }

JUCEBrowsingChild::JUCEBrowsingChild(juce::String const& name, juce::Component* parent)
    : JUCESimpleChild(name, parent)
{
    // A page sent to a browser whose process has ended must not end the program: the write to
    // its pipe then fails instead of raising SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    MakeBrowser();
}

void JUCEBrowsingChild::MakeBrowser()
{
    // The browser's process is found by difference: browser processes present after the browser is
    // made but not before. With several, the last one listed is kept; with none, browserProcess
    // stays 0.
    std::vector<pid_t> const before = BrowserProcesses();
    browser = std::make_unique<JUCERedirectingBrowser>(*this);
    browserProcess = 0;
    for (pid_t pid : BrowserProcesses())
        if (std::find(before.begin(), before.end(), pid) == before.end())
            browserProcess = pid;
    if (auto* inner = getContentComponent()) {
        inner->addAndMakeVisible(browser.get());
        // A non-zero size first; resized() then fits it inside the border.
        browser->setSize(100, 100);
        inner->resized();
    }
}

bool JUCEBrowsingChild::RenewBrowserIfGone()
{
    // Nothing is done when no process was found (0) or it still runs, so a browser whose process
    // was never found is never renewed.
    if (browserProcess <= 0 || ProcessRuns(browserProcess))
        return false;
    LogToIDE(String(u"The browser's process has ended; a new browser shows the page again"));
    // Taken out, not destroyed: its reader thread may still wait for a message of the loop.
    if (browser) {
        if (auto* holder = browser->getParentComponent())
            holder->removeChildComponent(browser.get());
        (void)browser.release();
    }
    MakeBrowser();
    // The new browser goes back to the last address asked for; with nothing asked yet it stays
    // empty.
    if (browser && lastAsked.isNotEmpty())
        browser->goToURL(lastAsked);
    return true;
}

void JUCEBrowsingChild::GoTo(juce::String const& url)
{
    // Remembered even without a browser, so RenewBrowserIfGone can show it again.
    lastAsked = url;
    if (browser)
        browser->goToURL(url);
}

JUCEBrowsingChild::~JUCEBrowsingChild()
{
    // The browser leaves its parent before deletion, so the parent holds no pointer to a freed
    // component.
    if (browser && browser->getParentComponent())
        browser->getParentComponent()->removeChildComponent(browser.get());
    browser.reset();
}

void JUCEBrowsingChild::DisplayLocalPage(String folder, String fileName)
{
    String path = folder;
    path << u"/" << fileName;
    GoTo(juce::String(FileUrlForPath(path)));
}

void JUCEBrowsingChild::DisplayUrl(String url) { GoTo(ToJuce(url)); }

// A plain browsing child lets every page load; AppBrowserWindow asks its application instead.
bool JUCEBrowsingChild::OnPageAboutToLoad(String) { return true; }

// Leaves the browser object undeleted and unowned, then ends every process started with the
// browser marker, not only browserProcess, each taking up to two seconds. A second call finds no
// browser and does nothing.
void JUCEBrowsingChild::AbandonBrowser()
{
    if (!browser)
        return;
    if (auto* holder = browser->getParentComponent())
        holder->removeChildComponent(browser.get());
    (void)browser.release();
    // The browser's process would not notice that this one has gone.
    for (pid_t pid : BrowserProcesses())
        EndProcess(pid);
}

AppBrowserWindow::AppBrowserWindow(juce::String const& name, juce::Component* parent,
                                   ProxyAppInterface* application)
    : JUCEBrowsingChild(name, parent)
    , application(application)
{
}

bool AppBrowserWindow::OnPageAboutToLoad(String url)
{
    // Without an application, as after DetachApplication, every page is refused.
    return application != nullptr && application->OnPageAboutToLoad(url);
}

// ---------------------------------------------------------------- the browser

JUCERedirectingBrowser::JUCERedirectingBrowser(JUCEBrowsingChild& owner)
    : juce::WebBrowserComponent(juce::WebBrowserComponent::Options{}.withKeepPageLoadedWhenBrowserIsHidden())
    , owner(owner)
{
}

bool JUCERedirectingBrowser::pageAboutToLoad(juce::String const& newURL)
{
    String url = FromJuce(newURL);
    // For the debugger (and the tests that drive the window): a link or a form was taken. The
    // fields stay out of the log.
    int const query = url.Find(u"?");
    LogToIDE(String(u"Page asked: ") + (query < 0 ? url : url.Left(static_cast<size_t>(query))));
    // Only the splash page of the program's own folder loads without the gate.
    ProxyAppInterface* application = GetApplication();
    // With no application the splash check is skipped and the owner decides for every page.
    if (application && IsSplashPage(url, application->localWebFolder))
        return true;
    return owner.OnPageAboutToLoad(url);
}

void JUCERedirectingBrowser::pageFinishedLoading(juce::String const& url)
{
    // For the debugger (and the tests that drive the window): the page now on the screen.
    LogToIDE(String(u"Page shown: ") + FromJuce(url));
    if (ProxyAppInterface* application = GetApplication())
        application->OnPageLoaded();
}

bool JUCERedirectingBrowser::pageLoadHadNetworkError(juce::String const&)
{
    // A failed load is reported to the application the same way as a finished one.
    if (ProxyAppInterface* application = GetApplication())
        application->OnPageLoaded();
    // Returning false keeps JUCE from showing the browser's own error page.
    return false;
}

// ---------------------------------------------------------------- the main window

JUCEMainAppWindow::JUCEMainAppWindow(JUCEApp* guiApp, ProxyAppInterface* application)
    : juce::DocumentWindow(guiApp ? guiApp->getApplicationName() : juce::String("Quillora"),
                           juce::Colour(0xFFD3D3D3), juce::DocumentWindow::allButtons, true)
    , guiApp(guiApp)
    , application(application)
{
    // The desktop frames the window; its content is the whole of the window's area.
    setUsingNativeTitleBar(true);
    // The raw pointer is kept for button listeners and layout; the window owns and frees the
    // component.
    content = new JUCEMainContentComponent(*this);
    setContentOwned(content, false);
    setResizable(true, false);
    setTitleBarButtonsRequired(juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton,
                               false);

    // The probe is empty when no X display or no DPMS is available; displayPower then stays null
    // and power is not watched.
    if (auto probe = DisplayPowerWatcher::XServerProbe()) {
        displayPower = std::make_unique<DisplayPowerWatcher>(
            std::move(probe),
            [this] {
                // this->application is read at each call, so after DetachApplication the callbacks
                // do nothing.
                if (this->application)
                    this->application->OnSuspend();
            },
            [this] {
                if (this->application)
                    this->application->OnResume();
            });
        // The first reading happens here in the constructor, before the tab buttons and the
        // browser exist.
        displayPower->Start(displayPollMs);
    }
}

JUCEMainAppWindow::~JUCEMainAppWindow()
{
    // The timer and the display watcher stop first, so no callback reaches a window that is half
    // destroyed.
    stopTimer();
    displayPower.reset();
    for (auto& button : tabButtons) {
        // Each button stops notifying the content and leaves it before being freed.
        button->removeListener(content);
        content->removeChildComponent(button.get());
    }
    tabButtons.clear();
    browserWindow.reset();
    clearContentComponent();
    content = nullptr;
}

void JUCEMainAppWindow::CreateTabButtonsAndBrowser(int width, int height)
{
    if (application) {
        auto const& names = application->tabNames;
        // One button per tab name, in order; index plus one is the tab number OnTabButtonClicked
        // reports.
        for (size_t i = 0; i < names.Size(); ++i) {
            auto button = std::make_unique<juce::TextButton>(ToJuce(names[i]));
            button->setColour(juce::TextButton::buttonColourId, juce::Colour(0xFF000000));
            button->setColour(juce::TextButton::textColourOffId, juce::Colour(0xFFFFFFFF));
            button->addListener(content);
            tabButtons.push_back(std::move(button));
        }
    }
    content->clickCallback = &JUCEMainAppWindow::OnTabButtonClicked;

    browserWindow = std::make_unique<AppBrowserWindow>(juce::String(), content, application);
    browserWindow->setBounds(0, 0, width, height);
    browserWindow->setBackgroundColour(juce::Colour(0xFFFFFFFF));
    browserWindow->setAlwaysOnTop(false);
    // Until created is true, RelayoutWindow and CheckShowing do nothing.
    created = true;
    // The timer drives both the minimise check and browser renewal.
    startTimer(showingCheckMs);
}

void JUCEMainAppWindow::DisplayTempPage(String fullPath)
{
    if (browserWindow)
        browserWindow->GoTo(juce::String(FileUrlForPath(fullPath)));
}

void JUCEMainAppWindow::SetTabButtonStates(int state)
{
    std::vector<bool> current;
    for (auto& button : tabButtons)
        current.push_back(button->isEnabled());
    // The present states go in, so buttons the rule leaves alone keep theirs; only buttons whose
    // state changes are touched.
    std::vector<bool> enabled = TabButtonStates(state, current);
    for (size_t i = 0; i < tabButtons.size(); ++i)
        if (tabButtons[i]->isEnabled() != enabled[i])
            tabButtons[i]->setEnabled(enabled[i]);
}

void JUCEMainAppWindow::RelayoutWindow()
{
    if (!created)
        return;
    int const tabCount = application ? static_cast<int>(application->tabNames.Size()) : 0;
    WindowLayout layout = LayOutWindow(content->getWidth(), content->getHeight(), tabCount);
    for (size_t i = 0; i < layout.tabs.size() && i < tabButtons.size(); ++i) {
        WindowBox const& box = layout.tabs[i];
        tabButtons[i]->setBounds(box.x, box.y, box.width, box.height);
    }
    WindowBox const& b = layout.browser;
    // created is set only after browserWindow is made, so it is not null here.
    browserWindow->setBounds(b.x, b.y, b.width, b.height);
    if (application)
        application->OnWindowsResized();
}

void JUCEMainAppWindow::OnTabButtonClicked(JUCEMainAppWindow& window, juce::Button* button)
{
    for (size_t i = 0; i < window.tabButtons.size(); ++i) {
        if (window.tabButtons[i].get() == button) {
            // Tabs count from 1; SetTabButtonStates with that number disables the clicked button
            // and enables the others.
            int const tab = static_cast<int>(i) + 1;
            window.SetTabButtonStates(tab);
            if (window.application)
                window.application->OnTabSelected(tab);
            return;
        }
    }
}

void JUCEMainAppWindow::DetachApplication()
{
    // Both pointers are cleared so no later callback reaches the application; the timer and
    // display watcher stop too.
    application = nullptr;
    if (browserWindow)
        browserWindow->application = nullptr;
    stopTimer();
    displayPower.reset();
}

void JUCEMainAppWindow::AbandonBrowser()
{
    if (browserWindow)
        browserWindow->AbandonBrowser();
}

void JUCEMainAppWindow::visibilityChanged()
{
    juce::DocumentWindow::visibilityChanged();
    CheckShowing();
}

void JUCEMainAppWindow::timerCallback()
{
    CheckShowing();
    // Browser renewal runs only while an application is attached.
    if (browserWindow && application)
        browserWindow->RenewBrowserIfGone();
}

void JUCEMainAppWindow::CheckShowing()
{
    if (!created || !application)
        return;
    auto* peer = getPeer();
    // Hidden, without a native peer, or minimised all count as not showing.
    bool const showing = isVisible() && peer != nullptr && !peer->isMinimised();
    if (showing) {
        // hiddenSuspended makes each change call the application once: hide, hide, show gives one
        // OnSuspend and one OnResume.
        if (hiddenSuspended) {
            application->OnResume();
            hiddenSuspended = false;
        }
    } else if (!hiddenSuspended) {
        application->OnSuspend();
        hiddenSuspended = true;
    }
}

void JUCEMainAppWindow::closeButtonPressed()
{
    // Closing goes the same way as a quit the system asks for; without a JUCE application it does
    // nothing.
    if (guiApp)
        guiApp->systemRequestedQuit();
}

} // namespace ZEP
