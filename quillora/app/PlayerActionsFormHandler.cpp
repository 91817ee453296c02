/*
 * Handles the line player's form: starting, pausing and continuing the rehearsal scene, prompting,
 * changing playback options and skipping lines. Skip Line and Jump Back presses are counted in
 * skipCount. SkipManagementTask applies them together on the thread pool once no press has come
 * for skipQuietMs. skipLock orders that task against other form presses, which cancel pending
 * skips through skipCancel. RebuildList builds the play list from the audio profile and hands it
 * to audio.sceneLines under audio.lock; listStale marks option changes that need a rebuild before
 * Continue Scene. CheckParameters sets promptAllowed, which HandleForm then reads.
 */
#include "app/PlayerActionsFormHandler.h"

#include "app/FormFields.h"
#include "app/TessaryApp.h"
#include "zeputil/AppConfig.h"
#include "zeputil/ErrorLog.h"
#include "zeputil/Native.h"
#include "zeputil/SystemHelpers.h"

using ZEP::NATIVE;
using ZEP::String;

namespace {

// Reads up to six decimal digits. Empty text, longer text, or any other character (a sign or a
// space too) gives fallback. For example, "12" gives 12, while "-1" and "1234567" give fallback.
int Number(String const& text, int fallback)
{
    if (text.IsEmpty() || text.Len() > 6)
        return fallback;
    int value = 0;
    for (size_t i = 0; i < text.Len(); ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            return fallback;
        value = value * 10 + (text[i] - u'0');
    }
    return value;
}

// A play list built on the thread pool.
struct ListBuild {
    ProductionStore& store;
    PlaybackScript::PlaybackList& list;
    String scene;
    String character;
    int cues;
    bool mathetic;

    void Run() { store.playback.BuildPlaybackList(list, scene, character, cues, mathetic); }
    static void Task(void* argument, ZEP::Event*) { static_cast<ListBuild*>(argument)->Run(); }
};

} // namespace

// skipIdle starts set. It is the event handed to the pool with each skip task, and the destructor
// waits on it.
PlayerActionsFormHandler::PlayerActionsFormHandler()
    : ZEP::WebFormHandler(u"player_placeholder.htm", u"lineplayer.htm")
{
    skipIdle.Set();
}

// Setting skipCancel ends a running skip task without applying its presses. The wait on skipIdle
// is capped at 5000 ms.
PlayerActionsFormHandler::~PlayerActionsFormHandler()
{
    skipCancel.Set();
    ZEP::SVArray<ZEP::Event*, ZEP::Event*> idle;
    idle.Add(&skipIdle);
    ZEP::WaitOnEvents(idle, 5000);
}

// promptAllowed is reset on every check, so an earlier Prompt Now's result never carries over. It
// becomes true only when the first played line belongs to the player's character, read under
// audio.lock.
void PlayerActionsFormHandler::CheckParameters(StringMap const& params, StringMap&)
{
    String const decision = FormFields::Field(params, u"Decision");
    promptAllowed = false;
    if (decision.IsEmpty() || !FormFields::Pressed(decision, {u"Prompt Now"}))
        return;
    TessaryApp& app = TessaryApp::Current();
    String const player = app.audioProfile.Read(u"PlayerCharacter");
    ZEP::CritSectionLock hold(&app.audio.lock);
    ZEP::ScriptLines const& played = app.audio.sceneLines.played;
    promptAllowed = played.Size() > 0 && played[0].first == player;
}

// A positive count moves forward, a negative one moves back by its size, and zero does nothing.
// For example, -2 calls SkipBack with 2.
void PlayerActionsFormHandler::MoveByCount(int count)
{
    RehearsalAudio& audio = TessaryApp::Current().audio;
    ZEP::CritSectionLock hold(&audio.lock);
    if (count > 0)
        audio.sceneLines.SkipForward(audio.currentLine, count);
    else if (count < 0)
        audio.sceneLines.SkipBack(audio.currentLine, -count);
}

// The count is taken and zeroed before the move, so presses counted later start from zero. Each
// caller shown holds skipLock.
void PlayerActionsFormHandler::ApplySkips()
{
    int const count = skipCount;
    skipCount = 0;
    MoveByCount(count);
    RehearsalAudio& audio = TessaryApp::Current().audio;
    audio.StartRecordingLoop(true);
    audio.playFinal.Set();
}

// Waits up to skipQuietMs at a time for skipCancel or the pool's stop. A timeout within
// skipQuietMs of the last press waits again, so quick presses keep being gathered. A cancel or a
// stop ends the task without applying anything.
void PlayerActionsFormHandler::SkipManagementTask(void* argument, ZEP::Event* poolStop)
{
    auto* self = static_cast<PlayerActionsFormHandler*>(argument);
    ZEP::SVArray<ZEP::Event*, ZEP::Event*> events;
    events.Add(&self->skipCancel);
    if (poolStop)
        events.Add(poolStop);
    for (;;) {
        int const which = ZEP::WaitOnEvents(events, static_cast<int>(skipQuietMs));
        // Decided and applied under skipLock, which a form takes to cancel the skips or to stop
        // the scene for a press: the form finds the skips cancelled, or the scene started again.
        ZEP::CritSectionLock hold(&self->skipLock);
        bool const cancelled = ZEP::EventIsSet(self->skipCancel);
        if (which < 0 && !cancelled && ZEP::GetMillisecsCount() - self->lastSkipPress < skipQuietMs)
            continue;
        // State is cleared before the skips are applied, so the next press starts a new task.
        self->lastSkipPress = 0;
        self->skipTaskRunning = false;
        self->skipCancel.Reset();
        if (which < 0 && !cancelled) {
            // skipsDecided, when set, runs before the skips are applied.
            if (self->skipsDecided)
                self->skipsDecided();
            self->ApplySkips();
        }
        return;
    }
}

// A skip task starts only when none is running. If the pool errors or refuses, the press is not
// counted. Forward adds 1 and back subtracts 1: for example, three Skip Line presses and one Jump
// Back leave skipCount at 2, two lines forward.
void PlayerActionsFormHandler::PressSkip(TessaryApp& app, bool forward)
{
    ZEP::StartMillisecsCount();
    lastSkipPress = ZEP::GetMillisecsCount();
    if (!skipTaskRunning) {
        skipCancel.Reset();
        bool refused = false;
        if (ZEP::ErrorInfo* error = app.threadPool.RunTask(u"SkipManagementTask", &SkipManagementTask, this,
                                                           &skipIdle, &refused)) {
            ZEP::LogAndResetError(error);
            return;
        }
        if (refused)
            return;
        // skipTaskRunning is set only once the pool has accepted the task.
        skipTaskRunning = true;
    }
    skipCount += forward ? 1 : -1;
}

// Returns whether HandleForm goes on. With no loop running it goes on unless Pause Scene was
// pressed. With a loop running, Continue Scene leaves it playing and stops the handling. Otherwise
// the loop is stopped; if it could not be stopped and still runs, the player page is shown again
// and handling stops.
bool PlayerActionsFormHandler::StopScene(TessaryApp& app, String const& decision)
{
    RehearsalAudio& audio = app.audio;
    bool const running = audio.LoopRunning();
    if (!running)
        return decision.IsEmpty() || !FormFields::Pressed(decision, {u"Pause Scene"});
    if (!decision.IsEmpty() && FormFields::Pressed(decision, {u"Continue Scene"}))
        return false;
    if (!audio.StopRecordingLoop() && audio.LoopRunning()) {
        app.audioScreens.ShowLinePlayerPage();
        return false;
    }
    return true;
}

bool PlayerActionsFormHandler::RebuildList(TessaryApp& app)
{
    RehearsalAudio& audio = app.audio;
    String const mode = app.audioProfile.Read(u"PlaybackMode", u"Full");
    // Full mode uses no cue lines. Other modes read Cuelines (default "1"), and an unreadable
    // value gives 1.
    int const cues = mode == String(u"Full") ? 0 : Number(app.audioProfile.Read(u"Cuelines", u"1"), 1);
    bool const mathetic = mode == String(u"Mathetic");
    PlaybackScript::PlaybackList fresh;
    ListBuild build{app.productionStore,
                    fresh,
                    app.audioProfile.Read(u"PlayerScene"),
                    app.audioProfile.Read(u"PlayerCharacter"),
                    cues,
                    mathetic};
    if (mathetic) {
        // A chained list grows with the square of the scene: it is built on the thread pool
        // behind the please-wait page, and the player page comes back when it is done.
        ZEP::DiscardError(app.displayWait.Begin(NATIVE(u"Please wait") + u" . . .")); // cannot fail
        ZEP::Event built(true);
        bool refused = false;
        // If the pool errors or refuses, the list is built on this thread instead, so fresh is
        // always filled before the swap.
        ZEP::ErrorInfo* error =
            app.threadPool.RunTask(u"PlayListTask", &ListBuild::Task, &build, &built, &refused);
        if (error || refused) {
            ZEP::LogAndResetError(error);
            build.Run();
        } else {
            ZEP::SVArray<ZEP::Event*, ZEP::Event*> events;
            events.Add(&built);
            ZEP::WaitOnEvents(events, -1); // the task always ends: the list is finite
        }
        app.displayWait.End();
        app.audioScreens.ShowLinePlayerPage();
    } else {
        build.Run();
    }
    // The flag is cleared before the swap, so any later option change marks the new list stale
    // again.
    listStale = false;
    {
        // The player switches to the new list under audio.lock. sceneList is a member, so pending
        // stays valid after this call. Played lines and the current line are cleared.
        ZEP::CritSectionLock hold(&audio.lock);
        sceneList = fresh;
        audio.sceneLines.played.DestroyAll();
        audio.sceneLines.pending = &sceneList;
        audio.currentLine.SetEmpty();
    }
    // An empty list shows a message and returns false, so the scene is not started. The player
    // page comes back unless the answer is negative.
    if (fresh.Size() > 0)
        return true;
    if (app.AskBox(
            NATIVE(u"This scene has no lines in the mix. Choose another scene, or press Get Or Update Mix "
                   u"for the director's latest mix."),
            true) >= 0)
        app.audioScreens.ShowLinePlayerPage();
    return false;
}

// answered is false only for a negative AskBox answer; only answer 1 confirms. For example, 0 sets
// answered and returns false, and HandleForm shows the player page again.
bool PlayerActionsFormHandler::ConfirmMathetic(TessaryApp& app, bool& answered)
{
    int const answer =
        app.AskBox(NATIVE(u"Are you sure you want to set Mathetic Mode, an advanced mode only "
                          u"recommended for experienced users of Quillora? Hit No to choose Full Mix "
                          u"mode instead, or hit Yes to continue."),
                   false);
    answered = answer >= 0;
    return answer == 1;
}

// Handles at most one option per form, in the order PlaybackMode, Bell/Prompt/SpeakBusiness,
// SpeakNames, Cuelines. It returns true when one was found, which ends HandleForm.
bool PlayerActionsFormHandler::SetOption(TessaryApp& app, StringMap const& values)
{
    String const player = app.audioProfile.Read(u"PlayerCharacter");
    if (values.Find(String(u"PlaybackMode")) >= 0) {
        listStale = true;
        // The Audience player is always kept in Full mode, whatever was chosen.
        if (player == String(u"Audience")) {
            app.audioProfile.Write(u"PlaybackMode", u"Full");
            app.audioScreens.ShowLinePlayerPage();
        } else {
            app.audioProfile.Write(u"PlaybackMode", FormFields::Field(values, u"PlaybackMode"));
        }
        return true;
    }
    for (char16_t const* entry : {u"Bell", u"Prompt", u"SpeakBusiness"}) {
        if (values.Find(String(entry)) >= 0) {
            app.audioProfile.Write(entry, FormFields::Field(values, entry));
            return true;
        }
    }
    if (values.Find(String(u"SpeakNames")) >= 0) {
        String const value = FormFields::Field(values, u"SpeakNames");
        String const voiceEntry = app.language + u"Voice";
        bool const voiced =
            app.appConfig && !app.appConfig->GetReadOnlyString(u"Application", voiceEntry).IsEmpty();
        // "Yes" is written only when the language's <language>Voice entry is non-empty. Otherwise
        // nothing is written and the user is sent to choose a voice.
        if (value != String(u"Yes") || voiced) {
            app.audioProfile.Write(u"SpeakNames", value);
        } else if (app.AskBox(NATIVE(u"Go to the More tab first to choose a prompt voice from 'Change Prompt "
                                     u"Voice'"),
                              true) >= 0) {
            app.audioScreens.ShowLinePlayerPage();
        }
        return true;
    }
    if (values.Find(String(u"Cuelines")) >= 0) {
        app.audioProfile.Write(u"Cuelines", FormFields::Field(values, u"Cuelines"));
        listStale = true;
        return true;
    }
    return false;
}

ZEP::ErrorInfo* PlayerActionsFormHandler::HandleForm(StringMap& values)
{
    TessaryApp& app = TessaryApp::Current();
    RehearsalAudio& audio = app.audio;
    String const decision = FormFields::Field(values, u"Decision");
    // A Prompt Now that CheckParameters did not allow is ignored.
    if (FormFields::Pressed(decision, {u"Prompt Now"}) && !promptAllowed)
        return nullptr;
    if (!decision.IsEmpty() && FormFields::Pressed(decision, {u"Skip Line", u"Jump Back"})) {
        // From the stop of the scene to the press counted: a skip task applying the presses
        // before would start the scene again in between.
        ZEP::CritSectionLock hold(&skipLock);
        if (StopScene(app, decision) && !SetOption(app, values))
            PressSkip(app, FormFields::Pressed(decision, {u"Skip Line"}));
        return nullptr;
    }
    {
        // A skip task that has not applied its presses yet applies none.
        ZEP::CritSectionLock hold(&skipLock);
        lastSkipPress = 0;
        skipCount = 0;
        skipCancel.Set();
    }
    // Handling stops if the scene could not be stopped, if an option was set, or if there is no
    // decision.
    if (!StopScene(app, decision) || SetOption(app, values) || decision.IsEmpty())
        return nullptr;

    if (FormFields::Pressed(decision, {u"Start Scene"})) {
        // Mathetic mode needs confirmation on every start, and a missing mix leads to the get-mix
        // page before any list is built.
        if (app.audioProfile.Read(u"PlaybackMode", u"Full") == String(u"Mathetic")) {
            bool answered = true;
            if (!ConfirmMathetic(app, answered)) {
                if (answered)
                    app.audioScreens.ShowLinePlayerPage();
                return nullptr;
            }
        }
        if (!app.productionStore.HasDownloadedMix()) {
            app.audioScreens.ShowGetMissingMixPage();
            return nullptr;
        }
        if (!RebuildList(app))
            return nullptr;
        audio.StartRecordingLoop(true);
        audio.playFinal.Set();
    } else if (FormFields::Pressed(decision, {u"Continue Scene"})) {
        // Continue rebuilds only after an option change, then applies any counted skips.
        if (listStale && !RebuildList(app))
            return nullptr;
        ZEP::CritSectionLock hold(&skipLock);
        ApplySkips();
    } else if (FormFields::Pressed(decision, {u"Prompt Now"})) {
        {
            ZEP::CritSectionLock hold(&audio.lock);
            ZEP::ScriptLines& played = audio.sceneLines.played;
            // The first played line goes back to the front of pending, with its speaker replaced
            // by SceneLines::prompt, so the line is played again as a prompt.
            if (played.Size() > 0 && audio.sceneLines.pending) {
                ZEP::ScriptLine line = played[0];
                line.first = String(ZEP::SceneLines::prompt);
                audio.sceneLines.pending->Insert(line, 0);
                played.Remove(0);
            }
        }
        ZEP::CritSectionLock hold(&skipLock);
        ApplySkips();
    } else if (FormFields::Pressed(decision, {u"Change Role Or Scene Or Mix"})) {
        ZEP::LogIfFailed(DisableFormButtons(values, String(), String(), String()));
        app.audioScreens.ShowPlayerSelectionPage();
    } else if (FormFields::Pressed(decision, {u"Get Or Update Mix"})) {
        // An update runs only when a mix is already downloaded and DownloadJobMix succeeds.
        // Otherwise the get-missing-mix page is shown.
        if (app.productionStore.HasDownloadedMix() && app.productionStore.DownloadJobMix()) {
            app.audio.SetRecordingScript(false);
            app.audioScreens.ShowAudioScreen(false);
        } else {
            app.audioScreens.ShowGetMissingMixPage();
        }
    } else if (FormFields::Pressed(decision, {u"Record Roles"})) {
        app.audioScreens.RecordRoles();
    } else if (FormFields::Pressed(decision, {u"Go To Player"})) {
        // The chosen scene and role are stored, and the list is marked stale so the next Continue
        // Scene rebuilds it.
        app.audioProfile.Write(u"PlayerScene", FormFields::Field(values, u"ChosenScene"));
        app.audioProfile.Write(u"PlayerCharacter",
                               FormFields::KeptRole(FormFields::Field(values, u"ChosenCharacter")));
        listStale = true;
        app.audioScreens.ShowLinePlayerPage();
    }
    return nullptr;
}
