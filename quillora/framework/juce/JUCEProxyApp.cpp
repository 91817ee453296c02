// The JUCE implementation of the GUI interface and the listener of application messages.
#include "framework/JUCEProxyApp.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "framework/JuceMessages.h"
#include "framework/ProxyApp.h"
#include "platform/desktop/Desktop.h"
#include "zepgen/Files.h"
#include "zeputil/ErrorLog.h"
#include "zeputil/Native.h"

namespace ZEP {

namespace {

// Process-wide pointers, stored and read atomically, so a reader on any thread sees a whole
// pointer.
std::atomic<JUCEMessageListener*> currentListener{nullptr};
std::atomic<JUCEWindowHost*> windowHost{nullptr};
std::atomic<JUCEProxyApp*> currentImp{nullptr};

juce::String ToJuce(String const& text) { return juce::String::fromUTF8(ToStdUTF8(text).c_str()); }
String FromJuce(juce::String const& text) { return FromStdUTF8(text.toStdString()); }

} // namespace

// ---------------------------------------------------------------- JUCEMessageListener

JUCEMessageListener::JUCEMessageListener() { currentListener.store(this); }

JUCEMessageListener::~JUCEMessageListener()
{
    JUCEMessageListener* self = this;
    // Cleared only if it still points here, so destroying an older listener does not clear a newer
    // one.
    currentListener.compare_exchange_strong(self, nullptr);
}

JUCEMessageListener* JUCEMessageListener::Current() { return currentListener.load(); }

void JUCEMessageListener::handleMessage(juce::Message const& message)
{
    // Messages other than JuceMessage are ignored.
    auto const* wrapper = dynamic_cast<JuceMessage const*>(&message);
    if (!wrapper)
        return;
    // The payload is taken from the wrapper and freed when this returns, whether or not an
    // application handles it.
    std::unique_ptr<AppMessage> payload(wrapper->TakePayload());
    if (payload)
        if (ProxyAppInterface* application = GetApplication())
            application->HandleAppMessage(payload.get());
}

// ---------------------------------------------------------------- JUCEProxyApp

JUCEProxyApp::JUCEProxyApp(ProxyAppInterface* owner)
    : owner(owner)
{
    // The newest JUCEProxyApp becomes the current one.
    currentImp.store(this);
}

JUCEProxyApp::~JUCEProxyApp()
{
    // The lock is released first; currentImp is cleared only if it still points here.
    instance.reset();
    JUCEProxyApp* self = this;
    currentImp.compare_exchange_strong(self, nullptr);
}

// One host for all JUCEProxyApp objects; the forwarding calls below do nothing while it is null.
void JUCEProxyApp::SetWindowHost(JUCEWindowHost* host) { windowHost.store(host); }
JUCEWindowHost* JUCEProxyApp::GetWindowHost() { return windowHost.load(); }
JUCEProxyApp* JUCEProxyApp::GetCurrent() { return currentImp.load(); }

void JUCEProxyApp::CreateMainWindow()
{
    if (auto* host = GetWindowHost())
        host->CreateMainWindow();
}

void JUCEProxyApp::UpdateTabButtonTexts()
{
    if (auto* host = GetWindowHost())
        host->UpdateTabButtonTexts();
}

namespace {

// What keeps the lock from being taken, and what to do, in the user's language.
[[nodiscard]] ErrorInfo* LockProblem(platform::desktop::InstanceGuard const& guard, std::string const& cause)
{
    using Problem = platform::desktop::SingleInstanceLock::FolderProblem;
    std::string const& path = guard.lockPath();
    String const lock = FromStdUTF8(path);
    // The folder is the text before the last '/': '/d/app/lock' gives '/d/app'; a path without '/'
    // is used whole.
    String const folder = FromStdUTF8(path.substr(0, path.rfind('/')));
    String const remove =
        NATIVE(u"Remove it (the program makes the folder itself), then start the program again.");
    switch (guard.folderProblem()) {
    case Problem::Link:
        return MakeError(NATIVE(u"The folder of the program's lock is a link, which the program does not "
                                u"follow:"),
                         folder + u"\n" + remove);
    case Problem::NotAFolder:
        return MakeError(NATIVE(u"The folder of the program's lock is not a folder:"),
                         folder + u"\n" + remove);
    case Problem::OtherUser:
        return MakeError(NATIVE(u"This data folder is locked for another user:"),
                         folder + u" (" + FromStdUTF8(platform::desktop::UserName(guard.folderOwner())) +
                             u")\n" +
                             NATIVE(u"Each user needs a data folder of their own: start the program as that "
                                    u"user, or give your user a data folder of its own (XDG_DATA_HOME names "
                                    u"the folder that holds it)."));
    case Problem::OpenToOthers:
    // These cases, and any the switch does not return for, get the general message with the
    // system's error text.
    case Problem::None:
        break;
    }
    return MakeError(NATIVE(u"The lock cannot be taken; this start ends:"), lock, FromStdUTF8(cause));
}

} // namespace

bool JUCEProxyApp::IsAlreadyRunning()
{
    // Once this instance holds the lock, later calls report not running without checking again.
    if (instance)
        return false; // this instance holds the lock already
    std::string const folder = ToStdUTF8(owner->dataFolder);
    // The guard is made on the data folder and the app name; its callback gets commands sent by a
    // later start.
    instance = std::make_unique<platform::desktop::InstanceGuard>(folder, ToStdUTF8(owner->appName),
                                                                  [](std::string const& command) {
                                                                      // Only "show" is acted on; other commands are
                                                                      // ignored.
                                                                      if (command != "show")
                                                                          return;
                                                                      // The raising is queued on JUCE's message loop
                                                                      // rather than done inside the guard's callback.
                                                                      juce::MessageManager::callAsync([] {
                                                                          if (auto* host = GetWindowHost())
                                                                              host->BringToFront();
                                                                      });
                                                                  });
    switch (instance->result()) {
    case platform::desktop::InstanceGuard::Result::AlreadyRunning:
        // True tells the caller that this start ends; the guard is dropped and the exit status
        // becomes 1.
        std::fprintf(stderr, "%s is already running on the user folder %s; this start ends.\n",
                     ToStdUTF8(owner->appName).c_str(), folder.c_str());
        instance.reset();
        if (auto* application = juce::JUCEApplicationBase::getInstance())
            application->setApplicationReturnValue(1);
        return true;
    case platform::desktop::InstanceGuard::Result::NoLock: {
        // Without the lock a second program could write the same files: this start ends.
        std::string const cause = std::strerror(instance->error());
        std::fprintf(stderr, "The lock %s cannot be taken (%s); this start ends.\n",
                     instance->lockPath().c_str(), cause.c_str());
        ErrorInfo* error = LockProblem(*instance, cause);
        // The text for the user is copied into setUpProblem before the error is logged and reset.
        owner->setUpProblem = error->Text();
        LogAndResetError(error);
        instance.reset();
        if (auto* application = juce::JUCEApplicationBase::getInstance())
            application->setApplicationReturnValue(1);
        return true;
    }
    case platform::desktop::InstanceGuard::Result::Alone:
        break;
    }
    // Alone: this process keeps the lock in instance until it is reset.
    return false;
}

void JUCEProxyApp::GetBrowserSize(int& width, int& height)
{
    // Zeroed first, so with no host the size reads 0 by 0.
    width = 0;
    height = 0;
    if (auto* host = GetWindowHost())
        host->GetBrowserSize(width, height);
}

void JUCEProxyApp::RefreshBrowser()
{
    if (auto* host = GetWindowHost())
        host->RefreshBrowser();
}

bool JUCEProxyApp::PostAppMessage(AppMessage* message)
{
    // From here the wrapper owns the message, so every path below that does not deliver it frees
    // it with the wrapper.
    juce::Message::Ptr wrapper(new JuceMessage(message));
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    if (!manager || manager->hasStopMessageBeenSent())
        return false; // the wrapper deletes the message
    if (auto* listener = JUCEMessageListener::Current()) {
        // The listener's queue takes its own reference; wrapper drops ours on return.
        listener->postMessage(wrapper.get());
        return true;
    }
    // No listener yet: JUCE drops the wrapper, which deletes the message.
    return wrapper->post();
}

void JUCEProxyApp::DisplayUrl(String url)
{
    if (auto* host = GetWindowHost())
        host->DisplayUrl(url);
}

void JUCEProxyApp::DisplayTempPage(String fullPath)
{
    if (auto* host = GetWindowHost())
        host->DisplayTempPage(fullPath);
}

void JUCEProxyApp::DisplayLocalPage(String fileName)
{
    if (auto* host = GetWindowHost())
        host->DisplayLocalPage(owner->localWebFolder, fileName);
}

void JUCEProxyApp::BrowseForFileToOpen(String& path, String title, String& folder, String filter)
{
    // Cleared first: a cancelled dialog leaves path empty and folder unchanged.
    path.SetEmpty();
    String wildcard = filter;
    wildcard.TrimAll();
    // A blank filter, after trimming, allows all files.
    if (wildcard.IsEmpty())
        wildcard = u"*";
    // An empty folder passes a default File, leaving the start place to JUCE.
    juce::File start = folder.IsEmpty() ? juce::File() : juce::File(ToJuce(folder));
    juce::FileChooser chooser(ToJuce(title), start, ToJuce(wildcard), true);
    if (chooser.browseForFileToOpen()) {
        juce::File chosen = chooser.getResult();
        path = FromJuce(chosen.getFullPathName());
        // The chosen file's folder is written back, so the next dialog can start there.
        folder = FromJuce(chosen.getParentDirectory().getFullPathName());
    }
}

void JUCEProxyApp::Quit(int exitStatus)
{
    // The exit status is set before quit, so the process ends with it.
    if (juce::JUCEApplicationBase* gui = juce::JUCEApplicationBase::getInstance())
        gui->setApplicationReturnValue(exitStatus);
    juce::JUCEApplicationBase::quit();
}

void JUCEProxyApp::ShowWaitCursor(bool show)
{
    if (show)
        juce::MouseCursor::showWaitCursor();
    else
        juce::MouseCursor::hideWaitCursor();
}

void JUCEProxyApp::SetWindowSize(int width, int height)
{
    // Only stored; this call resizes no window.
    windowWidth = width;
    windowHeight = height;
}

void JUCEProxyApp::GetWindowSize(int& width, int& height)
{
    width = windowWidth;
    height = windowHeight;
}

void JUCEProxyApp::SetWindowBounds(int minW, int maxW, int minH, int maxH)
{
    // Stored as given.
    minWidth = minW;
    maxWidth = maxW;
    minHeight = minH;
    maxHeight = maxH;
}

void JUCEProxyApp::GetWindowBounds(int& minW, int& maxW, int& minH, int& maxH)
{
    minW = minWidth;
    maxW = maxWidth;
    minH = minHeight;
    maxH = maxHeight;
}

void JUCEProxyApp::RelayoutWindow()
{
    if (auto* host = GetWindowHost())
        host->RelayoutWindow();
}

// This window is never reported as full screen, and the platform never installs the local web
// pages.
bool JUCEProxyApp::IsFullScreen() { return false; }
bool JUCEProxyApp::PlatformInstallsLocalWeb(String) { return false; }

void JUCEProxyApp::OpenExternal(String target)
{
    // Anything the desktop refuses is logged, not shown to the user.
    if (!platform::desktop::OpenWebAddress(ToStdUTF8(target))) {
        String note = u"Not opened (only web addresses are handed to the desktop): ";
        note << target;
        LogToIDE(note);
    }
}

void JUCEProxyApp::OpenSpeechSettings()
{
    // The desktop has no speech settings page to open.
    LogToIDE(String(u"No speech settings page on this desktop"));
}

void JUCEProxyApp::SetTabButtonStates(int state)
{
    if (auto* host = GetWindowHost())
        host->SetTabButtonStates(state);
}

} // namespace ZEP
