// The GUI application object of JUCE: creates the application object and the main window,
// starts the rest from the message loop, and turns JUCE's lifecycle calls (quit requested,
// suspended, resumed, shutdown) into calls of the application.
#pragma once

#include <functional>
#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "framework/JUCEProxyApp.h"

namespace ZEP {

class JUCEMainAppWindow;
class JUCEMessageListener;
class ProxyAppInterface;

// Runs the application's Initialise from the message loop, once the window is up.
class DeferredStarter : public juce::AsyncUpdater {
public:
    explicit DeferredStarter(ProxyAppInterface* application)
        : application(application)
    {
    }
    ~DeferredStarter() override { cancelPendingUpdate(); }
    void handleAsyncUpdate() override;

    ProxyAppInterface* application;
};

class JUCEApp : public juce::JUCEApplication, public JUCEWindowHost {
public:
    // Makes the one application object (a ProxyApp over JUCEProxyApp), on the message thread.
    using ApplicationFactory = std::function<ProxyAppInterface*()>;

    explicit JUCEApp(ApplicationFactory factory);
    ~JUCEApp() override;

    // The GUI application object of the process, or null.
    static JUCEApp* GetCurrent();

    juce::String const getApplicationName() override;
    juce::String const getApplicationVersion() override;
    // A second start is ended by the application's single-instance lock, which also brings
    // this window to the front (JUCE's own hand-over reaches no one on this desktop).
    bool moreThanOneInstanceAllowed() override;
    void initialise(juce::String const& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted(juce::String const& commandLine) override;
    void systemRequestedQuit() override;
    void suspended() override;
    void resumed() override;

    // ---- the window side of JUCEProxyApp
    void CreateMainWindow() override;
    void UpdateTabButtonTexts() override;
    void GetBrowserSize(int& width, int& height) override;
    void RefreshBrowser() override;
    void DisplayUrl(String url) override;
    void DisplayTempPage(String fullPath) override;
    void DisplayLocalPage(String folder, String fileName) override;
    void RelayoutWindow() override;
    void SetTabButtonStates(int state) override;
    void BringToFront() override;

    ProxyAppInterface* GetApplicationObject() const { return application; }
    JUCEMainAppWindow* GetMainWindow() const { return mainWindow.get(); }

    bool suspendedFlag = false;

private:
    // Asks again for a quit that the application could not carry out yet.
    struct QuitRetry : juce::Timer {
        explicit QuitRetry(JUCEApp& owner)
            : owner(owner)
        {
        }
        void timerCallback() override;
        JUCEApp& owner;
    };

    ApplicationFactory factory;
    QuitRetry quitRetry{*this};
    std::unique_ptr<JUCEMainAppWindow> mainWindow;
    std::unique_ptr<JUCEMessageListener> messageListener;
    ProxyAppInterface* application = nullptr;
    std::unique_ptr<DeferredStarter> deferredStarter;
};

} // namespace ZEP
