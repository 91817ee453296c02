// What the application proxy needs from a graphical user interface. The proxy owns one
// implementation; the display, tab, cursor and quit operations are called only on the message
// thread, from the dispatch of application messages.
#pragma once

#include "zepgen/String.h"

namespace ZEP {

class AppMessage;

class ProxyAppImpInterface {
public:
    // Releases what the implementation holds (the single-instance lock).
    virtual ~ProxyAppImpInterface() {}

    // Creates and shows the main window with its tab buttons and browser (message thread, once).
    virtual void CreateMainWindow() = 0;
    // Each tab button takes the caption of the same index in the application's tabNames.
    virtual void UpdateTabButtonTexts() = 0;
    // True when another instance of the program runs for this user (start-up thread, once).
    virtual bool IsAlreadyRunning() = 0;
    virtual void GetBrowserSize(int& width, int& height) = 0;
    virtual void RefreshBrowser() {}
    // Takes the message over and has it dispatched on the message thread; false when the GUI
    // no longer accepts messages (the message is then deleted). Any thread.
    virtual bool PostAppMessage(AppMessage* message) = 0;
    virtual void DisplayUrl(String url) = 0;
    virtual void DisplayTempPage(String fullPath) = 0;
    // The page fileName of the application's "Local Web" folder.
    virtual void DisplayLocalPage(String fileName) = 0;
    // A modal open-file chooser: path gets the chosen file (empty when none), folder its folder.
    virtual void BrowseForFileToOpen(String& path, String title, String& folder, String filter) = 0;
    // Ends the message loop; the program then ends with exitStatus.
    virtual void Quit(int exitStatus) = 0;
    virtual void ShowWaitCursor(bool show) = 0;
    virtual void SetWindowSize(int width, int height) = 0;
    virtual void GetWindowSize(int& width, int& height) = 0;
    virtual void SetWindowBounds(int minWidth, int maxWidth, int minHeight, int maxHeight) = 0;
    virtual void GetWindowBounds(int& minWidth, int& maxWidth, int& minHeight, int& maxHeight) = 0;
    virtual void RelayoutWindow() = 0;
    virtual bool IsFullScreen() = 0;
    // True when the platform itself puts the installed web files into folder.
    virtual bool PlatformInstallsLocalWeb(String folder) = 0;
    // Opens a web address with the desktop's handler (calling thread).
    virtual void OpenExternal(String target) = 0;
    virtual void OpenSpeechSettings() = 0;
    virtual void SetTabButtonStates(int /*state*/) {}
};

} // namespace ZEP
