// The GUI application object and the deferred start.
#include "framework/JUCEApp.h"

#include <atomic>

#include "framework/JUCEMainWindow.h"
#include "framework/JuceMessages.h"
#include "framework/ProxyApp.h"

namespace ZEP {

namespace {
// Points to the application that was constructed most recently. The destructor clears it only if
// it still points to that object, so destroying an older instance cannot erase a newer one's
// registration.
std::atomic<JUCEApp*> currentGuiApp{nullptr};
}

// Runs on the message thread after initialise has returned, and does nothing once shutdown has
// cleared application.
void DeferredStarter::handleAsyncUpdate()
{
    if (application)
        application->Initialise();
}

JUCEApp::JUCEApp(ApplicationFactory factory)
    : factory(std::move(factory))
{
    currentGuiApp.store(this);
}

JUCEApp::~JUCEApp()
{
    // The window host is removed before the window and the starter go, so nothing can reach this
    // object through the proxy while it is being torn down.
    JUCEProxyApp::SetWindowHost(nullptr);
    mainWindow.reset();
    deferredStarter.reset();
    JUCEApp* self = this;
    currentGuiApp.compare_exchange_strong(self, nullptr);
}

JUCEApp* JUCEApp::GetCurrent() { return currentGuiApp.load(); }

juce::String const JUCEApp::getApplicationName() { return "Quillora"; }
juce::String const JUCEApp::getApplicationVersion() { return "1.0.2"; }
bool JUCEApp::moreThanOneInstanceAllowed() { return true; }

void JUCEApp::initialise(juce::String const&)
{
    JUCEProxyApp::SetWindowHost(this);
    // An empty factory, or one that returns null, ends the run with exit code 1.
    application = factory ? factory() : nullptr;
    if (!application) {
        setApplicationReturnValue(1);
        quit();
        return;
    }
    application->CreateMainWindow();
    deferredStarter = std::make_unique<DeferredStarter>(application);
    // Initialise runs on a later message-loop pass, after the main window exists and initialise
    // has returned.
    deferredStarter->triggerAsyncUpdate();
}

void JUCEApp::shutdown()
{
    // The retry timer is stopped and any pending start is cancelled, so neither can call into the
    // application while it is being destroyed.
    quitRetry.stopTimer();
    messageListener.reset();
    if (deferredStarter)
        deferredStarter->cancelPendingUpdate();
    if (mainWindow) {
        mainWindow->DetachApplication();
        mainWindow->AbandonBrowser();
    }
    if (application) {
        // application is cleared before Destroy, so calls made during Destroy (resume, tab texts,
        // quit) see no application.
        ProxyAppInterface* going = application;
        application = nullptr;
        going->Destroy();
    }
    mainWindow.reset();
    JUCEProxyApp::SetWindowHost(nullptr);
}

void JUCEApp::anotherInstanceStarted(juce::String const&) { BringToFront(); }

void JUCEApp::systemRequestedQuit()
{
    // A close while a task or the recording loop runs is kept and tried again until it can be
    // carried out, rather than dropped.
    if (application && !application->CanExit()) {
        // The 200 ms timer calls systemRequestedQuit again. Each attempt stops the timer and
        // starts it again only if exiting is still refused.
        quitRetry.startTimer(200);
        return;
    }
    quitRetry.stopTimer();
    if (application)
        application->PrepareToQuit();
    quit();
}

void JUCEApp::QuitRetry::timerCallback()
{
    stopTimer();
    owner.systemRequestedQuit();
}

void JUCEApp::suspended()
{
    // suspendedFlag keeps OnSuspend and OnResume strictly alternating, so a repeated suspend or
    // resume is ignored.
    if (!suspendedFlag && application) {
        application->OnSuspend();
        suspendedFlag = true;
    }
}

void JUCEApp::resumed()
{
    if (suspendedFlag && application) {
        suspendedFlag = false;
        application->OnResume();
    }
}

void JUCEApp::CreateMainWindow()
{
    // 100 by 100 applies only when there is no implementation to ask for a size.
    int width = 100;
    int height = 100;
    ProxyAppImpInterface* imp = application ? application->GetImp() : nullptr;
    if (imp)
        imp->GetWindowSize(width, height);

    // The old window is destroyed before the new one is created.
    mainWindow.reset();
    mainWindow = std::make_unique<JUCEMainAppWindow>(this, application);
    mainWindow->CreateTabButtonsAndBrowser(width, height);

    // A full-screen application gets no resize limits. The 100–200 defaults apply only if
    // GetWindowBounds leaves them as they are.
    if (application && !application->IsFullScreen()) {
        int minWidth = 100, maxWidth = 200, minHeight = 100, maxHeight = 200;
        application->GetWindowBounds(minWidth, maxWidth, minHeight, maxHeight);
        mainWindow->setResizeLimits(minWidth, minHeight, maxWidth, maxHeight);
    }

    mainWindow->setVisible(true);
    mainWindow->browserWindow->setVisible(true);
    for (auto& button : mainWindow->tabButtons)
        mainWindow->content->addAndMakeVisible(button.get());
    mainWindow->centreWithSize(width, height);

    messageListener = std::make_unique<JUCEMessageListener>();
}

void JUCEApp::UpdateTabButtonTexts()
{
    if (!mainWindow || !application)
        return;
    auto const& names = application->tabNames;
    // Stops at the shorter of the names and the buttons, and sets a caption only when it has
    // changed.
    for (size_t i = 0; i < names.Size() && i < mainWindow->tabButtons.size(); ++i) {
        juce::String caption = juce::String::fromUTF8(ToStdUTF8(names[i]).c_str());
        if (mainWindow->tabButtons[i]->getButtonText() != caption)
            mainWindow->tabButtons[i]->setButtonText(caption);
    }
}

void JUCEApp::GetBrowserSize(int& width, int& height)
{
    // Zero is reported until a browser exists.
    width = 0;
    height = 0;
    if (mainWindow && mainWindow->browserWindow && mainWindow->browserWindow->browser) {
        width = mainWindow->browserWindow->browser->getWidth();
        height = mainWindow->browserWindow->browser->getHeight();
    }
}

void JUCEApp::RefreshBrowser()
{
    if (mainWindow && mainWindow->browserWindow && mainWindow->browserWindow->browser)
        mainWindow->browserWindow->browser->refresh();
}

void JUCEApp::DisplayUrl(String url)
{
    if (mainWindow && mainWindow->browserWindow && mainWindow->browserWindow->browser)
        mainWindow->browserWindow->DisplayUrl(url);
}

void JUCEApp::DisplayTempPage(String fullPath)
{
    if (mainWindow)
        mainWindow->DisplayTempPage(fullPath);
}

void JUCEApp::DisplayLocalPage(String folder, String fileName)
{
    if (mainWindow && mainWindow->browserWindow && mainWindow->browserWindow->browser)
        mainWindow->browserWindow->DisplayLocalPage(folder, fileName);
}

void JUCEApp::RelayoutWindow()
{
    if (mainWindow)
        mainWindow->RelayoutWindow();
}

void JUCEApp::SetTabButtonStates(int state)
{
    if (mainWindow)
        mainWindow->SetTabButtonStates(state);
}

void JUCEApp::BringToFront()
{
    if (!mainWindow)
        return;
    // A minimised window is restored first, then brought to the front.
    if (mainWindow->isMinimised())
        mainWindow->setMinimised(false);
    mainWindow->toFront(true);
}

} // namespace ZEP
