// The application object: construction, the replaced operations of the proxy, and shutdown.
#include "app/TessaryApp.h"

#include "app/PageFrame.h"
#include "app/TessaryHttpClient.h"
#include "audio/AudioManagerImp.h"
#include "zepgen/Files.h"
#include "zepspeech/TTS.h"
#include "zeputil/AppConfig.h"
#include "zeputil/ChainLink.h"
#include "zeputil/ErrorLog.h"
#include "zeputil/Native.h"
#include "zeputil/TextUtils.h"
#include "zepxml/SoapQueue.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

using ZEP::newline;
using ZEP::String;
using ZEP::WebFormHandler;

namespace {

// A settings read's default was refused by the store (ZEP::SetUnsavedDefaultHook).
class UnsavedDefaultMessage : public ZEP::AppMessage {
public:
    UnsavedDefaultMessage()
        : AppMessage(u"UnsavedDefaultMessage")
    {
    }
};

} // namespace

TessaryApp::SpeechRunning::SpeechRunning() { ZEP::TTS::InitialiseSpeech(); }
TessaryApp::SpeechRunning::~SpeechRunning() { ZEP::TTS::TerminateSpeech(); }

TessaryApp::TessaryApp(ImpFactory const& makeImp)
    : TessaryApp(makeImp, BuiltInAddresses::ReadForApplication(kAppName, kAppName))
{
}

TessaryApp::TessaryApp(ImpFactory const& makeImp, BuiltInAddresses const& addresses)
    : ProxyApp(kAppName, kAppName, addresses.serviceHost, makeImp)
    , addresses(addresses)
    , productionCreationForm(*this)
    , roleChangeForm(*this)
    , personnelEmailForm(*this)
    , productionStore(*this, userEmail, deviceCode)
    , displayWait(*this, addresses.productWebAddress, [this] { return LanguageTexts().Code(); })
{
    useHttps = addresses.serviceHttps;
    productionStore.screens = &exchangeScreens;
    setUpIdle.Set();
    unsavedDefaultIdle.Set();
    languageTable.SetCapacityIncrease(61);

    // Blank tab captions until the translations give the real ones (SetUpTabs).
    ZEP::VArray<String, String> blank;
    for (int i = 0; i < 4; ++i)
        blank.Add(String(u" "));
    SetTabNames(blank);

    if (!imp->IsFullScreen()) {
        imp->SetWindowSize(windowGeometry[1], windowGeometry[4]);
        imp->SetWindowBounds(windowGeometry[0], windowGeometry[2], windowGeometry[3], windowGeometry[5]);
    }
    threadPool.AdjustPoolName(kPoolName);
    formErrorColour = u"Fuchsia";

    recordingActionsForm.AddFormKey(u"audioactions_placeholder.htm", u"line_record.htm");
    recordingActionsForm.showAudioScreen = [this](bool recordingRunning) {
        audioScreens.ShowAudioScreen(recordingRunning);
    };
    productionCreationForm.AddFormKey(u"addcastandcrew.htm", u"addcharacter.htm");
    productionCreationForm.AddFormKey(u"assignroles.htm", u"addcastandcrew.htm");
    productionCreationForm.AddFormKey(u"assignprincipals.htm", u"assignroles.htm");
    productionCreationForm.AddFormKey(u"addscenes.htm", u"assignprincipals.htm");
    productionCreationForm.AddFormKey(u"officereport.htm", u"addscenes.htm");
    productionCreationForm.AddFormKey(u"addcharacter.htm", u"editproduction.htm");
    mixerActionsForm.AddFormKey(u"audioactions_placeholder.htm", u"mixcharacterselection.htm");
    mixerActionsForm.AddFormKey(u"audioactions_placeholder.htm", u"mixspokenline.htm");
    mixerActionsForm.AddFormKey(u"audioactions_placeholder.htm", u"mixplaylines.htm");
    playerActionsForm.AddFormKey(u"player_placeholder.htm", u"playerselection.htm");

    productionStore.mixDownloaded = [this](String production) { RecordMixUpdateTime(production); };
    audio.showAudioScreen = [this] { audioScreens.ShowAudioScreen(false); };
    audio.showLinesPage = [this](bool recording) {
        if (recording)
            audioScreens.ShowLineRecordPage(false);
        else
            audioScreens.ShowLineEditPage();
    };

    ZEP::ChainLink::SetThreadPoolToUse(&threadPool);
    ZEP::SetUnsavedDefaultHook(&TessaryApp::OnUnsavedDefault, this);

    // Commit and notifications.
    productionStore.commit.productWebAddress = addresses.productWebAddress;
}

TessaryApp::~TessaryApp()
{
    // Nobody keeps waiting for the interface: ask boxes and size queries end now.
    {
        ZEP::CritSectionLock hold(&messageSection);
        quitting = true;
        quitEvent.Set();
    }
    // The start-up thread calls into this object: it must have done so before anything goes.
    ZEP::SVArray<ZEP::Event*, ZEP::Event*> startUp;
    startUp.Add(&setUpIdle);
    ZEP::WaitOnEvents(startUp, -1);

    // No pool task runs on: the please-wait page ends before its pages are purged.
    threadPool.AppCanExit();
    displayWait.EndAll();
    // The loading task and the telling of a refused default use this object to their ends.
    ZEP::SetUnsavedDefaultHook(nullptr, nullptr);
    startupLoad.WaitUntilIdle();
    {
        ZEP::SVArray<ZEP::Event*, ZEP::Event*> waited;
        waited.Add(&unsavedDefaultIdle);
        ZEP::WaitOnEvents(waited, -1);
    }
    // The recording loop shows its screens from this object to its end; after it, no task hands
    // over another mixer screen, as the pool is closed. (A loop still running is logged as the
    // audio ends.)
    audio.FinishLoop();
    mixerScreens.WaitForTasks();

    ShutDownHttp();
    PurgeTempPages();
    StopFormQueue();
    WebFormHandler::ClearFormHandlers();
    {
        ZEP::CritSectionLock hold(&WebFormHandler::queryQueueSection);
        WebFormHandler::queryQueue.DestroyAll();
        WebFormHandler::querySemaphore.ForceReset();
    }
    if (ZEP::ChainLink::GetThreadPoolToUse() == &threadPool)
        ZEP::ChainLink::SetThreadPoolToUse(nullptr);
}

TessaryApp& TessaryApp::Current() { return *dynamic_cast<TessaryApp*>(ZEP::GetApplication()); }

void TessaryApp::OnUnsavedDefault(void* app)
{
    static_cast<TessaryApp*>(app)->SendAppMessage(new UnsavedDefaultMessage);
}

void TessaryApp::HandleOtherMessage(ZEP::AppMessage* message)
{
    // A task already telling takes this refusal too.
    if (!dynamic_cast<UnsavedDefaultMessage*>(message) || !ZEP::EventIsSet(unsavedDefaultIdle))
        return;
    bool refused = false;
    ZEP::ErrorInfo* error = threadPool.RunTask(u"TellUnsavedDefaultTask", &TessaryApp::TellUnsavedDefaultTask,
                                               this, &unsavedDefaultIdle, &refused);
    if (error || refused)
        unsavedDefaultIdle.Set();
    ZEP::LogAndResetError(error);
}

void TessaryApp::TellUnsavedDefaultTask(void* app, ZEP::Event*)
{
    static_cast<TessaryApp*>(app)->productionStore.settings.TellUnsavedDefault();
}

void TessaryApp::StartFormQueue()
{
    if (WebFormHandler::queueQueryThread)
        return;
    WebFormHandler::queueQueryThread = new WebFormHandler::QueueQueryThread;
    if (ZEP::ErrorInfo* error = WebFormHandler::queueQueryThread->StartRunning()) {
        ZEP::LogAndResetError(error);
        delete WebFormHandler::queueQueryThread;
        WebFormHandler::queueQueryThread = nullptr;
    }
}

void TessaryApp::StopFormQueue()
{
    if (!WebFormHandler::queueQueryThread)
        return;
    WebFormHandler::queueQueryThread->BlockingStopRunning();
    delete WebFormHandler::queueQueryThread;
    WebFormHandler::queueQueryThread = nullptr;
}

void TessaryApp::Initialise()
{
    setUpIdle.Reset();
    ProxyApp::Initialise();
}

void TessaryApp::OnSettingsOpened()
{
    // The start's failures are told in the language chosen before, from the texts installed with
    // the program: the data folder may be out of reach. A reader of its own opens only what
    // exists, so nothing is written here.
    // Before a language is chosen (a first start), that of the locale.
    ZEP::AppConfig settings(configName, appName, dataFolder, false);
    String chosen;
    if (ZEP::ErrorInfo* missing = settings.CheckExists(true))
        delete missing;
    else
        chosen = settings.GetReadOnlyString(u"Application", u"Native");
    ZEP::Map<LanguageRecord, String> known("startLanguages");
    FillLanguageTable(known);
    if (known.Find(chosen) < 0)
        chosen = LocaleLanguage();
    if (chosen == u"English")
        return;
    String const sep = ZEP::BaseFile::GetDirSeparator();
    ZEP::ReadNativeStringFiles({InstalledWebFolder() + sep + chosen + sep + u"strings.txt"},
                               nativeStringsMap);
}

void TessaryApp::OnSetUpCompleted(bool ok)
{
    if (!ok) {
        // Told in a box, with what to do about a refused write; standard error has it already.
        // Where the data folder cannot take the box's page, the box writes it elsewhere.
        if (!setUpProblem.IsEmpty()) {
            std::unique_ptr<ZEP::ErrorInfo> const problem(ZEP::MakeError(setUpProblem));
            std::error_code unread;
            boxesAside = !std::filesystem::exists(
                ZEP::ToStdUTF8(localWebFolder + ZEP::BaseFile::GetDirSeparator() + u"styles.css"), unread);
            AskBox(StartupLoad::CannotStartText(*problem), true);
        }
        SendAppMessage(new ZEP::QuitAppMessage(ZEP::QuitAppMessage::kCannotGoOn));
        setUpIdle.Set();
        return;
    }
    StartFormQueue();
    startupLoad.RunLoadingTask();
    setUpIdle.Set();
}

void TessaryApp::PurgeTempPages()
{
    for (char16_t const* prefix : kTempPagePrefixes)
        PurgeNumberedFiles(prefix, u".htm", 0);
    PurgeNumberedFiles(u"http", u".dat", 0);
}

ZEP::SoapQueue* TessaryApp::CreateSoapQueue() { return new ZEP::SoapQueue; }

ZEP::HttpClient* TessaryApp::CreateHttpClient(String appName, String host, bool https)
{
    return new TessaryHttpClient(appName, host, https);
}

void TessaryApp::OnSuspend()
{
    if (RecordingLoopRunning())
        audio.StopRecordingLoop();
    audio.StopDevices();
}

// The devices open again with the next take or playback.
void TessaryApp::OnResume() { audio.ReplaceBackEnd(ZEP::CreateAudioManagerImp()); }

// Only the rehearsal loop is stopped here; the proxy's quitting flag is left alone.
void TessaryApp::PrepareToQuit()
{
    if (RecordingLoopRunning())
        audio.StopRecordingLoop();
}

bool TessaryApp::RecordingLoopRunning() { return audio.LoopRunning(); }

bool TessaryApp::CanExit() { return !RecordingLoopRunning() && threadPool.AppCanExit(); }

void TessaryApp::OnTabSelected(int tab)
{
    if (!tabsActive || tab < 1 || tab > 4)
        return;
    DisableTab(tab);
    switch (tab) {
    case 1:
        if (ReadToggle(u"LastViewed", u"Production", u"Job", u"Production") == u"Job")
            audioScreens.ShowAudioScreen(false);
        else
            mixerScreens.ShowCurrentProductionAudioScreen();
        break;
    case 2:
        if (RecordingLoopRunning())
            audio.StopRecordingLoop();
        helpPages.ShowHelp();
        break;
    case 3:
        editingPages.ShowOfficePage();
        break;
    default:
        ShowCustomisePage();
        break;
    }
}

ZEP::PageWriter TessaryApp::GetPageHeader(String title)
{
    return PageFrame::Header(title, LanguageTexts().Code());
}

ZEP::PageWriter TessaryApp::GetPageFooter()
{
    return PageFrame::Footer(LanguageTexts().HelpAt(), addresses.productWebAddress);
}
