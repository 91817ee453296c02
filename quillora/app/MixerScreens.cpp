// The director's mixer screens and the frame of every audio page.
#include "app/MixerScreens.h"

#include "app/TessaryApp.h"
#include "zeputil/ErrorLog.h"
#include "zeputil/Native.h"
#include "zeputil/TextUtils.h"

using ZEP::String;
using StringMap = ZEP::WebFormHandler::StringMap;

namespace {

// "<br />" and the scene being mixed, then a line break.
ZEP::PageWriter SceneAddition(AudioProfile const& audioProfile)
{
    ZEP::PageWriter text;
    // Placed by ShowAudioPage before the subtitle's closing "</p>".
    text << ZEP::newline << u"<br />" << audioProfile.Read(u"MixerScene");
    return text;
}

} // namespace

MixerScreens::MixerScreens(TessaryApp& app, ProductionStore& productionStore, AudioProfile& audioProfile,
                           RehearsalAudio& audio, HelpPages& helpPages)
    : app(app)
    , productionStore(productionStore)
    , audioProfile(audioProfile)
    , audio(audio)
    , helpPages(helpPages)
{
    // Starts set, so WaitForTasks does not block when no task has ever run.
    mixerTasksIdle.Set();
}

void MixerScreens::ShowCurrentProductionAudioScreen()
{
    // A pool task rather than a thread of its own, counted so that the application waits for it.
    {
        // The counter and the event change under one lock: the first task resets the event and the
        // last one sets it again.
        ZEP::CritSectionLock hold(&mixerTaskSection);
        if (mixerTasks++ == 0)
            mixerTasksIdle.Reset();
    }
    bool refused = false;
    // The page is built on a pool thread, from ShowMixerScreen.
    ZEP::ErrorInfo* error = app.threadPool.RunTask(u"LocalThread", &MixerScreenTask, this, nullptr, &refused);
    // A task that fails to start or is refused never runs, so its count is taken back here.
    if (error || refused)
        MixerTaskEnded();
    if (error)
        ZEP::LogAndResetError(error);
}

void MixerScreens::MixerScreenTask(void* screens, ZEP::Event*)
{
    MixerScreens& self = *static_cast<MixerScreens*>(screens);
    self.ShowMixerScreen();
    // The count falls only after the page has been built.
    self.MixerTaskEnded();
}

void MixerScreens::MixerTaskEnded()
{
    ZEP::CritSectionLock hold(&mixerTaskSection);
    if (--mixerTasks == 0)
        mixerTasksIdle.Set();
}

void MixerScreens::ShowMixerScreen()
{
    // Without a production, and only while the tabs are active, the help is shown after the box,
    // and any recording loop is stopped first.
    if (!productionStore.currentProduction) {
        if (app.AskBox(
                ZEP::NATIVE(u"A production must be created or a job loaded before audio can be recorded or "
                            u"played"),
                true) < 0 ||
            !app.tabsActive)
            return;
        app.DisableTab(2);
        if (audio.LoopRunning())
            audio.StopRecordingLoop();
        helpPages.ShowHelp();
        return;
    }
    ZEP::VArray<String> characters;
    GetMixedCharacters(characters);
    // With no mixable characters, the recordings progress page is shown instead.
    if (characters.Size() == 0) {
        app.ShowRecordingsProgressPage();
        return;
    }
    app.DisableTab(app.tabStates[1]);
    String const screen = audioProfile.Read(u"CurrentMixerScreen", u"0");
    // Only a single digit from 0 to 5 is accepted. Anything else, such as "7" or "12", is logged
    // and reset to screen 0.
    int number = screen.Len() == 1 && screen[0] >= u'0' && screen[0] <= u'5' ? screen[0] - u'0' : -1;
    if (number < 0) {
        ZEP::ErrorInfo* note = ZEP::MakeError(String(u"Unknown mixer screen ") + screen);
        ZEP::LogAndResetError(note);
        audioProfile.Write(u"CurrentMixerScreen", u"0");
        number = 0;
    }
    switch (number) {
    case 0:
        ShowMixAudioSelectionPage();
        break;
    case 1:
        // Hides the spoken-line page's "useline" part until an unmixed line has played.
        hideUseLine = true;
        ShowMixCharacterSelectionPage(false);
        break;
    case 2:
        ShowMixSpokenLinePage(false);
        break;
    case 3:
        ShowMixPlayLinesPage();
        break;
    case 4:
        ShowMixCharacterSelectionPage(true);
        break;
    default:
        ShowMixSpokenLinePage(true);
        break;
    }
}

void MixerScreens::ShowMixAudioSelectionPage()
{
    ProductionRecord const* production = productionStore.currentProduction.get();
    if (!production)
        return;
    StringMap values("mixaudioselection");
    // With no scene in the profile, the first scene of the production is chosen; with no scenes at
    // all, none is.
    String const first = production->Scenes.Size() > 0 ? production->Scenes[0] : String();
    values.Add(u"ChosenScene", audioProfile.Read(u"MixerScene", first));
    // Each scene becomes an option of the ChosenScene select, inserted at the place MarkedClose
    // gives. If MarkedClose finds nothing, the list stays empty.
    ShowAudioPage(u"mixaudioselection", production, ZEP::PageWriter(), values, 12, [&](String& html) {
        int const end = ZEP::MarkedClose(html, u"name=\"ChosenScene\"", u"</select>");
        if (end < 0)
            return;
        ZEP::PageWriter options;
        for (size_t i = 0; i < production->Scenes.Size(); ++i)
            options << u"<option>" << production->Scenes[i] << u"</option>" << ZEP::newline;
        ZEP::InsertMarkup(html, static_cast<size_t>(end), options);
    });
}

void MixerScreens::ShowMixCharacterSelectionPage(bool insertion)
{
    ZEP::VArray<String> characters;
    GetMixedCharacters(characters);
    ShowAudioPage(
        insertion ? u"mixcharacterselection2" : u"mixcharacterselection",
        productionStore.currentProduction.get(), SceneAddition(audioProfile), StringMap("mixcharacters"),
        insertion ? 16 : 13, [&](String& html) {
            // The buttons go before this exact template text; if it is missing, the page shows no
            // character buttons.
            int const at = html.Find(u"<br /> <br /><input class=\"standardbutton\"");
            if (at < 0)
                return;
            ZEP::PageWriter buttons;
            for (size_t i = 0; i < characters.Size(); ++i)
                buttons << u"<input class=\"standardbutton\" type=\"submit\" name=\"Decision\" value=\""
                        << characters[i] << u"\" /> &nbsp; &nbsp;" << ZEP::newline;
            ZEP::InsertMarkup(html, static_cast<size_t>(at), buttons);
        });
}

void MixerScreens::ShowMixSpokenLinePage(bool insertion)
{
    String const character = audioProfile.Read(u"MixerCharacter");
    bool const hide = hideUseLine;
    ShowAudioPage(
        insertion ? u"mixspokenline2" : u"mixspokenline", productionStore.currentProduction.get(),
        SceneAddition(audioProfile), StringMap("mixspokenline"), insertion ? 17 : 14, [&](String& html) {
            // Adds the character's name to the paragraph marked "linescharacter".
            int const heading = ZEP::MarkedClose(html, u"id=\"linescharacter\"", u"</p>");
            if (heading >= 0)
                ZEP::InsertMarkup(html, static_cast<size_t>(heading), ZEP::PageWriter() << u" " << character);
            if (!hide)
                return;
            String const useLine(u"<span id=\"useline\">");
            int const use = html.Find(useLine);
            // Cuts from the span's opening through its "</span>"; if either is not found, the page
            // is left whole.
            int const end = ZEP::MarkedClose(html, u"id=\"useline\"", u"</span>");
            if (use >= 0 && end >= 0)
                html = html.Left(static_cast<size_t>(use)) +
                    html.Mid(static_cast<size_t>(end) + String(u"</span>").Len());
        });
}

void MixerScreens::ShowMixPlayLinesPage()
{
    ShowAudioPage(u"mixplaylines", productionStore.currentProduction.get(), SceneAddition(audioProfile),
                  StringMap("mixplaylines"), 15);
}

void MixerScreens::GetMixedCharacters(ZEP::VArray<String>& characters)
{
    characters.DestroyAll();
    if (productionStore.currentProduction)
        productionStore.nextLines.ListMixableCharacters(characters);
}

// Loads the template with its subtitle, adds the addition, applies edit, and shows the page with
// values. helpScreen becomes currentHelpScreen, so Help opens section helpScreen - 1, e.g. 12
// opens section 11.
void MixerScreens::ShowAudioPage(String page, ProductionRecord const* record, ZEP::PageWriter const& addition,
                                 StringMap const& values, int helpScreen,
                                 std::function<void(String&)> const& edit)
{
    String html;
    app.LoadPageWithSubtitle(html, app.LocalTemplatePath(page), record);
    // An unreadable template shows nothing and leaves currentHelpScreen as it was.
    if (html.IsEmpty())
        return; // logged by the read
    if (!addition.IsEmpty()) {
        int const subtitle = html.Find(u"subtitle-text");
        int const close = subtitle < 0 ? -1 : html.Find(u"</p>", static_cast<size_t>(subtitle));
        if (close >= 0)
            ZEP::InsertMarkup(html, static_cast<size_t>(close), addition);
    }
    if (edit)
        edit(html);
    // A helpScreen of 0 or less keeps the help screen already chosen.
    if (helpScreen > 0)
        helpPages.currentHelpScreen = helpScreen;
    app.ShowFormattedPage(html, &values);
}

void MixerScreens::WaitForTasks()
{
    // A mixer screen task handed over before the pool closed builds its page, or sees the quit
    // and ends, before anything it uses goes; taking its lock once more lets the last one leave it.
    ZEP::SVArray<ZEP::Event*, ZEP::Event*> mixer;
    mixer.Add(&mixerTasksIdle);
    // Waits with no time limit until the count of tasks is zero.
    ZEP::WaitOnEvents(mixer, -1);
    {
        // The event is set while the lock is held, so taking the lock once here waits until the
        // task that set it has left MixerTaskEnded.
        ZEP::CritSectionLock hold(&mixerTaskSection);
    }
}
