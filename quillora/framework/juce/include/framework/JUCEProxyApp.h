// The program's GUI implementation over JUCE and the desktop: the single-instance lock of the user folder
// and the channel on which a second start asks the first to show itself, posting messages to
// JUCE's queue, quitting, the wait cursor, the window's size and limits, the file chooser and
// opening web addresses. What concerns the main window itself is reached through the
// JUCEWindowHost that the GUI application registers.
#pragma once

#include <memory>

#include "framework/ProxyAppImpInterface.h"

namespace platform::desktop {
class InstanceGuard;
} // namespace platform::desktop

namespace ZEP {

class ProxyAppInterface;

// The main window's side, provided by the GUI application object (message thread only).
class JUCEWindowHost {
public:
    virtual ~JUCEWindowHost() {}
    virtual void CreateMainWindow() = 0;
    virtual void UpdateTabButtonTexts() = 0;
    virtual void GetBrowserSize(int& width, int& height) = 0;
    virtual void RefreshBrowser() = 0;
    virtual void DisplayUrl(String url) = 0;
    virtual void DisplayTempPage(String fullPath) = 0;
    virtual void DisplayLocalPage(String folder, String fileName) = 0;
    virtual void RelayoutWindow() = 0;
    virtual void SetTabButtonStates(int state) = 0;
    // Brings the main window to the front with keyboard focus (another start of the program).
    virtual void BringToFront() = 0;
};

class JUCEProxyApp : public ProxyAppImpInterface {
public:
    explicit JUCEProxyApp(ProxyAppInterface* owner);
    ~JUCEProxyApp() override;

    // The GUI application registers its window side here (null when it goes).
    static void SetWindowHost(JUCEWindowHost* host);
    static JUCEWindowHost* GetWindowHost();
    // The one implementation of the process (null when there is none).
    static JUCEProxyApp* GetCurrent();

    void CreateMainWindow() override;
    void UpdateTabButtonTexts() override;
    // "<appName>_MUTEX" in the user data folder as an exclusive lock, whatever the runtime folder;
    // a second start asks the first, over the instance channel, to show its window, says so on
    // standard error and sets the program's exit status to 1.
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
    // Web addresses (http and https) only; anything else is refused.
    void OpenExternal(String target) override;
    void OpenSpeechSettings() override;
    void SetTabButtonStates(int state) override;

private:
    ProxyAppInterface* owner;
    std::unique_ptr<platform::desktop::InstanceGuard> instance;
    int windowWidth = 100;
    int windowHeight = 100;
    int minWidth = 100;
    int maxWidth = 200;
    int minHeight = 100;
    int maxHeight = 200;
};

} // namespace ZEP
