// The start after the set-up: the first run resumed at its recorded step, or the start-up load
// of help, audio devices, productions, jobs and voices ending at the start page; the steps of the
// first run that its form handlers share.
#pragma once

#include "framework/WebFormHandler.h"
#include "zepgen/ErrorInfo.h"
#include "zepgen/String.h"
#include "zepgen/Sync.h"

class DisplayWait;
class HelpPages;
class ProductionStore;
class RehearsalAudio;
class Speakers;
class TessaryApp;

class StartupLoad {
public:
    StartupLoad(TessaryApp& app, ProductionStore& productionStore, RehearsalAudio& audio, Speakers& speakers,
                HelpPages& helpPages, DisplayWait& displayWait);
    StartupLoad(StartupLoad const&) = delete;
    StartupLoad& operator=(StartupLoad const&) = delete;

    // Shows the Local Web template page (a page name with its language) with values.
    void ShowFirstRunPage(ZEP::WebFormHandler& handler, ZEP::String page, char16_t const* prefix,
                          ZEP::WebFormHandler::StringMap const& values);
    // Registration done: loads the translations and shows the personal details page through
    // handler as the first run's step 4; an error with the text to show.
    [[nodiscard]] ZEP::ErrorInfo* ShowRegisteredPersonalDetails(ZEP::WebFormHandler& handler);
    // "Opening Screen": the first-run step (0 when missing or not a number).
    int ReadOpeningScreen();
    // A failed write is ignored.
    void WriteOpeningScreen(int step);
    // The device identity sent with a device code: the tester device value for the tester
    // address, else the MD5 text of the machine's fixed identifier.
    ZEP::String DeviceIdentity(ZEP::String email) const;
    // Tells the user, in the interface language, of each settings file set aside as damaged, and
    // of a registration lost with it; the first-run step to go on from (step when none was).
    int TellSetAsideSettings(int step);
    // A start that ends for problem, told with what to do about a write the disk refused.
    static ZEP::String CannotStartText(ZEP::ErrorInfo const& problem);
    // Reads what the start needs from the settings and hands the rest of the start to a pool
    // task (the first run's page, or LoadStartupData).
    void RunLoadingTask();
    void LoadStartupData(bool skipChecks);
    bool CheckMicrophonePermission();
    // The help pages loaded, the first help screen current.
    void LoadHelpPages();
    // Waits until no loading task runs; the pool must take no new task by then.
    void WaitUntilIdle();

private:
    static void AppLoadingTask(void* argument, ZEP::Event* stop);

    TessaryApp& app;
    ProductionStore& productionStore;
    RehearsalAudio& audio;
    Speakers& speakers;
    HelpPages& helpPages;
    DisplayWait& displayWait;
    // Set while no loading task runs.
    ZEP::Event loadingIdle{true};
};
