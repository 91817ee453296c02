// The program's one window: a row of tab buttons along the top and, below it, the embedded
// browser in which every page is shown. The browser asks the application before every
// navigation. The window tells the application to suspend while it is hidden or minimised and
// while the display is off or dimmed, and to resume afterwards. Message thread only.
#pragma once

#include <memory>
#include <vector>

#include <juce_gui_extra/juce_gui_extra.h>

#include "framework/JUCEDisplayPower.h"
#include "zepgen/String.h"

namespace ZEP {

class JUCEApp;
class ProxyAppInterface;
class JUCEMainAppWindow;
class JUCEBrowsingChild;

class JUCEMainContentComponent : public juce::Component, public juce::Button::Listener {
public:
    using ClickCallback = void (*)(JUCEMainAppWindow& window, juce::Button* button);

    explicit JUCEMainContentComponent(JUCEMainAppWindow& window);
    ~JUCEMainContentComponent() override;

    void resized() override;
    void buttonClicked(juce::Button* button) override;

    JUCEMainAppWindow& window;
    ClickCallback clickCallback = nullptr;
};

// Keeps a child window where it is: the user can neither move nor resize it.
class JUCENoDragConstrainer : public juce::ComponentBoundsConstrainer {
public:
    void checkBounds(juce::Rectangle<int>& bounds, juce::Rectangle<int> const& previousBounds,
                     juce::Rectangle<int> const& limits, bool isStretchingTop, bool isStretchingLeft,
                     bool isStretchingBottom, bool isStretchingRight) override;
};

class JUCESimpleChild;

class JUCEChildContentComponent : public juce::Component, public juce::Button::Listener {
public:
    explicit JUCEChildContentComponent(JUCESimpleChild& owner);
    void resized() override;
    void buttonClicked(juce::Button*) override {}

    JUCESimpleChild& owner;
};

// A window of JUCE's that lives inside a parent component instead of on the desktop.
class JUCESimpleChild : public juce::ResizableWindow {
public:
    JUCESimpleChild(juce::String const& name, juce::Component* parent);
    ~JUCESimpleChild() override;
    // No frame: the content fills the child window.
    juce::BorderSize<int> getBorderThickness() override;

    juce::Component* parent;
    std::unique_ptr<JUCENoDragConstrainer> constrainer;
};

class JUCERedirectingBrowser : public juce::WebBrowserComponent {
public:
    explicit JUCERedirectingBrowser(JUCEBrowsingChild& owner);

    // True for the splash page of the program's "Local Web" folder; otherwise the owner decides.
    bool pageAboutToLoad(juce::String const& newURL) override;
    // The application counts the page as shown.
    void pageFinishedLoading(juce::String const& url) override;
    // A page that failed counts as shown; the browser shows no error page of its own.
    bool pageLoadHadNetworkError(juce::String const& errorInfo) override;

    JUCEBrowsingChild& owner;
};

// A child window holding a browser.
class JUCEBrowsingChild : public JUCESimpleChild {
public:
    JUCEBrowsingChild(juce::String const& name, juce::Component* parent);
    ~JUCEBrowsingChild() override;

    // The browser goes to the page fileName of folder, as a file URL.
    virtual void DisplayLocalPage(String folder, String fileName);
    virtual void DisplayUrl(String url);
    // The browser goes to url, which it shows again should its process end.
    void GoTo(juce::String const& url);
    // When the browser's own process has ended (killed, or crashed), a new browser takes its
    // place and shows the page last asked for; true when that was done. Message thread.
    bool RenewBrowserIfGone();
    // True lets the browser load url.
    virtual bool OnPageAboutToLoad(String url);
    // Takes the browser out of the window without destroying it and ends the browser's own
    // process, for the end of the program: once JUCE's message loop has stopped, destroying the
    // browser can hang for ever (its thread may wait for a message that the stopped loop no
    // longer accepts).
    void AbandonBrowser();

    int border = 0;
    std::unique_ptr<JUCERedirectingBrowser> browser;

private:
    void MakeBrowser();

    // The page last asked for, and the browser's process (0 when unknown).
    juce::String lastAsked;
    pid_t browserProcess = 0;
};

// The program's browser window: every navigation is put to the application.
class AppBrowserWindow : public JUCEBrowsingChild {
public:
    AppBrowserWindow(juce::String const& name, juce::Component* parent, ProxyAppInterface* application);
    // The application's navigation gate decides; without an application nothing loads.
    bool OnPageAboutToLoad(String url) override;

    ProxyAppInterface* application;
};

class JUCEMainAppWindow : public juce::DocumentWindow, private juce::Timer {
public:
    JUCEMainAppWindow(JUCEApp* guiApp, ProxyAppInterface* application);
    ~JUCEMainAppWindow() override;

    // Tab buttons for the application's tab names and the browser window, first sized
    // width x height.
    void CreateTabButtonsAndBrowser(int width, int height);
    void DisplayTempPage(String fullPath);
    void SetTabButtonStates(int state);
    // Places the tab buttons and the browser for the current size, then tells the application.
    void RelayoutWindow();
    static void OnTabButtonClicked(JUCEMainAppWindow& window, juce::Button* button);
    // The application goes away: nothing reaches it from the window any more.
    void DetachApplication();
    // For the end of the program, after the message loop has stopped (see AbandonBrowser).
    void AbandonBrowser();

    void visibilityChanged() override;
    void closeButtonPressed() override;

    JUCEApp* guiApp;
    ProxyAppInterface* application;
    JUCEMainContentComponent* content = nullptr; // owned as the window's content
    std::unique_ptr<AppBrowserWindow> browserWindow;
    bool created = false;
    bool hiddenSuspended = false;
    std::vector<std::unique_ptr<juce::TextButton>> tabButtons;

private:
    // Suspends or resumes the application when the window stops or starts showing.
    void CheckShowing();
    void timerCallback() override;

    std::unique_ptr<DisplayPowerWatcher> displayPower;
};

} // namespace ZEP
