/*
 * Owns the app's audio chain: capture and output managers, device manager, back end and a
 * recording deck. It runs one recording or playback loop at a time as a thread-pool task. Callers
 * on the form side start, stop or feed the loop through request events. The task waits on a fixed
 * list of events and moves between bell, take, playback, play-all, single-line and scene steps,
 * keeping per-run modes in a Run. loopRunning, lineAlone, the scene lines and the single-line
 * request are guarded by lock. loopStopped marks the end of a run and loopIdle marks the task's
 * return.
 */
#include "app/RehearsalAudio.h"

#include "app/TessaryApp.h"
#include "audio/AudioManagerImp.h"
#include "audio/AudioMessages.h"
#include "zepgen/Files.h"
#include "zeputil/AppConfig.h"
#include "zeputil/ErrorLog.h"
#include "zeputil/Native.h"

#include <cstdio>

using ZEP::String;

namespace {

void LogText(String text)
{
    // Wraps plain text in an error only so it goes to the error log.
    ZEP::ErrorInfo* error = ZEP::MakeError(text);
    ZEP::LogAndResetError(error);
}

bool Readable(String const& path)
{
    // Only tests that the file opens for binary reading; it is closed at once.
    std::FILE* file = std::fopen(ZEP::ToStdUTF8(path).c_str(), "rb");
    if (!file)
        return false;
    std::fclose(file);
    return true;
}

// The names come from the application's speech objects.
class SpeakersVoice : public RehearsalAudio::NameVoice {
public:
    explicit SpeakersVoice(Speakers& speakers)
        : speakers(speakers)
    {
    }
    String GetSpokenWavPath(String text) override { return speakers.GetSpokenWavPath(text); }
    void SpeakLineToWav(String text, String language) override
    {
        // Speaking errors are logged here and not passed to the loop.
        ZEP::ErrorInfo* error = speakers.SpeakLineToWav(text, language);
        ZEP::LogAndResetError(error);
    }

private:
    Speakers& speakers;
};

} // namespace

// What one run of the loop keeps to itself.
struct RehearsalAudio::Run {
    // The pool's own stop event, which the loop and PlayName wait on beside the app's stop
    // request.
    ZEP::Event* poolStop = nullptr;
    // Full path of the bell sound, built in BeginRun from the local web folder.
    String bell;
    // True while the sound now playing is the bell. When that playback ends, a take starts rather
    // than another bell.
    bool bellPending = false;
    // Set once a requested single line plays. Its end ends the run unless another line was
    // requested meanwhile.
    bool singleMode = false;
    bool playAllMode = false;
    // Set by SceneStep. A take's end goes to AfterOwnLine, and a stop does not redisplay the audio
    // screen.
    bool sceneMode = false;
    // The player's first line in a scene always gets the bell, whatever the Bell setting.
    bool firstOwnLine = true;
    bool speakNames = false;
    bool ended = false; // a device failed: the run has ended
};

RehearsalAudio::RehearsalAudio(TessaryApp& app)
    : app(app)
    , speakersVoice(std::make_unique<SpeakersVoice>(app.speakers))
    , nameVoice(speakersVoice.get())
    , deck(&captureManager, &outputManager, app.productionStore)
    , backEnd(ZEP::CreateAudioManagerImp())
{
    // loopIdle starts set because no loop task is running yet, so FinishLoop does not wait without
    // need.
    takes.SetCapacityIncrease(80);
    loopIdle.Set();
    deviceManager.ReplaceBackEnd(backEnd);
    // Both chains first get 48 kHz interleaved stereo float. 2880 frames at 48000 Hz is 60 ms,
    // matching the 60.0 given.
    captureManager.chainFormat = {ZEP::StereoInterleaved, typeid(float), 48000.0, 2880, 2, 60.0};
    outputManager.chainFormat = {ZEP::StereoInterleaved, typeid(float), 48000.0, 2880, 2, 60.0};
    backEnd->SetCaptureManager(&captureManager);
    backEnd->SetOutputManager(&outputManager);
    outputManager.volume = 100;
    // The audio message hook is cleared again by the destructor.
    app.messageHook = &ZEP::HandleAudioMessage;

    // Takes are 16 kHz mono; what the microphone gives in another format is converted.
    deck.SetRecordingFormat(typeid(short), 16000.0, 960, 1);
    // The capture chain is then reset to 16 kHz mono short. 960 frames at 16000 Hz is again 60 ms.
    captureManager.chainFormat = {ZEP::Mono, typeid(short), 16000.0, 960, 1, 60.0};
    backEnd->SetCaptureFormat(typeid(short), 16000.0, 60.0, 1);
    deck.SetPlaybackFormat(typeid(float), 48000.0, 2880, 2);
    outputManager.chainFormat = {ZEP::StereoInterleaved, typeid(float), 48000.0, 2880, 2, 60.0};
    backEnd->SetPlaybackFormat(typeid(float), 48000.0, 60.0, 2);
    deck.normalise = true;
}

// Teardown order is loop task first, then the deck, the devices, and last the message hook.
RehearsalAudio::~RehearsalAudio()
{
    // The loop's task must have returned before the deck goes.
    if (!FinishLoop())
        LogText(u"The recording loop was still running when the audio ended");
    deck.StopRunning(true);
    StopDevices();
    app.messageHook = nullptr;
}

void RehearsalAudio::StopDevices()
{
    // Capture hardware is stopped unconditionally. Playback is stopped only when a back end exists
    // and reports it running.
    captureManager.StopAudioInputHardware();
    if (backEnd && backEnd->IsPlaybackRunning())
        outputManager.StopAudioOutputHardware(nullptr);
}

// Applies to the new back end the same managers and device formats the constructor set, and
// unmutes capture. The deck's own formats are left as they are.
void RehearsalAudio::ReplaceBackEnd(ZEP::AudioManagerImp* fresh)
{
    backEnd = fresh;
    deviceManager.ReplaceBackEnd(fresh);
    fresh->SetCaptureManager(&captureManager);
    fresh->SetOutputManager(&outputManager);
    fresh->SetCaptureFormat(typeid(short), 16000.0, 60.0, 1);
    fresh->SetPlaybackFormat(typeid(float), 48000.0, 60.0, 2);
    captureManager.muted = false;
    outputManager.volume = 100;
}

String RehearsalAudio::Profile(char16_t const* entry, String defaultValue) const
{
    // Reads the Application section of the configuration, or returns the default when there is
    // none. Writes go through the store's settings instead.
    if (!app.appConfig)
        return defaultValue;
    return app.appConfig->GetString(u"Application", entry, defaultValue);
}

void RehearsalAudio::WriteProfile(char16_t const* entry, String value) const
{
    app.productionStore.settings.WriteProfile(entry, value);
}

void RehearsalAudio::SetRecordingScript(bool on)
{
    recordingScript = on;
    WriteProfile(u"RecordingScript", on ? u"yes" : u"no");
}

// ---- audio devices

ZEP::VArray<String, String> RehearsalAudio::DeviceNames(bool capture)
{
    ZEP::AudioManagerImpInterface* devices = deviceManager.GetBackEnd();
    return devices ? devices->GetDeviceNames(capture) : ZEP::VArray<String, String>();
}

void RehearsalAudio::TellAndQuit(char16_t const* message)
{
    app.AskBox(ZEP::NATIVE(message), true);
    // The quit message is sent whatever the user answers.
    app.SendAppMessage(new ZEP::QuitAppMessage(ZEP::QuitAppMessage::kCannotGoOn));
}

// Returns true only when a microphone and a speaker exist and both saved device names are present
// and opened. With no saved names the device page is shown in mode 1 and false is returned. With
// no devices at all the app is told to quit.
bool RehearsalAudio::StartAudioDevices()
{
    devicesPageMode = 1;
    DisplayWait::SetMessage(ZEP::NATIVE(u"Getting audio devices"));
    size_t const microphones = DeviceNames(true).Size();
    size_t const speakers = DeviceNames(false).Size();
    app.displayWait.EndAll();
    if (microphones == 0) {
        TellAndQuit(u"Problem finding any connected microphone device. Quillora needs to use a microphone.");
        return false;
    }
    if (speakers == 0) {
        TellAndQuit(
            u"Problem finding any connected audio output device. Quillora needs a speaker or headphones.");
        return false;
    }
    String const microphone = Profile(u"AudioInputDevice");
    String const speaker = Profile(u"AudioOutputDevice");
    if (!microphone.IsEmpty() && !speaker.IsEmpty()) {
        OpenAudioDevices(microphone, speaker);
        return true;
    }
    ShowAudioDevicesPage(1);
    return false;
}

void RehearsalAudio::OpenAudioDevices(String microphone, String speaker)
{
    WriteProfile(u"AudioInputDevice", microphone);
    WriteProfile(u"AudioOutputDevice", speaker);
    captureManager.SetDeviceName(microphone);
    outputManager.SetDeviceName(speaker);
}

void RehearsalAudio::ShowAudioDevicesPage(int mode)
{
    devicesPageMode = mode;
    ZEP::VArray<String, String> const microphones = DeviceNames(true);
    ZEP::VArray<String, String> const speakers = DeviceNames(false);
    String const microphone = Profile(u"AudioInputDevice");
    String const speaker = Profile(u"AudioOutputDevice");
    // In mode 1, nothing is shown when both devices are already stored.
    if (mode == 1 && !microphone.IsEmpty() && !speaker.IsEmpty())
        return;

    String path = app.localWebFolder;
    path << ZEP::BaseFile::GetDirSeparator() << u"audiodevices_" << app.language << u".htm";
    String const text = ZEP::WebFormHandler::ReadTemplateFile(path);
    if (text.IsEmpty())
        return; // logged by the read
    String page;
    size_t start = 0;
    // The template is split at each line feed, any trailing carriage return is dropped, and each
    // line is rejoined with CRLF. For example, "a\r\nb" gives the lines "a" and "b". After each
    // line, the microphone options are inserted when it holds the Microphones select; otherwise
    // the speaker options are tried.
    while (start < text.Len()) {
        int const end = text.Find(u"\n", start);
        size_t const stop = end < 0 ? text.Len() : static_cast<size_t>(end);
        String line = text.Mid(start, stop - start);
        if (line.Len() > 0 && line[line.Len() - 1] == u'\r')
            line.Truncate(line.Len() - 1);
        start = stop + 1;
        page << line << u"\r\n";
        if (!ZEP::ProxyApp::InsertSelectOptions(page, line, u"name=\"Microphones\"", microphones, microphone))
            ZEP::ProxyApp::InsertSelectOptions(page, line, u"name=\"Speakers\"", speakers, speaker);
    }
    app.WriteAndShowTempPage(page, u"tmp", true);
}

// ---- the recording loop

bool RehearsalAudio::LoopRunning()
{
    ZEP::CritSectionLock hold(&lock);
    return loopRunning;
}

bool RehearsalAudio::StartRecordingLoop(bool forPlayback)
{
    // The lock is held through the task hand-off, so a second call sees loopRunning and returns
    // false.
    ZEP::CritSectionLock hold(&lock);
    if (loopRunning)
        return false;
    // Running from now on, so that no second run starts before this one has begun.
    loopRunning = true;
    startedForPlayback = forPlayback;
    // Both events are cleared before the task exists, so an earlier run's stop cannot end this
    // one.
    stopRequest.Reset();
    loopStopped.Reset();
    bool refused = false;
    ZEP::ErrorInfo* error =
        app.threadPool.RunTask(u"recordingloop", &RehearsalAudio::RecordingLoop, this, &loopIdle, &refused);
    if (!error && !refused)
        return true;
    // On a pool error or refusal, the flags are rolled back and loopIdle is set again, so
    // FinishLoop has nothing to wait for.
    if (error)
        ZEP::LogAndResetError(error);
    loopRunning = false;
    loopIdle.Set();
    return false;
}

bool RehearsalAudio::StopRecordingLoop()
{
    {
        ZEP::CritSectionLock hold(&lock);
        if (!loopRunning)
            return true;
        loopStopped.Reset();
        stopRequest.Set();
    }
    // The wait is made outside the lock because the run's end takes the lock before setting
    // loopStopped.
    if (ZEP::WaitForAudioEvent(loopStopped, stopWaitMs))
        return true;
    LogText(u"The recording loop did not stop within 5 seconds");
    return false;
}

bool RehearsalAudio::FinishLoop()
{
    StopRecordingLoop();
    // The task's return may come after the run's end, so the wait allows the device manager's
    // request time on top of the stop time.
    return ZEP::WaitForAudioEvent(loopIdle, QuilloraAudioDeviceManager::requestWaitMs + stopWaitMs);
}

void RehearsalAudio::EndRun()
{
    ZEP::CritSectionLock hold(&lock);
    EndRunHeld();
}

// The caller must hold lock. loopStopped releases any waiter in StopRecordingLoop or StopLine.
void RehearsalAudio::EndRunHeld()
{
    loopRunning = false;
    lineAlone = false;
    loopStopped.Set();
}

void RehearsalAudio::PlayLine(String file)
{
    // The deck is stopped before the lock is taken; the request is then made under it.
    deck.StopRunning(false);
    ZEP::CritSectionLock hold(&lock);
    playSingle.Request(file);
    // Under the lock, so that a run ending now either plays it or has ended: a line always has a run.
    if (!loopRunning)
        StartRecordingLoop(true);
}

void RehearsalAudio::StopLine()
{
    deck.StopRunning(false);
    {
        ZEP::CritSectionLock hold(&lock);
        // Only a run that is playing a lone line is ended here; other runs are left alone.
        if (!loopRunning || !lineAlone)
            return;
        // The stopped playback counts as ended: the run's own end.
        loopStopped.Reset();
        playbackDone.Set();
    }
    if (!ZEP::WaitForAudioEvent(loopStopped, stopWaitMs))
        LogText(u"The run of a stopped line did not end within 5 seconds");
}

// Gives an empty path when there is no recordings folder. Otherwise the path is the folder plus
// the LineLabelNo counter plus .wav, and the counter advances. For example, counter 7 gives
// .../7.wav and stores 8. A missing counter or a read error uses 1.
void RehearsalAudio::NextTakePath(String& path)
{
    String folder;
    app.productionStore.GetRecordingsFolder(folder);
    if (folder.IsEmpty()) {
        path.SetEmpty();
        return;
    }
    int number = 1;
    if (app.appConfig) {
        if (ZEP::ErrorInfo* error =
                app.appConfig->TestProfileNumber(u"Application", u"LineLabelNo", number, u"1")) {
            ZEP::LogAndResetError(error);
            number = 1;
        }
    }
    path = folder;
    path << ZEP::BaseFile::GetDirSeparator() << number << u".wav";
    String next;
    next << number + 1;
    WriteProfile(u"LineLabelNo", next);
    currentTake = path;
    takes.Add(path);
}

ZEP::SafeItem<ZEP::ErrorInfo> RehearsalAudio::StartTake()
{
    // A take named by a form handler is recorded into; otherwise a fresh numbered path is taken.
    String file = namedTake;
    if (file.IsEmpty())
        NextTakePath(file);
    if (file.IsEmpty())
        return ZEP::SafeItem<ZEP::ErrorInfo>(ZEP::MakeError(ZEP::NATIVE(u"No job is open to record for.")));
    currentTake = file;
    // Silence detection is armed anew for each take. Opening silence sets openingSilence, which
    // marks that nobody spoke, and trailing silence sets trailingSilence, which ends the take.
    deck.ResetCaptureAnalysisSettings();
    deck.SetFlagOpeningSilence(openingSilenceMs, &RehearsalAudio::OnOpeningSilence, this, true);
    deck.SetFlagTrailingSilence(trailingSilenceMs, &RehearsalAudio::OnTrailingSilence, this);
    return deck.StartRecording(file);
}

// hub is the RehearsalAudio passed as this when the callbacks were registered.
void RehearsalAudio::OnOpeningSilence(void* hub) { static_cast<RehearsalAudio*>(hub)->openingSilence.Set(); }

void RehearsalAudio::OnTrailingSilence(void* hub)
{
    static_cast<RehearsalAudio*>(hub)->trailingSilence.Set();
}

bool RehearsalAudio::AfterOwnLine()
{
    // With prompts on, the scene line's own recording plays after the user's take. Its end reaches
    // playFinal through OnPlaybackEnded; otherwise the next scene step is triggered at once.
    if (Profile(u"Prompt") == String(u"Yes"))
        return Play(promptFile, &playbackDone);
    playFinal.Set();
    return true;
}

// Returns false only when a device failed, which also ends the run. Any other failure is logged
// and shown, and done is set so the loop goes on as if the sound had finished.
bool RehearsalAudio::Play(String file, ZEP::Event* done)
{
    bool speakersFailed = false;
    ZEP::SafeItem<ZEP::ErrorInfo> result = deck.PlayFile(file, done, speakersFailed);
    if (!result.GetItem())
        return true;
    if (speakersFailed) {
        ReportDeviceFailure(result.GetItem());
        return false;
    }
    LogText(String(u"Playing ") + file + u": " + result.GetItem()->Text());
    String text = ZEP::NATIVE(u"This sound could not be played and was left out:");
    text << u"\n" << result.GetItem()->Text();
    app.AskBox(text, true);
    done->Set();
    return true;
}

void RehearsalAudio::ReportDeviceFailure(ZEP::ErrorInfo const* error)
{
    ReportTakeFailure(error, u"A sound device failed: ",
                      u"Playing and recording have stopped because a sound device failed. Check that it is "
                      u"connected, or choose another under Audio Devices.");
}

void RehearsalAudio::ReportTakeFailure(ZEP::ErrorInfo const* error, char16_t const* logged,
                                       char16_t const* message)
{
    // A null error gives an empty reason. The deck is stopped and the run ended before the message
    // is shown.
    String const reason = error ? error->Text() : String();
    LogText(String(logged) + reason);
    deck.StopRunning(true);
    EndRun();
    String text = ZEP::NATIVE(message);
    text << u"\n" << reason;
    if (app.AskBox(text, true) >= 0)
        showAudioScreen();
}

void RehearsalAudio::TellLostSound(bool scene)
{
    // Nothing is said when the take lost no sound.
    if (deck.TakeLostMs() == 0)
        return;
    String text = ZEP::NATIVE(scene ? u"Your line lost sound while the computer was too busy to listen to it:"
                                    : u"The take lost sound while the computer was too busy to record it:");
    text << u" " << static_cast<int>(deck.TakeLostMs()) << u" ms.\n"
         << ZEP::NATIVE(scene ? u"If the scene went on before you had finished, play it again."
                              : u"Listen to it and record the line again if anything is missing.");
    app.AskBox(text, true);
}

bool RehearsalAudio::PlayName(String character, Run& run)
{
    // The stage manager's lines are announced as "Stage Business".
    String const name =
        character == String(ZEP::SceneLines::stageManager) ? String(u"Stage Business") : character;
    String const path = nameVoice->GetSpokenWavPath(name);
    // The name is spoken into a file only when the cached file cannot be opened.
    if (!Readable(path))
        nameVoice->SpeakLineToWav(name, app.language);
    ZEP::Event named(true);
    bool speakersFailed = false;
    ZEP::SafeItem<ZEP::ErrorInfo> result = deck.PlayFile(path, &named, speakersFailed);
    if (speakersFailed) {
        ReportDeviceFailure(result.GetItem());
        run.ended = true;
        return false;
    }
    // Index 0 is the name's end, and 1 and 2 are the two stop events. A result of 0 or a timeout
    // (-1) returns true, so the line plays after a late name too. A stop returns false.
    ZEP::SVArray<ZEP::Event*, ZEP::Event*> events;
    events.Add(&named);
    events.Add(&stopRequest);
    events.Add(run.poolStop);
    if (result.GetItem()) {
        LogText(String(u"The name ") + name + u" was not spoken: " + result.GetItem()->Text());
        // A stop that came while the name was being rendered goes first.
        return ZEP::WaitOnEvents(events, 0) <= 0;
    }
    int const which = ZEP::WaitOnEvents(events, nameWaitMs);
    deck.StopRunning(false);
    if (which < 0)
        LogText(String(u"The name ") + name + u" did not end in time");
    return which <= 0;
}

void RehearsalAudio::RecordingLoop(void* argument, ZEP::Event* poolStop)
{
    // Pool entry point; argument is the RehearsalAudio passed by StartRecordingLoop.
    static_cast<RehearsalAudio*>(argument)->RunLoop(poolStop);
}

void RehearsalAudio::RunLoop(ZEP::Event* poolStop)
{
    Run run;
    run.poolStop = poolStop;
    // A bell that fails on a device has already ended the run through ReportDeviceFailure.
    if (!BeginRun(run))
        return;
    ZEP::SVArray<ZEP::Event*, ZEP::Event*> events;
    // The switch's case numbers are the positions in this list, so the two must change together.
    for (ZEP::Event* event : {poolStop, &stopRequest, &trailingSilence, &playbackDone, &openingSilence,
                              static_cast<ZEP::Event*>(&playAll), static_cast<ZEP::Event*>(&playSingle),
                              static_cast<ZEP::Event*>(&playFinal)})
        events.Add(event);
    for (bool goOn = true; goOn;) {
        switch (ZEP::WaitOnEvents(events, deviceCheckMs)) {
        case 0: // the application closes its pool
            deck.StopRunning(true);
            EndRun();
            goOn = false;
            break;
        case 1:
            goOn = OnStopRequest(run);
            break;
        case 2:
            goOn = OnSilenceAfterSpeech(run);
            break;
        case 3:
            goOn = OnPlaybackEnded(run);
            break;
        case 4:
            goOn = OnNobodySpoke(run);
            break;
        case 5:
            goOn = OnPlayAllNext(run);
            break;
        case 6:
            goOn = OnPlaySingle(run);
            break;
        case 7:
            playFinal.Reset();
            goOn = SceneStep(run);
            break;
        default:
            // A timeout of deviceCheckMs with nothing set is used to poll the back end for a
            // device failure.
            goOn = CheckRunningDevices();
            break;
        }
    }
}

bool RehearsalAudio::BeginRun(Run& run)
{
    bool forPlayback;
    {
        ZEP::CritSectionLock hold(&lock);
        // Playback runs keep pending play requests, because PlayLine and Play All may make them
        // around the start. A recording run clears them and begins with the bell, whose end starts
        // the first take.
        loopRunning = true;
        forPlayback = startedForPlayback;
    }
    run.bell = app.localWebFolder + ZEP::BaseFile::GetDirSeparator() + bellFile;
    openingSilence.Reset();
    trailingSilence.Reset();
    playbackDone.Reset();
    if (!forPlayback) {
        playAll.Reset();
        playSingle.Reset();
        playFinal.Reset();
    }
    run.speakNames = Profile(u"SpeakNames") == String(u"Yes");
    if (forPlayback)
        return true;
    run.bellPending = true;
    return Play(run.bell, &playbackDone);
}

bool RehearsalAudio::OnStopRequest(Run const& run)
{
    // Setting loopRunning to false under the lock makes a PlayLine arriving now start a new run
    // rather than count on this one.
    deck.StopRunning(true);
    stopRequest.Reset();
    {
        ZEP::CritSectionLock hold(&lock);
        loopRunning = false;
        // A stop ends the line asked for too: no later run plays it.
        playSingle.Reset();
    }
    if (!run.sceneMode)
        showAudioScreen();
    EndRun();
    return false;
}

bool RehearsalAudio::OnSilenceAfterSpeech(Run& run)
{
    // Outside scene mode, an unsaved take stops the whole run. The named take is cleared so the
    // next recording gets a fresh file.
    ZEP::SafeItem<ZEP::ErrorInfo> const saved = deck.StopRunning(run.sceneMode);
    trailingSilence.Reset();
    if (!run.sceneMode && deck.TakeUnsaved()) {
        // A full or read-only folder would lose every later take as well.
        namedTake.SetEmpty();
        ReportTakeFailure(saved.GetItem(), u"The take could not be saved: ",
                          u"The take could not be saved, so the recording has stopped. The lines "
                          u"recorded before it are kept. Free some disc space or make the "
                          u"recordings folder writable, then record again.");
        return false;
    }
    TellLostSound(run.sceneMode);
    if (run.sceneMode)
        return AfterOwnLine();
    // The order of checks sets what comes next. In a scene, the script goes on. With Auto playback
    // the take plays back first. A named take ends the run. Otherwise the bell rings for the next
    // take.
    if (Profile(u"RecordingPlayback") == String(u"Auto")) {
        run.bellPending = false;
        return Play(currentTake, &playbackDone);
    }
    if (!namedTake.IsEmpty()) {
        namedTake.SetEmpty();
        EndRun();
        return false;
    }
    run.bellPending = true;
    return Play(run.bell, &playbackDone);
}

bool RehearsalAudio::OnPlaybackEnded(Run& run)
{
    deck.StopRunning(false);
    playbackDone.Reset();
    // Single-line playback ends its run here unless a newer line was requested.
    if (run.singleMode) {
        ZEP::CritSectionLock hold(&lock);
        // A line asked for while this one played is played by this run.
        if (ZEP::EventIsSet(playSingle))
            return true;
        EndRunHeld();
        return false;
    }
    if (run.playAllMode) {
        playAll.Set();
    } else if (run.sceneMode) {
        playFinal.Set();
    } else if (!run.bellPending) {
        if (!namedTake.IsEmpty()) {
            namedTake.SetEmpty();
            EndRun();
            return false;
        }
        run.bellPending = true;
        return Play(run.bell, &playbackDone);
    } else {
        ZEP::SafeItem<ZEP::ErrorInfo> const started = StartTake();
        if (started.GetItem()) {
            ReportTakeFailure(started.GetItem());
            return false;
        }
    }
    return true;
}

bool RehearsalAudio::OnNobodySpoke(Run& run)
{
    // When nobody spoke, a scene goes on as if the line were done. In recording mode the bell
    // rings for another take.
    deck.StopRunning(true);
    openingSilence.Reset();
    if (run.sceneMode)
        return AfterOwnLine();
    run.bellPending = true;
    return Play(run.bell, &playbackDone);
}

bool RehearsalAudio::OnPlayAllNext(Run& run)
{
    deck.StopRunning(true);
    playAll.Reset();
    String file;
    // When the list is used up, the run ends and the lines page is shown. The argument is true
    // when RecordingMode is Recording, which is its default.
    if (!playAll.TakeNext(file)) {
        ZEP::CritSectionLock hold(&lock);
        loopRunning = false;
        showLinesPage(Profile(u"RecordingMode", u"Recording") == String(u"Recording"));
        EndRunHeld();
        return false;
    }
    run.playAllMode = true;
    return Play(file, &playbackDone);
}

bool RehearsalAudio::OnPlaySingle(Run& run)
{
    deck.StopRunning(true);
    playSingle.Reset();
    run.singleMode = true;
    {
        ZEP::CritSectionLock hold(&lock);
        // lineAlone lets StopLine end this run by setting playbackDone.
        lineAlone = true;
    }
    return Play(playSingle.Line(), &playbackDone);
}

bool RehearsalAudio::CheckRunningDevices()
{
    ZEP::SafeItem<ZEP::ErrorInfo> const failed = backEnd->RunningFailure();
    if (!failed.GetItem())
        return true;
    ReportDeviceFailure(failed.GetItem());
    return false;
}

bool RehearsalAudio::SceneStep(Run& run)
{
    ZEP::ScriptLine line;
    {
        ZEP::CritSectionLock hold(&lock);
        // Only the head of the pending lines is read. An absent or empty list ends the run.
        if (!sceneLines.pending || sceneLines.pending->Size() == 0) {
            EndRunHeld();
            return false;
        }
        line = (*sceneLines.pending)[0];
    }
    run.sceneMode = true;
    String const player = Profile(u"PlayerCharacter");
    bool const speakBusiness = Profile(u"SpeakBusiness") == String(u"Yes");

    // The player's line may pass through here twice. First the bell plays, and its end comes back
    // through OnPlaybackEnded and playFinal. With bellPending then set, the second pass records.
    if (line.first == player) {
        bool const ringBell = run.firstOwnLine || Profile(u"Bell") == String(u"Yes");
        run.firstOwnLine = false;
        if (ringBell && !run.bellPending) {
            // The bell's end brings this line round again, now to be recorded.
            run.bellPending = true;
            return Play(run.bell, &playbackDone);
        }
        run.bellPending = false;
        // The scene's own recording of this line is kept for AfterOwnLine to play as the prompt.
        promptFile = line.second;
        {
            ZEP::CritSectionLock hold(&lock);
            sceneLines.MoveHeadToPlayed();
        }
        ZEP::SafeItem<ZEP::ErrorInfo> const started = StartTake();
        if (started.GetItem()) {
            ReportTakeFailure(started.GetItem());
            return false;
        }
        return true;
    }

    if (!speakBusiness && line.first == String(ZEP::SceneLines::stageManager)) {
        ZEP::CritSectionLock hold(&lock);
        // Every consecutive stage-business line is skipped, and the run ends if the script ends
        // among them.
        while (line.first == String(ZEP::SceneLines::stageManager)) {
            sceneLines.MoveHeadToPlayed();
            if (!sceneLines.pending || sceneLines.pending->Size() == 0) {
                EndRunHeld();
                return false;
            }
            line = (*sceneLines.pending)[0];
        }
        // The line after the business may be the user's own: this step decides again.
        playFinal.Set();
        return true;
    }

    {
        ZEP::CritSectionLock hold(&lock);
        currentLine = line.second;
        sceneLines.MoveHeadToPlayed();
        // A line marked as the prompt gives the first played entry the player's name as its
        // speaker.
        if (line.first == String(ZEP::SceneLines::prompt) && sceneLines.played.Size() > 0)
            sceneLines.played[0].first = player;
    }
    if (run.speakNames && !PlayName(line.first, run))
        return !run.ended; // else the stop request waits in its event
    // Its end sets playFinal through OnPlaybackEnded, which brings the next step.
    return Play(line.second, &playbackDone);
}
