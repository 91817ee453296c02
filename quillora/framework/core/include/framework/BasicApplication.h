// The windowless part of the application object: its names and folders, configuration store,
// HTTP client and request queue, the reaper of self-deleting threads, and the start-up steps
// that make them ready on a start-up thread while the main window is already showing.
#pragma once

#include "zepgen/Containers.h"
#include "zepgen/ErrorInfo.h"
#include "zepgen/String.h"
#include "zepgen/Thread.h"

namespace ZEP {

class AppConfig;
class HttpClient;
class SoapQueue;

class BasicApplication {
public:
    // Stores the names and initialises the time-zone tables.
    BasicApplication(String appName, String configName, String serverHost);
    virtual ~BasicApplication();
    BasicApplication(BasicApplication const&) = delete;
    BasicApplication& operator=(BasicApplication const&) = delete;

    // Starts the start-up thread, which runs SetUp and hands its outcome to OnSetUpCompleted.
    // When the thread cannot start, OnSetUpCompleted(false) is called here, on the caller's thread.
    virtual void Initialise();
    virtual void BeforeInstallLocalWeb(String appName);
    virtual void AfterInstallLocalWeb();
    virtual void CreateMainWindow() = 0;
    // Called on the start-up thread with the result of SetUp.
    virtual void OnSetUpCompleted(bool ok) = 0;
    // Folders, error log, configuration, single-instance check, purge, network, web files.
    virtual bool SetUp();
    // Called in SetUp once the settings are open (appConfig), before any folder is made: the
    // texts of the start's failures can be put in the user's language from here.
    virtual void OnSettingsOpened();
    virtual void PurgeTempPages() = 0;
    virtual void AfterPurgeTempPages();
    // The base makes no queue and no client; what the application returns is owned here.
    virtual SoapQueue* CreateSoapQueue();
    virtual HttpClient* CreateHttpClient(String appName, String host, bool useHttps);
    virtual bool IsAlreadyRunning() = 0;
    // Copies the installed web files and their folders into localWebFolder, replacing the
    // user's copies. A file that cannot be copied is logged; a write the disk refuses (full,
    // read-only, not allowed) is the error returned, as no page could be shown.
    [[nodiscard]] virtual ErrorInfo* InstallLocalWebFiles();
    // The folder of the web files installed with the program.
    String InstalledWebFolder() const;
    virtual bool PlatformInstallsLocalWeb(String localWebFolder) = 0;
    // The secret that the program's pages carry in their placeholder addresses; the installed
    // pages are given it as they are copied. The base has none.
    virtual String PageSecret() const;

    // Stops and frees the request queue and the HTTP client.
    void ShutDownHttp();
    // Copies the files of source into target, pages stamped with secret, and each sub-folder
    // into a folder of the same name; a write the disk refuses ends it and is returned.
    [[nodiscard]] ErrorInfo* CopyWebFolder(String const& source, String const& target, String const& secret);
    // Deletes numbered files prefix<n>suffix of localWebFolder, n being one or more digits: all
    // of them when keep is 0, else those below the keep highest numbers (counted from the lowest
    // present). Other names of the prefix, such as prefix + "ful" + suffix, stay.
    void PurgeNumberedFiles(String prefix, String suffix, int keep);

    // String lists kept as dataFolder/<sanitised name>.cfg.
    static String SanitiseListName(String name);
    String ListPath(String name) const;
    void ReadStringList(String name, VArray<String, String>& list);
    [[nodiscard]] ErrorInfo* WriteStringList(String name, VArray<String, String> const& list);

    ThreadDeleter threadDeleter;
    SoapQueue* soapQueue = nullptr;
    String appName;
    String configName;
    String dataFolder;
    String snapshotsFolder;
    String localWebFolder;
    String serverHost;
    bool useHttps = true;
    AppConfig* appConfig = nullptr;
    HttpClient* httpClient = nullptr;
    // Why SetUp failed, for the user: the folder or settings that could not be made and the
    // cause; empty when it did not, or when another program runs on the folder.
    String setUpProblem;
};

} // namespace ZEP
