// The start after the set-up, and the first run's shared steps.
#include "app/StartupLoad.h"

#include "app/TessaryApp.h"
#include "audio/AudioManagerImp.h"
#include "framework/AppMessage.h"
#include "store/ServiceEndpoints.h"
#include "zepgen/Encodings.h"
#include "zepgen/Files.h"
#include "zeputil/AppConfig.h"
#include "zeputil/ErrorLog.h"
#include "zeputil/Native.h"
#include "zeputil/SystemHelpers.h"
#include "zepxml/HttpClient.h"

#include <cstdio>
#include <memory>

using ZEP::ErrorInfo;
using ZEP::String;
using ZEP::WebFormHandler;

StartupLoad::StartupLoad(TessaryApp& app, ProductionStore& productionStore, RehearsalAudio& audio,
                         Speakers& speakers, HelpPages& helpPages, DisplayWait& displayWait)
    : app(app)
    , productionStore(productionStore)
    , audio(audio)
    , speakers(speakers)
    , helpPages(helpPages)
    , displayWait(displayWait)
{
    // The event starts signalled, so WaitUntilIdle returns at once until RunLoadingTask resets it.
    loadingIdle.Set();
}

void StartupLoad::WaitUntilIdle()
{
    ZEP::SVArray<ZEP::Event*, ZEP::Event*> waited;
    waited.Add(&loadingIdle);
    // Waits with no time limit until loadingIdle is signalled.
    ZEP::WaitOnEvents(waited, -1);
}

// Returns the first-run step, or 0 when there is no config or the stored entry cannot be read as a
// number. AppLoadingTask maps each step to a page.
int StartupLoad::ReadOpeningScreen()
{
    if (!app.appConfig)
        return 0;
    int step = 0;
    if (ErrorInfo* error = app.appConfig->TestProfileNumber(u"Application", u"Opening Screen", step, u"0")) {
        // A damaged entry starts the first run again rather than skipping it.
        ZEP::LogAndResetError(error);
        return 0;
    }
    return step;
}

void StartupLoad::WriteOpeningScreen(int step)
{
    if (!app.appConfig)
        return;
    String value;
    value << step;
    productionStore.settings.WriteProfile(u"Opening Screen", value);
}

String StartupLoad::DeviceIdentity(String email) const
{
    // Tester addresses get the fixed tester device. Any other address gets the MD5 digest of the
    // UTF-8 device identifier.
    if (app.addresses.IsTesterAddress(email))
        return app.addresses.testerDevice;
    std::string const id = ZEP::ToStdUTF8(ZEP::GetFixedDeviceIdentifier());
    ZEP::Encrypter md5;
    return md5.md5_undeletable(reinterpret_cast<unsigned char const*>(id.data()), id.size());
}

// Prepares the application state on the calling thread, then hands the rest of the start to
// AppLoadingTask on the thread pool.
void StartupLoad::RunLoadingTask()
{
    app.PatchStyleSheet();
    app.setUpComplete = true;
    if (app.appConfig && app.appConfig->GetString(u"Application", u"AppleTester", u"no") == u"yes" &&
        app.httpClient)
        app.httpClient->AddUrlPrefix(u"test/");
    TessaryApp::FillLanguageTable(app.languageTable);
    // The language chosen is kept even where the first run's step was lost with a damaged file.
    if (app.appConfig) {
        String const chosen = app.appConfig->GetReadOnlyString(u"Application", u"Native");
        // A stored language is used only if it is in the language table. Otherwise, or with no
        // config, the language falls back to English when empty.
        if (app.languageTable.Find(chosen) >= 0)
            app.language = chosen;
    }
    if (app.language.IsEmpty())
        app.language = u"English";
    if (app.appConfig)
        speakers.skipping = app.appConfig->GetString(u"Application", u"Skipping Voices", u"yes") == u"yes";
    if (app.appConfig) {
        app.userEmail = app.appConfig->GetString(u"UserDetails", u"Email", String());
        app.deviceCode = app.appConfig->GetString(u"UserDetails", u"DeviceID", String());
    }
    app.personalDetailsPage.ReadUserName();
    app.DisableTab(app.tabStates[0]);
    // loadingIdle is reset before the task is handed over, together with the event. If the pool
    // fails or refuses, it is set again so WaitUntilIdle cannot block forever.
    loadingIdle.Reset();
    bool refused = false;
    ErrorInfo* error = app.threadPool.RunTask(u"AppLoadingTaskTask", &StartupLoad::AppLoadingTask, this,
                                              &loadingIdle, &refused);
    if (error || refused)
        loadingIdle.Set();
    ZEP::LogAndResetError(error);
}

// Returns the step unchanged when no settings file was set aside. Otherwise it may move the step
// back, restores the language from the locale, and shows one box per damaged file.
int StartupLoad::TellSetAsideSettings(int step)
{
    std::vector<ZEP::SetAsideSettings> const damaged = ZEP::TakeSetAsideSettings();
    if (damaged.empty())
        return step;
    // The first run goes on from what was read: a registration whose account was lost is done
    // again, in the language kept, and the user is told so.
    bool const registered = !app.userEmail.IsEmpty() && !app.deviceCode.IsEmpty();
    bool const chosen = app.appConfig &&
        app.languageTable.Find(app.appConfig->GetReadOnlyString(u"Application", u"Native")) >= 0;
    // An unregistered user past step 3 goes back to registration. For example, step 5 without
    // e-mail or device code becomes 2 and is stored. Step 3, or any step of a registered user,
    // stays as it is.
    int const resumed = !registered && step > 3 ? 2 : step;
    if (resumed != step)
        WriteOpeningScreen(resumed);
    // Only when no valid language was stored, English was the fallback, and the locale names a
    // different language.
    if (!chosen && app.language == String(u"English") && TessaryApp::LocaleLanguage() != app.language) {
        // The language was lost with the file and the start took English for want of it: the box
        // speaks the user's own, as the environment gives it.
        app.language = TessaryApp::LocaleLanguage();
        app.LoadNativeStrings(app.language);
    }
    String lost = ZEP::NATIVE(u"The settings read from it before the damage are kept; the others are "
                              u"back to their defaults.");
    // Nothing of the first run read: whatever registration there was went with the file.
    if (!registered && (step > 3 || step == 0))
        lost << u"\n"
             << ZEP::NATIVE(u"The registration of this computer was lost with it: register again with "
                            u"your e-mail address, and enter the new device code that is e-mailed to you.");
    for (ZEP::SetAsideSettings const& file : damaged) {
        ErrorInfo* logged =
            ZEP::MakeError(String(u"Damaged settings file ") + file.file + u" kept as " + file.keptAs);
        ZEP::LogAndResetError(logged);
        app.AskBox(ZEP::NATIVE(u"A file could not be read:") + u" " + file.file + u"\n" +
                       ZEP::NATIVE(u"It is kept as") + u" " + file.keptAs + u"\n" + lost,
                   true);
    }
    return resumed;
}

// Runs on the pool thread started by RunLoadingTask, with argument pointing to the StartupLoad.
void StartupLoad::AppLoadingTask(void* argument, ZEP::Event*)
{
    auto& self = *static_cast<StartupLoad*>(argument);
    TessaryApp& app = self.app;
    // A problem with the service addresses ends the start before the first-run step is even read,
    // and the app quits with kCannotGoOn.
    if (!app.addresses.problem.IsEmpty()) {
        // Told before any translations are loaded: in the words of the language table.
        LanguageRecord const& texts = app.LanguageTexts();
        app.AskBox(app.addresses.Problem(texts.settingRefusals[0], texts.settingRefusals[1]), true,
                   texts.Ok());
        app.SendAppMessage(new ZEP::QuitAppMessage(ZEP::QuitAppMessage::kCannotGoOn));
        return;
    }
    int step = self.ReadOpeningScreen();
    ZEP::DiscardError(app.displayWait.Begin(TessaryApp::kAppName)); // cannot fail
    // The box of a damaged settings file uses the table installed with the program, in the
    // language that was read.
    app.LoadNativeStrings(app.language);
    step = self.TellSetAsideSettings(step);

    // Steps after registration need the translations. If they fail to load, the wait display ends,
    // the message goes to standard error and a box, and the app quits.
    if (step > 3) {
        if (ErrorInfo* error = app.LoadTranslations(app.language)) {
            app.displayWait.EndAll();
            // Told on standard error too, as a failed set-up is.
            std::unique_ptr<ErrorInfo> const problem(error);
            std::fprintf(stderr, "%s cannot start: %s\n", ZEP::ToStdUTF8(app.appName).c_str(),
                         ZEP::ToStdUTF8(problem->Text()).c_str());
            app.AskBox(CannotStartText(*problem), true);
            app.SendAppMessage(new ZEP::QuitAppMessage(ZEP::QuitAppMessage::kCannotGoOn));
            return;
        }
    }

    WebFormHandler::StringMap values("param_name_value_pairs3");
    values.SetCapacityIncrease(61);
    String page;
    // Steps 0 to 3 and 5 show a page template. Step 4 shows personal details at once. Any other
    // value, including negatives, goes on to LoadStartupData.
    switch (step) {
    case 0:
        page = u"native.htm";
        break;
    case 1:
        page = String(u"title_") + app.language + u".htm";
        break;
    case 2:
        page = String(u"register1_") + app.language + u".htm";
        // A known e-mail is passed in values so the registration form is filled in.
        if (!app.userEmail.IsEmpty())
            values.Add(String(u"Email"), app.userEmail);
        break;
    case 3:
        page = String(u"devicecode_") + app.language + u".htm";
        break;
    case 4:
        app.displayWait.End();
        app.personalDetailsPage.ShowPersonalDetailsOrRetry();
        return;
    case 5:
        page = String(u"tandc_") + app.language + u".htm";
        break;
    default:
        self.LoadStartupData(false);
        return;
    }

    String html = WebFormHandler::FillTemplate(
        WebFormHandler::ReadTemplateFile(app.localWebFolder + ZEP::BaseFile::GetDirSeparator() + page),
        values, String());
    {
        // The filled page is handed to the wait display under its section lock, with nesting reset
        // to zero. The task then blocks with no time limit until the display signals doneEvent.
        ZEP::CritSectionLock hold(&DisplayWait::Section());
        app.displayWait.followOnPage = html;
        app.displayWait.nestingCounter = 0;
    }
    ZEP::SVArray<ZEP::Event*, ZEP::Event*> done;
    done.Add(&app.displayWait.doneEvent);
    ZEP::WaitOnEvents(done, -1);
}

void StartupLoad::LoadHelpPages()
{
    helpPages.LoadFaqPages();
    helpPages.currentHelpScreen = 11;
}

// With skipChecks true, the microphone check is skipped and the load continues even when the audio
// devices fail to start.
void StartupLoad::LoadStartupData(bool skipChecks)
{
    if (!skipChecks && !CheckMicrophonePermission())
        return;

    DisplayWait::SetMessage(ZEP::NATIVE(u"Loading help"));
    LoadHelpPages();

    DisplayWait::SetMessage(ZEP::NATIVE(u"Starting audio devices"));
    if (!audio.StartAudioDevices() && !skipChecks)
        return;

    DisplayWait::SetMessage(ZEP::NATIVE(u"Loading productions and jobs"));
    productionStore.RemoveStaleTemporaries();
    productionStore.productions.Load();
    productionStore.jobs.Load();

    ErrorInfo* opened = nullptr;
    // ReadToggle defaults to Production here, so the last production is reopened unless Job was
    // stored.
    if (app.ReadToggle(u"LastViewed", u"Production", u"Job", u"Production") == u"Production") {
        String name = app.appConfig
            ? app.appConfig->GetString(u"Application", u"OriginalProduction", String())
            : String();
        String code = app.appConfig
            ? app.appConfig->GetString(u"Application", u"OpenProductionCode", String())
            : String();
        // With no stored production, the first listed entry is opened and its name remembered. Its
        // code is not written.
        if (name.IsEmpty() && productionStore.productions.entries.Size() > 0) {
            name = productionStore.productions.entries[0].originalName;
            code = productionStore.productions.entries[0].code;
            if (app.appConfig)
                productionStore.settings.WriteProfile(u"OriginalProduction", name);
        }
        if (!name.IsEmpty())
            opened = productionStore.OpenProduction(name, code);
    } else {
        String const job =
            app.appConfig ? app.appConfig->GetString(u"Application", u"Job", String()) : String();
        opened = productionStore.OpenJob(job);
    }
    // A failure to open is only logged, and the start goes on.
    ZEP::LogAndResetError(opened);

    audio.SetRecordingScript(app.ReadToggle(u"RecordingScript", u"yes", u"no", u"no") == u"yes");

    app.ReadStringList(u"MixUpdateInfo", app.mixUpdateList);
    app.mixerScreens.hideUseLine = true;

    // When voices are skipped, End is used rather than EndAll, and the start page follows.
    if (speakers.skipping) {
        displayWait.End();
        app.ShowStartPage();
        return;
    }
    DisplayWait::SetMessage(ZEP::NATIVE(u"Loading voices"));
    String page;
    bool const ready = speakers.LoadVoices(app.language, page);
    // Whether voices were found or not, the wait display ends before either page is shown.
    displayWait.EndAll();
    if (ready)
        app.ShowStartPage();
    else
        app.WriteAndShowTempPage(page, u"tmp", true);
}

// Returns true when there is no config or the stored entry is anything but "no". The entry
// defaults to "no", so the check runs until permission is recorded.
bool StartupLoad::CheckMicrophonePermission()
{
    if (!app.appConfig || app.appConfig->GetString(u"Application", u"MicPermissionGranted", u"no") != u"no")
        return true;
    bool asked = false;
    ZEP::AudioManagerImp* backEnd = audio.BackEnd();
    if (!backEnd || backEnd->PreemptiveMicrophonePermissionGranted(asked)) {
        productionStore.settings.WriteProfile(u"MicPermissionGranted", u"yes");
        // Permission already held without a prompt lets the load continue. A prompt answered now
        // only takes effect after a restart, so the app asks to quit and the load stops.
        if (!asked)
            return true;
        displayWait.EndAll();
        int const answer =
            app.AskBox(ZEP::NATIVE(u"Thank you for giving permission to use the microphone. Hit OK and "
                                   u"then restart the app to activate the microphone for the "
                                   u"Quillora app."),
                       true);
        if (answer >= 0)
            app.SendAppMessage(new ZEP::QuitAppMessage);
        return false;
    }
    // Permission refused: the user is told and the app quits with kCannotGoOn.
    displayWait.EndAll();
    app.AskBox(
        ZEP::NATIVE(u"Quillora requires your permission to use the microphone for recording play scripts. "
                    u"Change the permission in your device settings, hit OK and then restart the Quillora "
                    u"app to activate the microphone."),
        true);
    app.SendAppMessage(new ZEP::QuitAppMessage(ZEP::QuitAppMessage::kCannotGoOn));
    return false;
}

void StartupLoad::ShowFirstRunPage(WebFormHandler& handler, String page, char16_t const* prefix,
                                   WebFormHandler::StringMap const& values)
{
    // An error from showing the page is logged, not returned.
    String shown;
    ErrorInfo* error = handler.ShowTemplatePage(
        shown, prefix, values, app.localWebFolder + ZEP::BaseFile::GetDirSeparator() + page, String());
    ZEP::LogAndResetError(error);
}

String StartupLoad::CannotStartText(ZEP::ErrorInfo const& problem)
{
    String text = ZEP::NATIVE(u"The program cannot start:") + u"\n" + problem.Text();
    String const advice = DamagedFiles::WriteProblemText(problem);
    // Advice from DamagedFiles follows the error text only when it has any.
    if (!advice.IsEmpty())
        text << u"\n" << advice;
    return text;
}

ErrorInfo* StartupLoad::ShowRegisteredPersonalDetails(WebFormHandler& handler)
{
    // Translations are loaded first, and their error goes back to the handler unchanged.
    if (ErrorInfo* error = app.LoadTranslations(app.language))
        return error;
    // Step 4 is stored before the page is built, so a later start resumes at the personal details.
    WriteOpeningScreen(4);
    String page;
    // A build failure is logged, and the handler gets a general translated message instead.
    if (ErrorInfo* error = app.personalDetailsPage.BuildPersonalDetailsPage(page, false)) {
        ZEP::LogAndResetError(error);
        return ZEP::MakeError(ZEP::NATIVE(u"Problem obtaining personal details"));
    }
    String path;
    return handler.ShowPage(path, u"opening", page);
}
