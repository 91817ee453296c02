// The application object of the program: the proxy of the application framework with the
// program's form handlers, production store, please-wait page and user details. It is made on
// the main thread before the main window exists; the rest of the start arrives through
// OnSetUpCompleted on the start-up thread.
#pragma once

#include <functional>
#include <memory>

#include "app/ActionFormHandler.h"
#include "app/AudioDevicesFormHandler.h"
#include "app/AudioProfile.h"
#include "app/AudioScreens.h"
#include "app/BuiltInAddresses.h"
#include "app/DeviceCodeFormHandler.h"
#include "app/DisplayWait.h"
#include "app/EditingPages.h"
#include "app/FaqHandler.h"
#include "app/HelpPages.h"
#include "app/InstallVoicesFormHandler.h"
#include "app/LanguageRecord.h"
#include "app/MixerActionsFormHandler.h"
#include "app/MixerScreens.h"
#include "app/NativeFormHandler.h"
#include "app/PersonalDetailsPage.h"
#include "app/PersonalFormHandler.h"
#include "app/PersonnelEmailFormHandler.h"
#include "app/PlayerActionsFormHandler.h"
#include "app/ProblemFormHandler.h"
#include "app/ProductionCreationFormHandler.h"
#include "app/RecordingActionsFormHandler.h"
#include "app/RegisterFormHandler.h"
#include "app/RehearsalAudio.h"
#include "app/RoleChangeFormHandler.h"
#include "app/Speakers.h"
#include "app/StartFormHandler.h"
#include "app/StartupLoad.h"
#include "app/TandCFormHandler.h"
#include "app/TessaryScreens.h"
#include "app/TitleFormHandler.h"
#include "app/VoiceChoiceFormHandler.h"
#include "framework/ProxyApp.h"
#include "framework/WebFormHandler.h"
#include "store/ProductionStore.h"

class TessaryApp : public ZEP::ProxyApp {
public:
    static constexpr char16_t kAppName[] = u"Quillora";
    static constexpr char kPoolName[] = "Quillora main thread pool";

    // The GUI implementation comes from makeImp (the program's over JUCE, or the tests' headless
    // one); the built-in addresses from the configuration store.
    explicit TessaryApp(ImpFactory const& makeImp);
    TessaryApp(ImpFactory const& makeImp, BuiltInAddresses const& addresses);
    ~TessaryApp() override;

    // ---- operations of the proxy replaced here
    void Initialise() override;
    void OnSetUpCompleted(bool ok) override;
    void OnSettingsOpened() override;
    void PurgeTempPages() override;
    ZEP::SoapQueue* CreateSoapQueue() override;
    ZEP::HttpClient* CreateHttpClient(ZEP::String appName, ZEP::String host, bool useHttps) override;
    void OnSuspend() override;
    void OnResume() override;
    void PrepareToQuit() override;
    void OnTabSelected(int tab) override;
    bool CanExit() override;
    ZEP::PageWriter GetPageHeader(ZEP::String title) override;
    ZEP::PageWriter GetPageFooter() override;
    // Puts the product's web address into the footers of the installed pages that end with
    // "Info and help at: " (in any language).
    void AfterInstallLocalWeb() override;

    // The tab names in English, translated as the tab buttons are updated.
    void SetUpTabs();

    // ---- page builders
    // The template read as text, with "<br />", CR LF and the record's Name (escaped) put before
    // the "</p>" that follows "subtitle-text"; empty (logged) when the template cannot be read.
    ZEP::String& LoadPageWithSubtitle(ZEP::String& out, ZEP::String templatePath,
                                      ProductionRecord const* record);
    // Fills html from values when given, wraps it to the browser's width and shows it as a
    // temporary page "tmp" that becomes the current page.
    void ShowFormattedPage(ZEP::String html, ZEP::WebFormHandler::StringMap const* values = nullptr);
    // Reads the Local Web page and shows it with ShowFormattedPage; a read error is logged.
    void ShowLocalTemplatePage(ZEP::String page, ZEP::WebFormHandler::StringMap const* values = nullptr);
    // Writes html as a temporary page "tmp" without wrapping, makes it current and shows it.
    void ShowUnwrappedPage(ZEP::String html);
    // The Local Web folder, a separator and the page "<page>_<language>.htm".
    ZEP::String LocalTemplatePath(ZEP::String page) const;
    // The width in characters that pages are wrapped to.
    int PageWidthInCharacters();
    // A profile entry of "Application" that must read optionA or optionB; the default otherwise.
    ZEP::String ReadToggle(char16_t const* entry, char16_t const* optionA, char16_t const* optionB,
                           char16_t const* defaultValue);

    void ShowPleaseWaitPage();
    void ShowStartPage();
    void ShowCustomisePage();
    // role: 1 director, 2 actor, 3 both, 4 crew, anything else "next".
    void ShowWhatToDoPage(int role);
    void ShowProductionsPage();
    void ShowJobsPage();
    // The director's page of the open production's recordings: updates to collect, recordings
    // collected, roles to remind; the customise page without a production.
    void ShowRecordingsProgressPage();
    // True when the user has neither a production nor a job.
    bool HasNoProductionOrJob() const;

    // ---- mix downloads
    // The entry "<production> <date> - <time>" replaces the first entry of the mix-update list
    // that contains the production, else is appended; the list is written as "MixUpdateInfo".
    void RecordMixUpdateTime(ZEP::String production);

    // ---- office report
    // The report of the open job (profile "LastViewed" not "Production") or production in the
    // page "officereport", with the production's action buttons.
    void ShowOfficeReportPage();

    // ---- first run and start-up load
    // The application object of the process, for its form handlers.
    static TessaryApp& Current();
    // Sends a request of the service and waits; its error is logged and answered with an error
    // of its text as FailedRequestText tells it, nothing answering told as NoAnswer, any other
    // failure by its cause after lead (by default, that the request to the service failed).
    [[nodiscard]] ZEP::ErrorInfo* SendRequest(ZEP::SoapHandle const& request,
                                              ZEP::String const& lead = ZEP::String());
    // What a request that nothing answered is told as, in the words of the language table (the
    // first run asks before translations are there): for the local service, that it is not
    // running and how to start it; otherwise that the Internet connection is to be checked.
    ZEP::String NoAnswer(ZEP::String const& inLanguage) const;
    // One record for each of the six interface languages, each name map in column order.
    static void FillLanguageTable(ZEP::Map<LanguageRecord, ZEP::String>& table);
    // The record of a language; English for a language without one.
    LanguageRecord const& LanguageTexts(ZEP::String const& name) const;
    LanguageRecord const& LanguageTexts() const { return LanguageTexts(language); }
    // The English name of the language whose own name ends the label; empty when none.
    ZEP::String LanguageFromLabel(ZEP::String label) const;
    // The English name of the user's language as the environment gives it (LANGUAGE's list
    // unless the locale is "C" or "POSIX", then LC_ALL, LC_MESSAGES or LANG, the first set), when
    // it is one of the six; else English.
    static ZEP::String LocaleLanguage();
    // Makes the translations of language available (fetched only when "Downloads" has no good
    // bundle), loads them and sets up the tabs; the error text tells the failure as
    // FailedRequestText does.
    [[nodiscard]] ZEP::ErrorInfo* LoadTranslations(ZEP::String language);
    [[nodiscard]] ZEP::ErrorInfo* UnpackTranslations(ZEP::String language);
    [[nodiscard]] ZEP::ErrorInfo* FetchTranslations(ZEP::String language);

    // The temporary-page prefixes purged at start and at the end.
    static constexpr char16_t const* kTempPagePrefixes[9] = {u"apphelp",  u"displaywait", u"faqhelp",
                                                             u"help",     u"homescreen",  u"opening",
                                                             u"progress", u"tabchange",   u"tmp"};

    BuiltInAddresses const addresses;
    // The tab states that pages hand to DisableTab, by position.
    int tabStates[9] = {0, 1, 2, 3, 4, 141, 139, 133, 131};
    // Minimum width, width, maximum width, minimum height, height, maximum height.
    int windowGeometry[6] = {480, 640, 900, 700, 950, 1200};

    // Speech runs while the application exists: started before any handler, ended last.
    struct SpeechRunning {
        SpeechRunning();
        ~SpeechRunning();
    } speech;
    // The speech objects and the chosen voices.
    Speakers speakers{*this};

    // The form handlers, in the order of their construction.
    NativeFormHandler nativeForm;
    TitleFormHandler titleForm;
    RegisterFormHandler registerForm;
    DeviceCodeFormHandler deviceCodeForm;
    PersonalFormHandler personalForm;
    TandCFormHandler tandcForm;
    ActionFormHandler actionForm;
    VoiceChoiceFormHandler voiceChoiceForm;
    FaqHandler faqForm{helpPages};
    StartFormHandler startForm;
    ProblemFormHandler problemForm;
    InstallVoicesFormHandler installVoicesForm;
    AudioDevicesFormHandler audioDevicesForm;
    ProductionCreationFormHandler productionCreationForm;
    RoleChangeFormHandler roleChangeForm;
    RecordingActionsFormHandler recordingActionsForm;
    MixerActionsFormHandler mixerActionsForm;
    PersonnelEmailFormHandler personnelEmailForm;
    PlayerActionsFormHandler playerActionsForm;

    ZEP::String userEmail;
    ZEP::String deviceCode;
    ZEP::String language{u"English"};
    ZEP::Map<LanguageRecord, ZEP::String> languageTable{"hardCodedLanguagesDataMap"};
    ProductionStore productionStore;
    // The entries of the audio screens.
    AudioProfile audioProfile{*this, productionStore};
    HelpPages helpPages{*this};
    RehearsalAudio audio{*this};
    MixerScreens mixerScreens{*this, productionStore, audioProfile, audio, helpPages};
    AudioScreens audioScreens{*this, productionStore, audioProfile, audio, mixerScreens};
    EditingPages editingPages{*this, productionStore};
    PersonalDetailsPage personalDetailsPage{*this, productionStore, userEmail, deviceCode};
    DisplayWait displayWait;
    StartupLoad startupLoad{*this, productionStore, audio, speakers, helpPages, displayWait};
    // What the store's exchanges show (the store is given it at construction).
    TessaryScreens exchangeScreens{*this};
    bool tabsActive = false;
    ZEP::VArray<ZEP::String, ZEP::String> mixUpdateList;
    // The one thread that serves the pages' forms, started once set-up is done; none when it is
    // running already (every application of the process shares it).
    void StartFormQueue();

private:
    // Set while no start-up thread is on its way to OnSetUpCompleted.
    ZEP::Event setUpIdle{true};
    // True while the rehearsal loop records or plays.
    bool RecordingLoopRunning();
    // A default that a settings read wrote back and the store refused: the reading thread only
    // posts the news; the message thread hands the telling to a pool task (set while none runs),
    // which tells each refusal kept as a failed settings write is told.
    ZEP::Event unsavedDefaultIdle{true};
    static void OnUnsavedDefault(void* app);
    static void TellUnsavedDefaultTask(void* app, ZEP::Event* stop);
    void HandleOtherMessage(ZEP::AppMessage* message) override;
    void StopFormQueue();
};
